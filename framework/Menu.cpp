/*
 * Wraps menu handles and keeps one map of borrowed wrappers. Attach marks a handle as owned, so
 * DestroyMenu and the destructor destroy the menu itself; a wrapper made by FromHandle stays
 * unowned, so clearing the map only forgets the handle.
 */
#include "Menu.h"

#include <map>
#include <memory>

#include "Wnd.h"

namespace {
std::map<HMENU, std::unique_ptr<CMenu>> temporaryMenus;
}

CMenu::~CMenu()
{
    DestroyMenu();
}

CMenu* CMenu::FromHandle(HMENU menu)
{
    if (!menu) return nullptr;
    // Indexing creates an empty slot for a new handle, so repeated calls with one handle return
    // the same wrapper until the map is cleared.
    std::unique_ptr<CMenu>& slot = temporaryMenus[menu];
    if (!slot) {
        slot.reset(new CMenu);
        slot->m_hMenu = menu;
    }
    return slot.get();
}

void CMenu::DeleteTempMap()
{
    temporaryMenus.clear();
}

BOOL CMenu::Attach(HMENU menu)
{
    // A null from a failed ::CreatePopupMenu ends here too, as FALSE.
    if (m_hMenu || !menu) return FALSE;
    m_hMenu = menu;
    m_owned = true;
    return TRUE;
}

HMENU CMenu::Detach()
{
    HMENU menu = m_hMenu;
    m_hMenu = nullptr;
    m_owned = false;
    return menu;
}

BOOL CMenu::CreatePopupMenu()
{
    return Attach(::CreatePopupMenu());
}

BOOL CMenu::AppendMenu(UINT flags, UINT_PTR idOrPopup, const char* text)
{
    return ::AppendMenuA(m_hMenu, flags, idOrPopup, text);
}

BOOL CMenu::TrackPopupMenu(UINT flags, int x, int y, CWnd* owner, LPCRECT ignored)
{
    return ::TrackPopupMenu(m_hMenu, flags, x, y, 0, CWnd::HandleOf(owner), ignored);
}

BOOL CMenu::DestroyMenu()
{
    if (!m_hMenu) return FALSE;
    BOOL destroyed = m_owned ? ::DestroyMenu(m_hMenu) : TRUE;
    m_hMenu = nullptr;
    m_owned = false;
    return destroyed;
}
