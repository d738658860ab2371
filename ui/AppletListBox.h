// CAppletListBox: the list of applet names that fills the main window.
#pragma once

#include "Framework.h"

class CAppletListBox : public CListBox {
    DECLARE_MESSAGE_TABLE(CAppletListBox)

public:
    CAppletListBox();
    ~CAppletListBox() override;

    // The context menu, ours from construction to destruction.
    CMenu m_menu;
};
