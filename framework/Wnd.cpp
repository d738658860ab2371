/*
 * Binds CWnd objects to window handles and routes window messages into their message tables. A
 * window gets its object through Attach, SubclassWindow or the creation hook, which binds it
 * before WM_NCCREATE. FrameworkWndProc then finds the object, records the current message and
 * calls WindowProc, which tries the tables through OnWndMsg and falls back to the original
 * procedure; WM_NCDESTROY ends the binding. The maps, the current message, the pending object and
 * the hook are shared by all objects, so the order in which they are set and restored matters.
 */
#include "Wnd.h"

#include <map>
#include <memory>

#include "DC.h"
#include "Menu.h"

namespace {

// Every window bound to an object, and the borrowed wrappers of FromHandle.
// One UI thread owns all windows, so the maps need no lock.
std::map<HWND, CWnd*> permanentWindows;
std::map<HWND, std::unique_ptr<CWnd>> temporaryWindows;

// The message being handled now, for Default(); saved and restored around
// every dispatch so that nested messages leave it as it was.
struct CurrentMessage {
    HWND hwnd;
    UINT message;
    WPARAM wParam;
    LPARAM lParam;
};
// A null hwnd means that nothing is being dispatched, so Default() called on a live window outside
// a message returns 0.
CurrentMessage currentMessage{};
// FrameworkWndProc calls in progress on the one thread that runs the windows.
int messageDepth = 0;

// The object waiting for its window while a create call runs; null once the hook has bound it.
CWnd* pendingCreation = nullptr;
HHOOK creationHook = nullptr;

}  // namespace

const MessageMapEntry CWnd::messageEntries[] = {{0, 0, 0, nullptr}};
const MessageMap CWnd::messageMap = {&CCmdTarget::messageMap, CWnd::messageEntries};
const MessageMap* CWnd::GetMessageMap() const
{
    return &CWnd::messageMap;
}

// These wrap the special insert-after values, so that SetWindowPos can take them like any other
// window object.
const CWnd CWnd::wndTop(HWND_TOP);
const CWnd CWnd::wndTopMost(HWND_TOPMOST);
const CWnd CWnd::wndNoTopMost(HWND_NOTOPMOST);
const CWnd CWnd::wndBottom(HWND_BOTTOM);

// A borrowed wrapper is not in the permanent map, so its destruction leaves the window untouched.
CWnd::~CWnd()
{
    // An object that goes away before its window leaves the window to the
    // system: the window keeps running its original procedure.
    if (m_hWnd && FromHandlePermanent(m_hWnd) == this) {
        // With no saved procedure there is nothing to put back; FrameworkWndProc stays on the
        // window, finds no object and passes messages to DefWindowProcA.
        if (m_pfnSuper) UnsubclassWindow();
        else Detach();
    }
}

CWnd* CWnd::FromHandlePermanent(HWND hwnd)
{
    auto found = permanentWindows.find(hwnd);
    return found == permanentWindows.end() ? nullptr : found->second;
}

CWnd* CWnd::FromHandle(HWND hwnd)
{
    if (!hwnd) return nullptr;
    // The bound object comes first, so callers get the one with the real state and handlers rather
    // than a second wrapper.
    if (CWnd* bound = FromHandlePermanent(hwnd)) return bound;
    std::unique_ptr<CWnd>& slot = temporaryWindows[hwnd];
    if (!slot) {
        slot.reset(new CWnd);
        slot->m_hWnd = hwnd;
    }
    return slot.get();
}

void CWnd::DeleteTempMap()
{
    // With the handle cleared, the wrapper's destructor skips its map lookup.
    for (auto& entry : temporaryWindows) entry.second->m_hWnd = nullptr;
    temporaryWindows.clear();
    CMenu::DeleteTempMap();
}

