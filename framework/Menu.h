// CMenu: a menu handle, owned when this object created it, borrowed when it
// came from FromHandle (the system menu, say) and then never destroyed by us.
#pragma once

#include "Win32.h"

class CWnd;

class CMenu {
public:
    CMenu() = default;
    CMenu(const CMenu&) = delete;
    CMenu& operator=(const CMenu&) = delete;
    ~CMenu();

    HMENU m_hMenu = nullptr;
    HMENU GetSafeHmenu() const { return m_hMenu; }
    operator HMENU() const { return m_hMenu; }

    // A borrowed wrapper, dropped when the message loop goes idle.
    static CMenu* FromHandle(HMENU menu);
    static void DeleteTempMap();

    BOOL Attach(HMENU menu);
    HMENU Detach();

    BOOL CreatePopupMenu();
    BOOL AppendMenu(UINT flags, UINT_PTR idOrPopup = 0, const char* text = nullptr);
    // EnableMenuItem: MF_BYCOMMAND or MF_BYPOSITION with MF_ENABLED or
    // MF_GRAYED; the item's previous state, or -1 when there is no such item.
    UINT EnableMenuItem(UINT item, UINT flags) { return ::EnableMenuItem(m_hMenu, item, flags); }
    // TrackPopupMenu: the chosen command goes to owner as WM_COMMAND after the
    // menu has closed (unless TPM_RETURNCMD asks for it as the result).
    BOOL TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT ignored = nullptr);
    // Destroys an owned menu; a borrowed one is only let go.
    BOOL DestroyMenu();

    int GetMenuItemCount() const { return ::GetMenuItemCount(m_hMenu); }

private:
    bool m_owned = false;
};
