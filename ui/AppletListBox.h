// CAppletListBox: the list of applet names that fills the main window, with
// what the right mouse button and the context menu do to its entries.
#pragma once

#include <string>

#include "Framework.h"

class CAppletListBox : public CListBox {
    DECLARE_MESSAGE_TABLE(CAppletListBox)

public:
    // Builds the context menu; no window exists yet.
    CAppletListBox();
    ~CAppletListBox() override;

    // The context menu, ours from construction to destruction.
    CMenu m_menu;

private:
    // An entry as the user saw it: the applet it stands for and its text.
    struct Entry {
        LRESULT applet = LB_ERR;
        std::string text;
        bool known = false;
        bool operator==(const Entry& other) const { return applet == other.applet && text == other.text; }
    };
    Entry SelectedEntry() const;
    // The entry the open menu was opened on, while its command runs.
    Entry m_menuEntry;

protected:
    // Where a menu asked for from the keyboard opens, in screen coordinates:
    // below the selected entry, or at the list's top-left corner.
    CPoint KeyboardMenuPoint() const;

    void OnRButtonDown(UINT flags, CPoint point);
    void OnContextMenu(CWnd* window, CPoint point);
    void OnAppletOpen();
    void OnAppletDelete();
    void OnAppletEnable();
    void OnAppletAbout();
    void OnLButtonDown(UINT flags, CPoint point);
    void OnMouseMove(UINT flags, CPoint point);
    HBRUSH CtlColor(CDC* dc, UINT controlType);
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT controlType);
};
