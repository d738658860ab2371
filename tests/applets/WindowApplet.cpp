// The window-making module: one module that makes windows where its file
// name says, so that a test copies it under one name per case. A copy named
// "win-<what>.cpl" (anything after a further '-' only tells copies apart):
//
//   modeless  CPL_DBLCLK opens "Fixture Modeless Window", a modeless window
//             owned by the window it was given, and returns. The window
//             answers WM_APP with how often it was asked since the module was
//             loaded (1, 2, ...: a module loaded afresh starts again at 1);
//             its button (id 1) opens "Fixture Second Window", which faults
//             on WM_APP + 1; WM_APP + 2 subclasses its static control (id 2)
//             with a procedure that faults on WM_APP + 3 and passes every
//             other message on; WM_APP + 4 faults in the window itself; WM_APP + 7
//             loops, sleeping, while the file that MIRVANE_APPLET_HANG_FLAG names
//             exists; WM_APP + 8 sends the message lParam to the window wParam;
//             WM_APP + 9 logs "MODELESS_END" and ends what runs it: wParam 1
//             posts WM_QUIT (PostQuitMessage), 2 destroys the window that
//             owns it, 3 posts WM_QUIT to its thread twice (PostThreadMessage),
//             4 calls PostQuitMessage twice, 5 sets a timer on itself whose
//             first WM_TIMER logs "MODELESS_TICK" and posts WM_QUIT, 6 sets a
//             timer of the thread's whose procedure, the module's, does the
//             same at its first call, 7 hides the window that owns it, 8
//             disables it, 9 moves it far off the screen.
//   modal     CPL_DBLCLK shows "Fixture Modal Dialog", a modal dialog owned by
//             the window it was given, which faults on WM_APP + 4 and ends on
//             WM_CLOSE; the call returns once the dialog has ended.
//   dllmain   DllMain makes "Fixture DllMain Window", hidden, which faults on
//             WM_APP + 1, goes on WM_CLOSE and answers WM_APP + 9 as the
//             modeless window does (it has no owner).
//   submain   CPL_DBLCLK subclasses the window it was given with a procedure
//             that faults on WM_APP + 5, logs "SUBMAIN_PASS" for each WM_APP + 6
//             and passes every message on.
//
// Faults are access violations. One applet, inquired dynamically: its name is
// the file name without ".cpl", its description "Windows of <that name>",
// lData 4000. Every call and every window event is logged (AppletLog.h).
#include <cstring>

#include <windows.h>
#include <cpl.h>

#include "FixtureModule.h"

namespace {

constexpr UINT kPing = WM_APP;
constexpr UINT kFaultSecond = WM_APP + 1;
constexpr UINT kSubclassStatic = WM_APP + 2;
constexpr UINT kFaultSubclass = WM_APP + 3;
constexpr UINT kFaultModeless = WM_APP + 4;
constexpr UINT kFaultMain = WM_APP + 5;
constexpr UINT kPassMain = WM_APP + 6;
constexpr UINT kHangModeless = WM_APP + 7;
constexpr UINT kSendOn = WM_APP + 8;
constexpr UINT kEndOwner = WM_APP + 9;
constexpr UINT_PTR kQuitTimer = 77;
constexpr int kOpenButton = 1;
constexpr int kStatic = 2;

char g_base[MAX_PATH];
char g_what[16];
LONG g_pings;
WNDPROC g_staticProc;
WNDPROC g_mainProc;
UINT_PTR g_threadTimer;

void ReadName()
{
    FixtureFileBase(g_base);
    FixtureNamePart(g_base, 1, g_what, sizeof g_what);
}

bool Is(const char* what)
{
    return std::strcmp(g_what, what) == 0;
}

void Fault()
{
    *static_cast<volatile int*>(nullptr) = 1;
}

// Called by the thread's message loop, whichever loop that is, outside any
// window procedure.
void CALLBACK QuitTimerProc(HWND, UINT, UINT_PTR, DWORD)
{
    KillTimer(nullptr, g_threadTimer);
    LogFixtureEvent("MODELESS_TICK", nullptr, 1, 0);
    PostQuitMessage(0);
}

LRESULT CALLBACK SecondProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kFaultSecond) {
        LogFixtureEvent("SECOND_FAULT", nullptr, 0, 0);
        Fault();
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK StaticSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kFaultSubclass) {
        LogFixtureEvent("SUBCLASS_FAULT", nullptr, 0, 0);
        Fault();
    }
    return CallWindowProcA(g_staticProc, window, message, wParam, lParam);
}