BOOL CWnd::Attach(HWND hwnd)
{
    // Keeps the binding one to one: an object holds at most one window, and a window has at most
    // one bound object.
    if (!hwnd || m_hWnd || FromHandlePermanent(hwnd)) return FALSE;
    m_hWnd = hwnd;
    permanentWindows[hwnd] = this;
    return TRUE;
}

HWND CWnd::Detach()
{
    HWND hwnd = m_hWnd;
    if (hwnd) {
        auto found = permanentWindows.find(hwnd);
        // The check on this stops a borrowed wrapper from removing the entry of the object that is
        // really bound to the handle.
        if (found != permanentWindows.end() && found->second == this) permanentWindows.erase(found);
    }
    m_hWnd = nullptr;
    return hwnd;
}

BOOL CWnd::SubclassWindow(HWND hwnd)
{
    // Attach comes before the procedure is replaced, so that the first message through
    // FrameworkWndProc already finds its object.
    if (!::IsWindow(hwnd) || !Attach(hwnd)) return FALSE;
    auto previous = reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(
        hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::FrameworkWndProc)));
    // Saving FrameworkWndProc as its own predecessor would make DefWindowProc call back into it
    // without end.
    if (previous != &CWnd::FrameworkWndProc) m_pfnSuper = previous;
    return TRUE;
}

BOOL CWnd::SubclassDlgItem(UINT id, CWnd* parent)
{
    HWND control = ::GetDlgItem(HandleOf(parent), static_cast<int>(id));
    return control ? SubclassWindow(control) : FALSE;
}

HWND CWnd::UnsubclassWindow()
{
    if (m_hWnd && m_pfnSuper) {
        ::SetWindowLongPtrA(m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    }
    m_pfnSuper = nullptr;
    return Detach();
}

// Called from the creation hook, while the window exists but has not yet had WM_NCCREATE, so the
// object sees creation messages as well.
void CWnd::BindAndSubclass(HWND hwnd)
{
    Attach(hwnd);
    auto previous = reinterpret_cast<WNDPROC>(::SetWindowLongPtrA(
        hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&CWnd::FrameworkWndProc)));
    if (previous != &CWnd::FrameworkWndProc) m_pfnSuper = previous;
}

LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam)
{
    if (code == HCBT_CREATEWND && pendingCreation) {
        CWnd* object = pendingCreation;
        // Cleared at the first window, because one create call can make several: a dialog's
        // controls follow the dialog itself and must not be bound to its object.
        pendingCreation = nullptr;
        object->BindAndSubclass(reinterpret_cast<HWND>(wParam));
    }
    // The result must be passed on, since a nonzero value from a CBT hook refuses the creation.
    return ::CallNextHookEx(creationHook, code, wParam, lParam);
}

void CWnd::HookWindowCreate()
{
    // The hook covers the current thread only and is reused when it is already set.
    if (!creationHook) {
        creationHook = ::SetWindowsHookExA(WH_CBT, &CreationHook, nullptr, ::GetCurrentThreadId());
    }
    pendingCreation = this;
}

void CWnd::UnhookWindowCreate()
{
    pendingCreation = nullptr;
    // A create call nested in a WM_CREATE handler removes the hook early. The outer window is
    // bound by then, and the outer call simply finds no hook left.
    if (creationHook) {
        ::UnhookWindowsHookEx(creationHook);
        creationHook = nullptr;
    }
}

BOOL CWnd::CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                    int width, int height, HWND parent, HMENU menuOrId)
{
    if (m_hWnd) return FALSE;
    HookWindowCreate();
    HWND hwnd = ::CreateWindowExA(exStyle, className, windowName, style, x, y, width, height, parent, menuOrId,
                                  ::GetModuleHandleA(nullptr), nullptr);
    UnhookWindowCreate();
    if (!hwnd) {
        // The window may have been bound during a creation that then failed.
        if (m_hWnd) Detach();
        // The saved procedure belonged to the failed window and must not serve the next one.
        m_pfnSuper = nullptr;
        return FALSE;
    }
    return TRUE;
}

