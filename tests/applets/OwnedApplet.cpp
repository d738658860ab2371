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

}  // namespace

extern "C" __declspec(dllexport) LONG CALLBACK CPlApplet(HWND window, UINT message, LPARAM param1, LPARAM param2)
{
    switch (message) {
        case CPL_INIT:
            LogFixtureEvent("CPL_INIT", window, param1, param2);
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
            if (Is("centred")) {
                DialogBoxParamA(FixtureInstance(), MAKEINTRESOURCEA(IDD_FIXTURE_OWNED), window, ModalProc, 0);
            } else if (Is("modeless")) {
                HWND dialog =
                    CreateDialogParamA(FixtureInstance(), MAKEINTRESOURCEA(IDD_FIXTURE_OWNED), window, ModelessProc, 0);
                if (dialog) ShowWindow(dialog, SW_SHOW);
            }
            LogFixtureEvent("CPL_DBLCLK_END", window, param1, param2);
            return 0;
        case CPL_EXIT:
            LogFixtureEvent("CPL_EXIT", window, param1, param2);
            return 0;
        default:
            return 0;
    }
}
