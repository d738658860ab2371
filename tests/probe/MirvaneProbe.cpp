// MirvaneProbe COMMAND [ARGS]: watches a running Mirvane from another process.
//
//   wait-ready [SECONDS]  waits until the main window exists, has run its
//                         first scan and answers messages; prints its title
//   close [SECONDS]       asks the main window to close and waits until it is gone
//
// MIRVANE_DESKTOP names the Wine desktop the program runs on, if not this one.
// Exit code 0 on success, 1 when the window did not come or go in time.
#include <windows.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

namespace {

struct Found {
    HWND window;
};

BOOL CALLBACK FindMainWindow(HWND hwnd, LPARAM context)
{
    char title[256] = "";
    char className[64] = "";
    ::GetWindowTextA(hwnd, title, sizeof title);
    ::GetClassNameA(hwnd, className, sizeof className);
    // The main window is a dialog whose title starts with the program's name,
    // and the only one that holds the applet list.
    if (std::strcmp(className, "#32770") == 0 && std::strncmp(title, "Mirvane", 7) == 0 &&
        ::GetDlgItem(hwnd, 1000)) {
        reinterpret_cast<Found*>(context)->window = hwnd;
        return FALSE;
    }
    return TRUE;
}

// The desktop the program runs on: Wine's virtual desktop when
// MIRVANE_DESKTOP names it, else this process's own.
HDESK ProgramDesktop()
{
    const char* name = std::getenv("MIRVANE_DESKTOP");
    if (!name || !*name) return nullptr;
    return ::OpenDesktopA(name, 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_ENUMERATE);
}

HWND MainWindow()
{
    Found found{nullptr};
    HDESK desktop = ProgramDesktop();
    if (desktop) {
        ::EnumDesktopWindows(desktop, &FindMainWindow, reinterpret_cast<LPARAM>(&found));
        ::CloseDesktop(desktop);
    } else {
        ::EnumWindows(&FindMainWindow, reinterpret_cast<LPARAM>(&found));
    }
    return found.window;
}

int WaitReady(DWORD seconds)
{
    DWORD deadline = ::GetTickCount() + seconds * 1000;
    HWND window = nullptr;
    while (!(window = MainWindow())) {
        if (::GetTickCount() > deadline) return 1;
        ::Sleep(100);
    }
    // The first scan falls due 50 ms after the window starts and blocks its
    // message loop; a message answered after that means the scan is over.
    for (;;) {
        ::Sleep(300);
        DWORD_PTR ignored;
        if (!::SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &ignored)) return 1;
        char title[256] = "";
        ::GetWindowTextA(window, title, sizeof title);
        if (std::strcmp(title, "Mirvane - Ready") == 0) {
            std::printf("%s\n", title);
            return 0;
        }
        if (::GetTickCount() > deadline) return 1;
    }
}

int Close(DWORD seconds)
{
    HWND window = MainWindow();
    if (!window) return 0;
    ::PostMessageA(window, WM_CLOSE, 0, 0);
    DWORD deadline = ::GetTickCount() + seconds * 1000;
    while (::IsWindow(window)) {
        if (::GetTickCount() > deadline) return 1;
        ::Sleep(100);
    }
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: MirvaneProbe wait-ready|close [SECONDS]\n");
        return 2;
    }
    DWORD seconds = argc > 2 ? static_cast<DWORD>(std::atoi(argv[2])) : 60;
    if (std::strcmp(argv[1], "wait-ready") == 0) return WaitReady(seconds);
    if (std::strcmp(argv[1], "close") == 0) return Close(seconds);
    std::fprintf(stderr, "unknown command %s\n", argv[1]);
    return 2;
}