BOOL CWnd::DestroyWindow()
{
    if (!m_hWnd) return FALSE;
    // WM_NCDESTROY arrives inside this call, so for a bound window AfterNcDestroy has normally run
    // and m_hWnd is null on return.
    return ::DestroyWindow(m_hWnd);
}

void CWnd::SetWindowText(const char* text)
{
    ::SetWindowTextA(m_hWnd, text);
}

int CWnd::GetWindowText(char* buffer, int size) const
{
    return ::GetWindowTextA(m_hWnd, buffer, size);
}

CString CWnd::GetWindowTextString() const
{
    // Longer titles are cut to 1023 bytes plus the terminator.
    char buffer[1024] = "";
    int length = ::GetWindowTextA(m_hWnd, buffer, sizeof buffer);
    return CString(buffer, length);
}

UINT_PTR CWnd::SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc)
{
    return ::SetTimer(m_hWnd, id, elapseMs, proc);
}

BOOL CWnd::KillTimer(UINT_PTR id)
{
    return ::KillTimer(m_hWnd, id);
}

void CWnd::GetWindowRect(LPRECT rect) const
{
    ::GetWindowRect(m_hWnd, rect);
}

void CWnd::GetClientRect(LPRECT rect) const
{
    ::GetClientRect(m_hWnd, rect);
}

void CWnd::MoveWindow(int x, int y, int width, int height, BOOL repaint)
{
    ::MoveWindow(m_hWnd, x, y, width, height, repaint);
}

BOOL CWnd::SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags)
{
    return ::SetWindowPos(m_hWnd, HandleOf(insertAfter), x, y, cx, cy, flags);
}

BOOL CWnd::ShowWindow(int command)
{
    return ::ShowWindow(m_hWnd, command);
}

void CWnd::UpdateWindow()
{
    ::UpdateWindow(m_hWnd);
}

void CWnd::Invalidate(BOOL erase)
{
    ::InvalidateRect(m_hWnd, nullptr, erase);
}

BOOL CWnd::IsIconic() const
{
    return ::IsIconic(m_hWnd);
}

BOOL CWnd::IsWindowVisible() const
{
    return ::IsWindowVisible(m_hWnd);
}

BOOL CWnd::EnableWindow(BOOL enable)
{
    return ::EnableWindow(m_hWnd, enable);
}

BOOL CWnd::IsWindowEnabled() const
{
    return ::IsWindowEnabled(m_hWnd);
}

CWnd* CWnd::GetParent() const
{
    // The result may be a borrowed wrapper, good only until DeleteTempMap. For a top-level popup
    // the system answers with the owner.
    return FromHandle(::GetParent(m_hWnd));
}

CWnd* CWnd::GetDlgItem(int id) const
{
    return FromHandle(::GetDlgItem(m_hWnd, id));
}

CMenu* CWnd::GetSystemMenu(BOOL revert) const
{
    return CMenu::FromHandle(::GetSystemMenu(m_hWnd, revert));
}

HICON CWnd::SetIcon(HICON icon, BOOL big)
{
    return reinterpret_cast<HICON>(
        ::SendMessageA(m_hWnd, WM_SETICON, big ? ICON_BIG : ICON_SMALL, reinterpret_cast<LPARAM>(icon)));
}

HICON CWnd::GetIcon(BOOL big) const
{
    return reinterpret_cast<HICON>(::SendMessageA(m_hWnd, WM_GETICON, big ? ICON_BIG : ICON_SMALL, 0));
}

DWORD CWnd::GetStyle() const
{
    return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_STYLE));
}

DWORD CWnd::GetExStyle() const
{
    return static_cast<DWORD>(::GetWindowLongA(m_hWnd, GWL_EXSTYLE));
}

void CWnd::ClientToScreen(LPPOINT point) const
{
    ::ClientToScreen(m_hWnd, point);
}

void CWnd::ScreenToClient(LPPOINT point) const
{
    ::ScreenToClient(m_hWnd, point);
}

