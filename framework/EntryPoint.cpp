// The program's entry: hands over to the framework, which runs the one
// application object. Linked into the program only; tests have their own main.
#include "WinApp.h"

int WINAPI WinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show)
{
    return AfxWinMain(instance, previous, commandLine, show);
}
