// A library an applet needs, built once under each name in SearchFixture.h.
// Every copy is the same file: which copy was loaded is told by its path.
#include <windows.h>

extern "C" __declspec(dllexport) int FIXTURE_LIBRARY_MARK()
{
    return 1;
}