int CWnd::MessageBox(const char* text, const char* caption, UINT type)
{
    return ::MessageBoxA(m_hWnd, text, caption, type);
}

LRESULT CWnd::SendMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::SendMessageA(m_hWnd, message, wParam, lParam);
}

BOOL CWnd::PostMessage(UINT message, WPARAM wParam, LPARAM lParam) const
{
    return ::PostMessageA(m_hWnd, message, wParam, lParam);
}

void CWnd::CenterWindow(CWnd* alternateOwner)
{
    // Over the owner when it is shown and not minimised, else in the work
    // area of the monitor the window is on; never off that work area.
    HWND owner = alternateOwner ? alternateOwner->m_hWnd : ::GetWindow(m_hWnd, GW_OWNER);
    RECT window;
    ::GetWindowRect(m_hWnd, &window);
    // With an owner the monitor is the owner's, even when the owner is hidden or minimised and so
    // not used for centring.
    MONITORINFO monitor{};
    monitor.cbSize = sizeof monitor;
    ::GetMonitorInfoA(::MonitorFromWindow(owner ? owner : m_hWnd, MONITOR_DEFAULTTOPRIMARY), &monitor);
    RECT area = monitor.rcWork;
    RECT centre = area;
    if (owner && ::IsWindowVisible(owner) && !::IsIconic(owner)) ::GetWindowRect(owner, &centre);
    int width = window.right - window.left;
    int height = window.bottom - window.top;
    // An owner from 100 to 500 and a window 200 wide give 300 - 100, so x is 200.
    int x = (centre.left + centre.right) / 2 - width / 2;
    int y = (centre.top + centre.bottom) / 2 - height / 2;
    // Right and bottom are corrected before left and top, so a window larger than the work area
    // keeps its top left corner in view: 1000 wide in an area from 0 to 800 gives x = -200, which
    // then becomes 0.
    if (x + width > area.right) x = area.right - width;
    if (y + height > area.bottom) y = area.bottom - height;
    if (x < area.left) x = area.left;
    if (y < area.top) y = area.top;
    ::SetWindowPos(m_hWnd, nullptr, x, y, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
}

BOOL CWnd::PreTranslateMessage(MSG*)
{
    return FALSE;
}

LRESULT CWnd::WindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    LRESULT result = 0;
    // The default runs only when no handler took the message; a handler that wants it as well
    // calls Default() itself.
    if (!OnWndMsg(message, wParam, lParam, &result)) result = DefWindowProc(message, wParam, lParam);
    return result;
}

BOOL CWnd::OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result)
{
    *result = 0;
    if (message == WM_COMMAND) {
        // Menus and accelerators send no control handle; their rows have code 0.
        UINT code = lParam ? HIWORD(wParam) : 0;
        // A double click in list box 40 arrives as id 40 with code LBN_DBLCLK. When nobody takes
        // the command, FALSE sends it on to the original procedure.
        return OnCmdMsg(LOWORD(wParam), code);
    }
    // The colour messages are consecutive, so subtracting the first gives the control type:
    // WM_CTLCOLORLISTBOX becomes 2, which is CTLCOLOR_LISTBOX.
    if (message >= WM_CTLCOLORMSGBOX && message <= WM_CTLCOLORSTATIC) {
        // The control that asks for its colours may answer first; a null brush
        // from it leaves the colouring to this window.
        CWnd* control = FromHandlePermanent(reinterpret_cast<HWND>(lParam));
        // Only bound objects are asked, as a borrowed wrapper is a plain CWnd with no rows of its
        // own.
        if (control && control != this) {
            LRESULT brush = 0;
            // This is a direct call, not a sent message, so currentMessage still names the parent
            // and Default() in the control's handler returns 0. The control type travels in
            // lParam, where ReflectedCtlColor reads it.
            if (control->OnWndMsg(WM_REFLECT_BASE + WM_CTLCOLOR, wParam, message - WM_CTLCOLORMSGBOX, &brush) &&
                brush) {
                *result = brush;
                return TRUE;
            }
        }
        // One row serves all the colour messages; invoke still gets the real message, from which
        // the cracker works out the type.
        if (const MessageMapEntry* entry = FindEntry(WM_CTLCOLOR, 0, 0)) {
            *result = entry->invoke(this, message, wParam, lParam);
            return TRUE;
        }
        return FALSE;
    }
    if (const MessageMapEntry* entry = FindEntry(message, 0, 0)) {
        *result = entry->invoke(this, message, wParam, lParam);
        return TRUE;
    }
    return FALSE;
}

