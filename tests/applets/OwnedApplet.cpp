// The owned-window module: one module whose dialog is owned by the window it
// was given, as most applets' are, so that a test copies it under one name per
// case. A copy named "owned-<what>.cpl":
//
//   centred   CPL_DBLCLK shows "Fixture Owned Dialog", a modal dialog that
//             centres itself on its owner in WM_INITDIALOG, and returns once
//             it has ended (WM_CLOSE ends it)
//   modeless  CPL_DBLCLK opens "Fixture Owned Dialog" as a modeless dialog
//             owned by the window it was given, and returns at once; the
//             dialog goes on WM_CLOSE
//   shown     CPL_DBLCLK shows the window it was given and returns
//   destroyed CPL_INIT destroys the window it was given; CPL_DBLCLK is
//             centred's
//   threaded  CPL_DBLCLK starts a thread that shows centred's dialog, owned
//             by the window it was given, and returns at once; the thread
//             logs THREAD_DIALOG_END when its dialog has ended
//   grabbed   CPL_DBLCLK is centred's, its dialog owned by Mirvane's main
//             window, which it finds itself
//   stuck     CPL_DBLCLK is modeless's, its dialog owned by Mirvane's main
//             window, which it finds itself
//   hider     CPL_DBLCLK hides and disables Mirvane's main window, then is
//             centred's
//   adopted   CPL_DBLCLK makes the window it was given a child of Mirvane's
//             main window, then is centred's
//   reowned   CPL_DBLCLK makes Mirvane's main window the owner of the window
//             it was given, then is centred's
//   locker    CPL_DBLCLK is centred's, and keeps the foreground from being
//             set (LockSetForegroundWindow) before it returns
//
// One applet, inquired dynamically: its name is the file name without
// ".cpl", its description "Owned dialog of <that name>", lData 4100. Every
// call is logged (AppletLog.h); CPL_DBLCLK_END when CPL_DBLCLK returns.
#include <cstring>

#include <windows.h>
#include <cpl.h>

#include "FixtureIds.h"
#include "FixtureModule.h"