void OpenSecond(HWND owner)
{
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = SecondProc;
    windowClass.hInstance = FixtureInstance();
    windowClass.lpszClassName = "FixtureSecondWindow";
    RegisterClassA(&windowClass);
    HWND second = CreateWindowExA(0, "FixtureSecondWindow", "Fixture Second Window", WS_POPUP | WS_CAPTION, 40, 40, 160,
                                  80, owner, nullptr, FixtureInstance(), nullptr);
    LogFixtureEvent("SECOND_OPEN", second, 0, 0);
}

LRESULT CALLBACK ModelessProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    switch (message) {
        case WM_CREATE:
            CreateWindowExA(0, "BUTTON", "Open", WS_CHILD | WS_VISIBLE | BS_PUSHBUTTON, 4, 4, 60, 20, window,
                            reinterpret_cast<HMENU>(kOpenButton), FixtureInstance(), nullptr);
            CreateWindowExA(0, "STATIC", "Fixture Static", WS_CHILD | WS_VISIBLE, 70, 4, 80, 20, window,
                            reinterpret_cast<HMENU>(kStatic), FixtureInstance(), nullptr);
            return 0;
        case kPing:
            return ++g_pings;
        case WM_COMMAND:
            if (LOWORD(wParam) == kOpenButton) OpenSecond(window);
            return 0;
        case kSubclassStatic: {
            HWND control = GetDlgItem(window, kStatic);
            g_staticProc = reinterpret_cast<WNDPROC>(
                SetWindowLongPtrA(control, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&StaticSubclassProc)));
            LogFixtureEvent("SUBCLASSED", nullptr, 0, 0);
            return 1;
        }
        case kFaultModeless:
            LogFixtureEvent("MODELESS_FAULT", nullptr, 0, 0);
            Fault();
            return 0;
        case kSendOn:
            LogFixtureEvent("MODELESS_SEND", nullptr, 0, 0);
            return SendMessageA(reinterpret_cast<HWND>(wParam), static_cast<UINT>(lParam), 0, 0);
        case kEndOwner: {
            LogFixtureEvent("MODELESS_END", nullptr, static_cast<LPARAM>(wParam), 0);
            HWND owner = GetWindow(window, GW_OWNER);
            if (wParam == 1) PostQuitMessage(0);
            if (wParam == 2) DestroyWindow(owner);
            for (int n = 0; wParam == 3 && n < 2; ++n) PostThreadMessageA(GetCurrentThreadId(), WM_QUIT, 0, 0);
            for (int n = 0; wParam == 4 && n < 2; ++n) PostQuitMessage(0);
            if (wParam == 5) SetTimer(window, kQuitTimer, 50, nullptr);
            if (wParam == 6) g_threadTimer = SetTimer(nullptr, 0, 50, &QuitTimerProc);
            if (wParam == 7) ShowWindow(owner, SW_HIDE);
            if (wParam == 8) EnableWindow(owner, FALSE);
            if (wParam == 9)
                SetWindowPos(owner, nullptr, -20000, -20000, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
            return 0;
        }
        case WM_TIMER:
            if (wParam != kQuitTimer) return 0;
            KillTimer(window, kQuitTimer);
            LogFixtureEvent("MODELESS_TICK", nullptr, 0, 0);
            PostQuitMessage(0);
            return 0;
        case kHangModeless: {
            LogFixtureEvent("MODELESS_HANG", nullptr, 0, 0);
            char flag[MAX_PATH];
            DWORD length = GetEnvironmentVariableA("MIRVANE_APPLET_HANG_FLAG", flag, MAX_PATH);
            while (length > 0 && length < MAX_PATH && GetFileAttributesA(flag) != INVALID_FILE_ATTRIBUTES) Sleep(20);
            return 0;
        }
        case WM_DESTROY:
            LogFixtureEvent("MODELESS_DESTROY", nullptr, 0, 0);
            return 0;
        default:
            return DefWindowProcA(window, message, wParam, lParam);
    }
}