LRESULT CWnd::DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam)
{
    // CallWindowProcA is required because the value SetWindowLongPtrA returned may be a special
    // handle instead of a plain function address.
    if (m_pfnSuper) return ::CallWindowProcA(m_pfnSuper, m_hWnd, message, wParam, lParam);
    return ::DefWindowProcA(m_hWnd, message, wParam, lParam);
}

LRESULT CWnd::Default()
{
    // A reflected colour request is the parent's message; its default is the
    // parent's own handling, which follows when the handler answers null.
    if (currentMessage.hwnd != m_hWnd) return 0;
    // Uses the parameters as they arrived, so changes a handler made to its own arguments have no
    // effect here.
    return DefWindowProc(currentMessage.message, currentMessage.wParam, currentMessage.lParam);
}

HBRUSH CWnd::OnCtlColor(CDC*, CWnd*, UINT)
{
    // For a colour message the default procedure's result is the brush.
    return reinterpret_cast<HBRUSH>(Default());
}

void CWnd::PostNcDestroy() {}

void CWnd::AfterNcDestroy()
{
    // Kept in a local because Detach clears m_hWnd while the borrowed map still has to be searched
    // by this handle.
    HWND hwnd = m_hWnd;
    // The old procedure goes back only if ours is still the installed one; otherwise a later
    // subclass would be cut out of the chain.
    if (m_pfnSuper && ::IsWindow(hwnd) &&
        ::GetWindowLongPtrA(hwnd, GWLP_WNDPROC) == reinterpret_cast<LONG_PTR>(&CWnd::FrameworkWndProc)) {
        ::SetWindowLongPtrA(hwnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(m_pfnSuper));
    }
    m_pfnSuper = nullptr;
    Detach();
    temporaryWindows.erase(hwnd);
    // Comes last, when the object is fully unbound and none of its members is needed any more.
    PostNcDestroy();
}

LRESULT CALLBACK CWnd::FrameworkWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    CWnd* window = FromHandlePermanent(hwnd);
    // A window can keep this procedure after its object has detached.
    if (!window) return ::DefWindowProcA(hwnd, message, wParam, lParam);

    CurrentMessage saved = currentMessage;
    currentMessage = {hwnd, message, wParam, lParam};
    ++messageDepth;
    LRESULT result = 0;
    // No exception may leave a window procedure: the system's frames below
    // cannot unwind. A handler that throws has its message treated as unhandled.
    try {
        result = window->WindowProc(message, wParam, lParam);
    } catch (...) {
        result = 0;
    }
    // Reached after a caught exception too, so the depth and the current message stay balanced.
    --messageDepth;
    currentMessage = saved;
    // Unbinding waits until WindowProc is done, so that handlers and the original procedure still
    // see a bound window. The comparison skips an object that was detached meanwhile, and the
    // object is not touched after this call.
    if (message == WM_NCDESTROY && window->m_hWnd == hwnd) window->AfterNcDestroy();
    return result;
}

int CWnd::MessageDepth()
{
    return messageDepth;
}

namespace msgmap {

// The crackers in the header know CWnd only as a forward declaration, so they reach FromHandle
// through this function.
CWnd* WindowFromHandle(HWND hwnd)
{
    return CWnd::FromHandle(hwnd);
}

}  // namespace msgmap