namespace {

constexpr LONG kData = 4100;

struct MainSearch {
    HWND found;
};

BOOL CALLBACK MatchMirvane(HWND window, LPARAM context)
{
    DWORD process = 0;
    GetWindowThreadProcessId(window, &process);
    char className[16] = "";
    char title[16] = "";
    GetClassNameA(window, className, sizeof className);
    GetWindowTextA(window, title, sizeof title);
    if (process == GetCurrentProcessId() || std::strcmp(className, "#32770") != 0 ||
        std::strncmp(title, "Mirvane - ", 10) != 0)
        return TRUE;
    reinterpret_cast<MainSearch*>(context)->found = window;
    return FALSE;
}

// Mirvane's main window, found as an applet that wants it would: by its
// class and its title, in another process.
HWND MirvaneWindow()
{
    MainSearch search{nullptr};
    EnumWindows(&MatchMirvane, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

bool Is(const char* what)
{
    char base[MAX_PATH];
    char part[16];
    FixtureFileBase(base);
    FixtureNamePart(base, 1, part, sizeof part);
    return std::strcmp(part, what) == 0;
}

void CentreOnOwner(HWND dialog)
{
    HWND owner = GetWindow(dialog, GW_OWNER);
    RECT outer{};
    RECT own{};
    if (!owner || !GetWindowRect(owner, &outer) || !GetWindowRect(dialog, &own)) return;
    int width = own.right - own.left;
    int height = own.bottom - own.top;
    int left = outer.left + ((outer.right - outer.left) - width) / 2;
    int top = outer.top + ((outer.bottom - outer.top) - height) / 2;
    SetWindowPos(dialog, nullptr, left, top, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

INT_PTR CALLBACK ModalProc(HWND dialog, UINT message, WPARAM, LPARAM)
{
    switch (message) {
        case WM_INITDIALOG:
            CentreOnOwner(dialog);
            return TRUE;
        case WM_CLOSE:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
    }
}

INT_PTR CALLBACK ModelessProc(HWND dialog, UINT message, WPARAM, LPARAM)
{
    switch (message) {
        case WM_INITDIALOG:
            return TRUE;
        case WM_CLOSE:
            DestroyWindow(dialog);
            return TRUE;
        default:
            return FALSE;
    }
}

INT_PTR ShowModal(HWND owner)
{
    return DialogBoxParamA(FixtureInstance(), MAKEINTRESOURCEA(IDD_FIXTURE_OWNED), owner, ModalProc, 0);
}

void ShowModeless(HWND owner)
{
    HWND dialog = CreateDialogParamA(FixtureInstance(), MAKEINTRESOURCEA(IDD_FIXTURE_OWNED), owner, ModelessProc, 0);
    if (dialog) ShowWindow(dialog, SW_SHOW);
}

DWORD WINAPI DialogThread(void* owner)
{
    ShowModal(static_cast<HWND>(owner));
    LogFixtureEvent("THREAD_DIALOG_END", static_cast<HWND>(owner), 0, 0);
    return 0;
}

void OpenApplet(HWND window)
{
    if (Is("centred") || Is("destroyed")) {
        ShowModal(window);
    } else if (Is("modeless")) {
        ShowModeless(window);
    } else if (Is("shown")) {
        ShowWindow(window, SW_SHOWNORMAL);
    } else if (Is("threaded")) {
        HANDLE thread = CreateThread(nullptr, 0, &DialogThread, window, 0, nullptr);
        if (thread) CloseHandle(thread);
    } else if (Is("grabbed")) {
        ShowModal(MirvaneWindow());
    } else if (Is("stuck")) {
        ShowModeless(MirvaneWindow());
    } else if (Is("hider")) {
        HWND main = MirvaneWindow();
        ShowWindow(main, SW_HIDE);
        EnableWindow(main, FALSE);
        ShowModal(window);
    } else if (Is("adopted")) {
        SetParent(window, MirvaneWindow());
        ShowModal(window);
    } else if (Is("locker")) {
        ShowModal(window);
        LockSetForegroundWindow(LSFW_LOCK);
    } else if (Is("reowned")) {
        SetWindowLongPtrA(window, GWLP_HWNDPARENT, reinterpret_cast<LONG_PTR>(MirvaneWindow()));
        ShowModal(window);
    }
}

}  // namespace

extern "C" __declspec(dllexport) LONG CALLBACK CPlApplet(HWND window, UINT message, LPARAM param1, LPARAM param2)
{
    switch (message) {
        case CPL_INIT:
            LogFixtureEvent("CPL_INIT", window, param1, param2);
            if (Is("destroyed")) DestroyWindow(window);
            return 1;
        case CPL_GETCOUNT:
            LogFixtureEvent("CPL_GETCOUNT", window, param1, param2);
            return 1;
        case CPL_INQUIRE: {
            LogFixtureRecordEvent("CPL_INQUIRE", window, param1, reinterpret_cast<const void*>(param2));
            if (!param2 || param1 != 0) return 0;
            CPLINFO& info = *reinterpret_cast<CPLINFO*>(param2);
            info.idIcon = 0;
            info.idName = CPL_DYNAMIC_RES;
            info.idInfo = CPL_DYNAMIC_RES;
            info.lData = kData;
            return 0;
        }
        case CPL_NEWINQUIRE: {
            LogFixtureRecordEvent("CPL_NEWINQUIRE", window, param1, reinterpret_cast<const void*>(param2));
            if (!param2 || param1 != 0) return 0;
            char base[MAX_PATH];
            FixtureFileBase(base);
            NEWCPLINFOA& record = *reinterpret_cast<NEWCPLINFOA*>(param2);
            record.dwSize = sizeof record;
            record.lData = kData;
            record.hIcon = nullptr;
            lstrcpynA(record.szName, base, sizeof record.szName);
            lstrcpyA(record.szInfo, "Owned dialog of ");
            lstrcpynA(record.szInfo + lstrlenA(record.szInfo), base, 40);
            return 0;
        }
        case CPL_DBLCLK:
            LogFixtureEvent("CPL_DBLCLK", window, param1, param2);
            OpenApplet(window);
            LogFixtureEvent("CPL_DBLCLK_END", window, param1, param2);
            return 0;
        case CPL_EXIT:
            LogFixtureEvent("CPL_EXIT", window, param1, param2);
            return 0;
        default:
            return 0;
    }
}
