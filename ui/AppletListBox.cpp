#include "AppletListBox.h"

#include <string>
#include <vector>

#include "resource.h"
#include "catalogue/DisabledApplets.h"
#include "ui/AboutDlg.h"
#include "ui/AppletViewerDlg.h"
#include "ui/ConfirmDeleteDlg.h"
#include "ui/EnableDlg.h"

MESSAGE_MAP_BEGIN(CAppletListBox, CListBox)
MAP_MESSAGE(WM_RBUTTONDOWN, Mouse, OnRButtonDown)
MAP_MESSAGE(WM_CONTEXTMENU, ContextMenu, OnContextMenu)
MAP_COMMAND(ID_APPLET_OPEN, OnAppletOpen)
MAP_COMMAND(ID_APPLET_DELETE, OnAppletDelete)
MAP_COMMAND(ID_APPLET_ENABLE, OnAppletEnable)
MAP_COMMAND(ID_APPLET_ABOUT, OnAppletAbout)
MAP_MESSAGE(WM_LBUTTONDOWN, Mouse, OnLButtonDown)
MAP_MESSAGE(WM_MOUSEMOVE, Mouse, OnMouseMove)
MAP_REFLECTED(WM_CTLCOLOR, ReflectedCtlColor, CtlColor)
MAP_MESSAGE(WM_CTLCOLOR, CtlColor, OnCtlColor)
MESSAGE_MAP_END()

namespace {

// The actions live on the main dialog, which is the application's main window
// for as long as the list box receives messages.
CAppletViewerDlg* MainDialog()
{
    return dynamic_cast<CAppletViewerDlg*>(AfxGetMainWnd());
}

// WM_CONTEXTMENU carries this point when the menu was asked for from the
// keyboard (Shift+F10 or the context-menu key) rather than with the mouse.
bool IsKeyboardPoint(CPoint point)
{
    return point.x == -1 && point.y == -1;
}

// The entry's text, or nothing for no entry.
std::string EntryText(const CListBox& list, int index)
{
    int length = index >= 0 ? list.GetTextLen(index) : LB_ERR;
    if (length < 0) return std::string();
    std::vector<char> text(static_cast<size_t>(length) + 1, '\0');
    list.GetText(index, text.data());
    return std::string(text.data());
}

}  // namespace

CAppletListBox::CAppletListBox()
{
    // Failures leave a menu without the item, or no menu at all; a right click
    // still selects and describes.
    m_menu.CreatePopupMenu();
    m_menu.AppendMenu(MF_STRING, ID_APPLET_OPEN, "Open");
    m_menu.AppendMenu(MF_STRING, ID_APPLET_DELETE, "Delete");
    // Greyed until a menu opens with something disabled left to enable.
    m_menu.AppendMenu(MF_STRING | MF_GRAYED, ID_APPLET_ENABLE, "Enable...");
    m_menu.AppendMenu(MF_SEPARATOR);
    m_menu.AppendMenu(MF_STRING, ID_APPLET_ABOUT, "About...");
}

CAppletListBox::~CAppletListBox()
{
    m_menu.DestroyMenu();
}

CPoint CAppletListBox::KeyboardMenuPoint() const
{
    CRect client;
    GetClientRect(&client);
    CPoint point(0, 0);
    int selected = GetCurSel();
    CRect item;
    if (selected >= 0 &&
        SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(selected), reinterpret_cast<LPARAM>(&item)) != LB_ERR) {
        // A selection scrolled out of view puts the menu at the nearer edge
        // of the list rather than somewhere off the window.
        point.x = item.left;
        point.y = item.bottom;
        if (point.y < client.top) point.y = client.top;
        if (point.y > client.bottom) point.y = client.bottom;
    }
    ClientToScreen(&point);
    return point;
}

void CAppletListBox::OnRButtonDown(UINT, CPoint point)
{
    BOOL outside = TRUE;
    UINT index = ItemFromPoint(point, outside);
    if (!outside) {
        // LB_SETCURSEL raises no LBN_SELCHANGE, so the description is asked
        // for here.
        SendMessage(LB_SETCURSEL, index);
        if (CAppletViewerDlg* dialog = MainDialog()) dialog->DescribeSelectedApplet();
    }
    Default();
}

void CAppletListBox::OnContextMenu(CWnd*, CPoint point)
{
    if (IsKeyboardPoint(point)) point = KeyboardMenuPoint();
    // Files come and go between menus, by a Delete, an Enable or by hand.
    m_menu.EnableMenuItem(ID_APPLET_ENABLE, MF_BYCOMMAND | (AnyDisabledModuleToEnable() ? MF_ENABLED : MF_GRAYED));
    // The chosen command acts on the entry the menu was opened on: another
    // program may move the selection while the menu is up.
    m_menuEntry = SelectedEntry();
    UINT command = static_cast<UINT>(m_menu.TrackPopupMenu(TPM_RIGHTBUTTON | TPM_RETURNCMD, point.x, point.y, this));
    if (command) SendMessage(WM_COMMAND, command, 0);
    m_menuEntry = Entry();
}

CAppletListBox::Entry CAppletListBox::SelectedEntry() const
{
    Entry entry;
    int index = GetCurSel();
    entry.known = true;
    if (index < 0) return entry;
    entry.applet = SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(index));
    entry.text = EntryText(*this, index);
    return entry;
}

void CAppletListBox::OnAppletOpen()
{
    if (CAppletViewerDlg* dialog = MainDialog()) dialog->OpenSelectedApplet();
}

void CAppletListBox::OnAppletDelete()
{
    CAppletViewerDlg* dialog = MainDialog();
    if (!dialog) return;
    // Chosen in a menu opened on another entry: the selection was moved
    // under the menu, and the user chose nothing about this one.
    if (m_menuEntry.known && !(SelectedEntry() == m_menuEntry)) return;
    // The entry the user is asked about: one selected while the box is up
    // (by another program, say) is not what the user said Yes to.
    // Entries go on coming in while the box is up, so the entry is known by
    // the applet it stands for, not by its place.
    int asked = GetCurSel();
    std::string askedText = EntryText(*this, asked);
    LRESULT askedApplet = asked >= 0 ? SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(asked)) : LB_ERR;
    CConfirmDeleteDlg confirm(this);
    INT_PTR answer = confirm.DoModal();
    // Only the user's own Yes deletes: a box ended any other way (by a
    // fault's clean-up, say) is no answer.
    if (answer != IDYES) return;
    int now = GetCurSel();
    LRESULT nowApplet = now >= 0 ? SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(now)) : LB_ERR;
    if (nowApplet != askedApplet || EntryText(*this, now) != askedText) return;
    if ((dialog = MainDialog())) dialog->DeleteSelectedApplet();
}

void CAppletListBox::OnAppletEnable()
{
    CEnableDlg enable(MainDialog());
    enable.DoModal();
}

void CAppletListBox::OnAppletAbout()
{
    CAboutDlg about;
    about.DoModal();
}

void CAppletListBox::OnLButtonDown(UINT, CPoint)
{
    Default();
}

void CAppletListBox::OnMouseMove(UINT, CPoint)
{
    Default();
}

HBRUSH CAppletListBox::CtlColor(CDC*, UINT)
{
    // No brush of our own: the parent colours the list as it would anyway.
    return nullptr;
}

HBRUSH CAppletListBox::OnCtlColor(CDC* dc, CWnd* control, UINT controlType)
{
    return CListBox::OnCtlColor(dc, control, controlType);
}
