#include "AppletWindows.h"

#include <map>
#include <vector>

#include "AppletGuard.h"
#include "AppletThreadState.h"

namespace {

struct GuardedWindow {
    WNDPROC original;  // what the guard calls: the window's procedure or, once disarmed, the default
    HMODULE module;    // whose code made it
    bool unicode;
    // The procedure is the module's own code and is called straight, with no
    // frame of the system's between the guard and the code that may fault:
    // an escape out of such a frame would leave its count of nested window
    // procedures one too high.
    bool direct;
};

struct GuardedDialog {
    DLGPROC original;
    HMODULE module;
};

// One thread makes and runs every window here, so the maps need no lock.
std::map<HWND, GuardedWindow> guardedWindows;
// The dialog procedures of those windows that are dialogs: the dialog
// manager calls them from its own frames, so they get a guard of their own.
std::map<HWND, GuardedDialog> guardedDialogs;
// The modules whose calls are in progress, the innermost last.
std::vector<HMODULE> modulesRunning;
HHOOK creationHook = nullptr;
AppletWindowFaultHandler faultHandler = nullptr;

const ATOM DIALOG_CLASS_ATOM = 32770;

bool IsDialogWindow(HWND hwnd)
{
    return static_cast<ATOM>(::GetClassLongPtrA(hwnd, GCW_ATOM)) == DIALOG_CLASS_ATOM;
}

bool CodeOfModule(LONG_PTR address, HMODULE module)
{
    HMODULE holder = nullptr;
    return address &&
           ::GetModuleHandleExA(GET_MODULE_HANDLE_EX_FLAG_FROM_ADDRESS | GET_MODULE_HANDLE_EX_FLAG_UNCHANGED_REFCOUNT,
                                reinterpret_cast<LPCSTR>(address), &holder) &&
           holder == module;
}

LONG_PTR GetLong(HWND hwnd, bool unicode, int index)
{
    return unicode ? ::GetWindowLongPtrW(hwnd, index) : ::GetWindowLongPtrA(hwnd, index);
}

void SetLong(HWND hwnd, bool unicode, int index, LONG_PTR value)
{
    if (unicode)
        ::SetWindowLongPtrW(hwnd, index, value);
    else
        ::SetWindowLongPtrA(hwnd, index, value);
}

LRESULT CALLBACK GuardedProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
LRESULT CALLBACK GuardedProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK GuardedDialogProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
INT_PTR CALLBACK GuardedDialogProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);

WNDPROC GuardOf(bool unicode)
{
    return unicode ? &GuardedProcW : &GuardedProcA;
}

DLGPROC DialogGuardOf(bool unicode)
{
    return unicode ? &GuardedDialogProcW : &GuardedDialogProcA;
}

void ContainFault(HMODULE module, DWORD code)
{
    // A modal loop of the module's own may be running below this message:
    // its dialogs are ended and go when that loop ends, the rest once the
    // call that runs the module returns.
    DisarmAppletWindows(module, !IsRunningAppletCode(module));
    if (faultHandler) faultHandler(module, code);
}

// The dialog manager sets a dialog's procedure after the window exists and
// before its first dialog message; the window's guard puts the dialog's own
// guard in front of it then.
void GuardDialogProc(HWND hwnd, HMODULE module, bool unicode)
{
    LONG_PTR current = GetLong(hwnd, unicode, DWLP_DLGPROC);
    if (!current || current == reinterpret_cast<LONG_PTR>(DialogGuardOf(unicode))) return;
    // A procedure handed over in the other character set is a handle of the
    // system's, not code that can be called straight.
    if (!CodeOfModule(current, module)) return;
    guardedDialogs[hwnd] = {reinterpret_cast<DLGPROC>(current), module};
    SetLong(hwnd, unicode, DWLP_DLGPROC, reinterpret_cast<LONG_PTR>(DialogGuardOf(unicode)));
}

INT_PTR GuardedDialogMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    auto found = guardedDialogs.find(hwnd);
    if (found == guardedDialogs.end()) return FALSE;
    GuardedDialog dialog = found->second;
    uintptr_t result = 0;
    AppletFault fault{};
    AppletThreadState thread(dialog.module);
    bool returned = RunGuarded(reinterpret_cast<const void*>(dialog.original), reinterpret_cast<uintptr_t>(hwnd),
                               message, wParam, static_cast<uintptr_t>(lParam), 0, &result, &fault);
    thread.Leave(returned);
    if (message == WM_NCDESTROY) guardedDialogs.erase(hwnd);
    if (returned) return static_cast<INT_PTR>(result);
    ContainFault(dialog.module, fault.code);
    return FALSE;
}

INT_PTR CALLBACK GuardedDialogProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return GuardedDialogMessage(hwnd, message, wParam, lParam);
}

INT_PTR CALLBACK GuardedDialogProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return GuardedDialogMessage(hwnd, message, wParam, lParam);
}