void OpenModeless(HWND owner)
{
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = ModelessProc;
    windowClass.hInstance = FixtureInstance();
    windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_BTNFACE + 1);
    windowClass.lpszClassName = "FixtureModelessWindow";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, "FixtureModelessWindow", "Fixture Modeless Window",
                                  WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE, 20, 20, 200, 80, owner, nullptr,
                                  FixtureInstance(), nullptr);
    LogFixtureEvent("MODELESS_OPEN", window, 0, 0);
}

INT_PTR CALLBACK ModalDialogProc(HWND dialog, UINT message, WPARAM, LPARAM)
{
    switch (message) {
        case WM_INITDIALOG:
            return TRUE;
        case kFaultModeless:
            LogFixtureEvent("MODAL_FAULT", nullptr, 0, 0);
            Fault();
            return TRUE;
        case WM_CLOSE:
            EndDialog(dialog, IDCANCEL);
            return TRUE;
        default:
            return FALSE;
    }
}

// A dialog template in memory: the module carries no resources.
void ShowModal(HWND owner)
{
    struct Template {
        DLGTEMPLATE header;
        WORD menu;
        WORD windowClass;
        WCHAR title[21];
    };
    alignas(4) static Template modal = {
        {WS_POPUP | WS_CAPTION | WS_SYSMENU | WS_VISIBLE | DS_MODALFRAME, 0, 0, 20, 20, 160, 40},
        0,
        0,
        L"Fixture Modal Dialog"};
    INT_PTR result = DialogBoxIndirectParamA(FixtureInstance(), &modal.header, owner, ModalDialogProc, 0);
    LogFixtureEvent("MODAL_END", owner, result, 0);
}

LRESULT CALLBACK DllMainWindowProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kFaultSecond) {
        LogFixtureEvent("DLLMAIN_FAULT", nullptr, 0, 0);
        Fault();
    }
    if (message == kEndOwner || (message == WM_TIMER && wParam == kQuitTimer))
        return ModelessProc(window, message, wParam, lParam);
    return DefWindowProcA(window, message, wParam, lParam);
}

LRESULT CALLBACK MainSubclassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kFaultMain) {
        LogFixtureEvent("SUBMAIN_FAULT", nullptr, 0, 0);
        Fault();
    }
    if (message == kPassMain) LogFixtureEvent("SUBMAIN_PASS", nullptr, 0, 0);
    return CallWindowProcA(g_mainProc, window, message, wParam, lParam);
}

}  // namespace

// Called by DllMain when the module is loaded.
void FixtureAttached()
{
    ReadName();
    if (!Is("dllmain")) return;
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = DllMainWindowProc;
    windowClass.hInstance = FixtureInstance();
    windowClass.lpszClassName = "FixtureDllMainWindow";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, "FixtureDllMainWindow", "Fixture DllMain Window", WS_POPUP, 0, 0, 10, 10, nullptr,
                                  nullptr, FixtureInstance(), nullptr);
    LogFixtureEvent("DLLMAIN_WINDOW", window, 0, 0);
}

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
            info.lData = 4000;
            return 0;
        }
        case CPL_NEWINQUIRE: {
            LogFixtureRecordEvent("CPL_NEWINQUIRE", window, param1, reinterpret_cast<const void*>(param2));
            if (!param2 || param1 != 0) return 0;
            NEWCPLINFOA& record = *reinterpret_cast<NEWCPLINFOA*>(param2);
            record.dwSize = sizeof record;
            record.lData = 4000;
            record.hIcon = nullptr;
            lstrcpynA(record.szName, g_base, sizeof record.szName);
            lstrcpyA(record.szInfo, "Windows of ");
            lstrcpynA(record.szInfo + lstrlenA(record.szInfo), g_base, 40);
            return 0;
        }
        case CPL_DBLCLK:
            LogFixtureEvent("CPL_DBLCLK", window, param1, param2);
            if (Is("modeless")) OpenModeless(window);
            if (Is("modal")) ShowModal(window);
            if (Is("submain") && window && !g_mainProc) {
                g_mainProc = reinterpret_cast<WNDPROC>(
                    SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&MainSubclassProc)));
            }
            return 0;
        case CPL_EXIT:
            LogFixtureEvent("CPL_EXIT", window, param1, param2);
            return 0;
        default:
            return 0;
    }
}
