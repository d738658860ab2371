// CWnd: a window handle and the object that handles its messages.
//
// A window is bound to its object once, when the object creates or subclasses
// it, and unbound at WM_NCDESTROY, after which PostNcDestroy runs. Handles that
// no object owns can still be wrapped (FromHandle): such wrappers are borrowed,
// kept in a temporary map and dropped when the message loop goes idle.
#pragma once

#include "CmdTarget.h"
#include "String.h"
#include "Types.h"
#include "Win32.h"

class CMenu;

class CWnd : public CCmdTarget {
    DECLARE_MESSAGE_TABLE(CWnd)

public:
    CWnd() = default;
    ~CWnd() override;

    HWND m_hWnd = nullptr;
    operator HWND() const { return m_hWnd; }
    HWND GetSafeHwnd() const { return m_hWnd; }
    // The handle of a window that may be absent.
    static HWND HandleOf(const CWnd* window) { return window ? window->m_hWnd : nullptr; }

    // The object bound to a handle, or a borrowed wrapper; null for a null handle.
    static CWnd* FromHandle(HWND hwnd);
    // The object bound to a handle, or null.
    static CWnd* FromHandlePermanent(HWND hwnd);
    // Drops the borrowed wrappers of FromHandle and CMenu::FromHandle.
    static void DeleteTempMap();

    // Binds to an existing window without taking over its messages.
    BOOL Attach(HWND hwnd);
    HWND Detach();
    // Binds to an existing window and routes its messages through this object's
    // message map first; the window's own procedure becomes the default.
    BOOL SubclassWindow(HWND hwnd);
    BOOL SubclassDlgItem(UINT id, CWnd* parent);
    HWND UnsubclassWindow();

    // CreateWindowExA, with this object bound before the window's first message.
    BOOL CreateEx(DWORD exStyle, const char* className, const char* windowName, DWORD style, int x, int y,
                  int width, int height, HWND parent, HMENU menuOrId);
    virtual BOOL DestroyWindow();

    // Window operations, each the USER32 call of the same name on m_hWnd.
    void SetWindowText(const char* text);
    int GetWindowText(char* buffer, int size) const;
    CString GetWindowTextString() const;
    UINT_PTR SetTimer(UINT_PTR id, UINT elapseMs, TIMERPROC proc);
    BOOL KillTimer(UINT_PTR id);
    void GetWindowRect(LPRECT rect) const;
    void GetClientRect(LPRECT rect) const;
    void MoveWindow(int x, int y, int width, int height, BOOL repaint = TRUE);
    BOOL SetWindowPos(const CWnd* insertAfter, int x, int y, int cx, int cy, UINT flags);
    BOOL ShowWindow(int command);
    void UpdateWindow();
    void Invalidate(BOOL erase = TRUE);
    BOOL IsIconic() const;
    BOOL IsWindowVisible() const;
    BOOL EnableWindow(BOOL enable = TRUE);
    BOOL IsWindowEnabled() const;
    CWnd* GetParent() const;
    CWnd* GetDlgItem(int id) const;
    CMenu* GetSystemMenu(BOOL revert) const;
    HICON SetIcon(HICON icon, BOOL big);
    HICON GetIcon(BOOL big) const;
    DWORD GetStyle() const;
    DWORD GetExStyle() const;
    void ClientToScreen(LPPOINT point) const;
    void ScreenToClient(LPPOINT point) const;
    int MessageBox(const char* text, const char* caption = nullptr, UINT type = MB_OK);
    LRESULT SendMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    BOOL PostMessage(UINT message, WPARAM wParam = 0, LPARAM lParam = 0) const;
    void CenterWindow(CWnd* alternateOwner = nullptr);

    // Insert-after values for SetWindowPos.
    static const CWnd wndTop;
    static const CWnd wndTopMost;
    static const CWnd wndNoTopMost;
    static const CWnd wndBottom;

    // Called with every message before it is dispatched; TRUE when handled.
    virtual BOOL PreTranslateMessage(MSG* msg);

    // The message map first, then the window's default procedure.
    virtual LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // Looks the message up in the map chain; FALSE when no row handled it.
    virtual BOOL OnWndMsg(UINT message, WPARAM wParam, LPARAM lParam, LRESULT* result);
    // The procedure the window had before it was subclassed (or DefWindowProcA).
    virtual LRESULT DefWindowProc(UINT message, WPARAM wParam, LPARAM lParam);
    // The default processing of the message being handled now.
    LRESULT Default();

    // Called once, after WM_NCDESTROY has been processed and m_hWnd detached.
    virtual void PostNcDestroy();

    // The colour request as the window system sent it (the default colours).
    HBRUSH OnCtlColor(class CDC* dc, CWnd* control, UINT controlType);

    // The procedure every framework window runs.
    static LRESULT CALLBACK FrameworkWndProc(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam);
    // Messages that framework windows are handling on this thread right now:
    // one more inside each FrameworkWndProc, so that code called from a
    // handler can tell that the program's own code was entered since.
    static int MessageDepth();

protected:
    WNDPROC m_pfnSuper = nullptr;

    // Arms the creation hook: the next window this thread creates is bound to
    // this object and subclassed before its first message.
    void HookWindowCreate();
    static void UnhookWindowCreate();

private:
    explicit CWnd(HWND special) : m_hWnd(special) {}
    friend LRESULT CALLBACK CreationHook(int code, WPARAM wParam, LPARAM lParam);
    void BindAndSubclass(HWND hwnd);
    void AfterNcDestroy();
};