// Each message under a guard of its own, in the window's own character set.
LRESULT GuardedMessage(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam, bool unicode)
{
    auto found = guardedWindows.find(hwnd);
    if (found == guardedWindows.end()) {
        return unicode ? ::DefWindowProcW(hwnd, message, wParam, lParam)
                       : ::DefWindowProcA(hwnd, message, wParam, lParam);
    }
    // A copy: the map may change while the message runs.
    GuardedWindow window = found->second;
    if (IsDialogWindow(hwnd)) GuardDialogProc(hwnd, window.module, unicode);
    uintptr_t result = 0;
    AppletFault fault{};
    bool returned;
    AppletThreadState thread(window.module);
    if (window.direct) {
        returned = RunGuarded(reinterpret_cast<const void*>(window.original), reinterpret_cast<uintptr_t>(hwnd),
                              message, wParam, static_cast<uintptr_t>(lParam), 0, &result, &fault);
    } else {
        const void* forward = unicode ? reinterpret_cast<const void*>(&::CallWindowProcW)
                                      : reinterpret_cast<const void*>(&::CallWindowProcA);
        returned = RunGuarded(forward, reinterpret_cast<uintptr_t>(window.original), reinterpret_cast<uintptr_t>(hwnd),
                              message, wParam, static_cast<uintptr_t>(lParam), &result, &fault);
    }
    thread.Leave(returned);
    if (message == WM_NCDESTROY) guardedWindows.erase(hwnd);
    if (returned) return static_cast<LRESULT>(result);
    ContainFault(window.module, fault.code);
    return 0;
}

LRESULT CALLBACK GuardedProcA(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return GuardedMessage(hwnd, message, wParam, lParam, false);
}

LRESULT CALLBACK GuardedProcW(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    return GuardedMessage(hwnd, message, wParam, lParam, true);
}

void GuardWindow(HWND hwnd, HMODULE module)
{
    if (guardedWindows.count(hwnd)) return;
    bool unicode = ::IsWindowUnicode(hwnd) != FALSE;
    LONG_PTR original = GetLong(hwnd, unicode, GWLP_WNDPROC);
    guardedWindows[hwnd] = {reinterpret_cast<WNDPROC>(original), module, unicode, CodeOfModule(original, module)};
    SetLong(hwnd, unicode, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GuardOf(unicode)));
}

// Every window made while applet code runs is guarded from its first
// message on; the program's own windows made meanwhile are left alone.
LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND && !modulesRunning.empty()) {
        auto* creation = reinterpret_cast<CBT_CREATEWNDA*>(lParam);
        HINSTANCE owner = creation && creation->lpcs ? creation->lpcs->hInstance : nullptr;
        if (owner != ::GetModuleHandleA(nullptr)) GuardWindow(reinterpret_cast<HWND>(wParam), modulesRunning.back());
    }
    return ::CallNextHookEx(creationHook, code, wParam, lParam);
}

struct WindowSearch {
    HMODULE module;
    std::vector<HWND> found;
};

bool RunsCodeOf(HWND hwnd, HMODULE module)
{
    auto guarded = guardedWindows.find(hwnd);
    if (guarded != guardedWindows.end() && guarded->second.module == module) return true;
    auto dialog = guardedDialogs.find(hwnd);
    if (dialog != guardedDialogs.end() && dialog->second.module == module) return true;
    bool unicode = ::IsWindowUnicode(hwnd) != FALSE;
    if (CodeOfModule(GetLong(hwnd, unicode, GWLP_WNDPROC), module)) return true;
    return IsDialogWindow(hwnd) && CodeOfModule(GetLong(hwnd, unicode, DWLP_DLGPROC), module);
}

BOOL CALLBACK CollectChild(HWND hwnd, LPARAM context)
{
    auto* search = reinterpret_cast<WindowSearch*>(context);
    if (RunsCodeOf(hwnd, search->module)) search->found.push_back(hwnd);
    return TRUE;
}

BOOL CALLBACK CollectTopLevel(HWND hwnd, LPARAM context)
{
    CollectChild(hwnd, context);
    ::EnumChildWindows(hwnd, &CollectChild, context);
    return TRUE;
}

}  // namespace

void EnterAppletCode(HMODULE module)
{
    if (!creationHook) {
        creationHook = ::SetWindowsHookExA(WH_CBT, &CreationHook, nullptr, ::GetCurrentThreadId());
    }
    modulesRunning.push_back(module);
}

void LeaveAppletCode()
{
    if (!modulesRunning.empty()) modulesRunning.pop_back();
}

bool IsRunningAppletCode(HMODULE module)
{
    for (HMODULE running : modulesRunning) {
        if (running == module) return true;
    }
    return false;
}

void SetAppletWindowFaultHandler(AppletWindowFaultHandler handler)
{
    faultHandler = handler;
}

void DisarmAppletWindows(HMODULE module, bool destroy)
{
    if (!module) return;
    WindowSearch search{module, {}};
    ::EnumThreadWindows(::GetCurrentThreadId(), &CollectTopLevel, reinterpret_cast<LPARAM>(&search));
    for (HWND hwnd : search.found) {
        if (!::IsWindow(hwnd)) continue;
        bool unicode = ::IsWindowUnicode(hwnd) != FALSE;
        bool dialog = IsDialogWindow(hwnd);
        WNDPROC fallback =
            dialog ? (unicode ? &::DefDlgProcW : &::DefDlgProcA) : (unicode ? &::DefWindowProcW : &::DefWindowProcA);
        // The guard stays outermost, in front of any procedure the module put
        // there after it, and from now on forwards to the default only.
        guardedWindows[hwnd] = {fallback, module, unicode, false};
        SetLong(hwnd, unicode, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(GuardOf(unicode)));
        if (dialog) {
            guardedDialogs.erase(hwnd);
            SetLong(hwnd, unicode, DWLP_DLGPROC, 0);
            ::EndDialog(hwnd, -1);
        }
        if (::GetCapture() == hwnd) ::ReleaseCapture();
        // A modal window of the module left its owner disabled.
        HWND owner = ::GetWindow(hwnd, GW_OWNER);
        if (owner && !::IsWindowEnabled(owner)) ::EnableWindow(owner, TRUE);
    }
    if (!destroy) return;
    for (HWND hwnd : search.found) {
        if (::IsWindow(hwnd)) ::DestroyWindow(hwnd);
    }
}
