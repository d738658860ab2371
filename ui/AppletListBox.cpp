#include "AppletListBox.h"

MESSAGE_MAP_BEGIN(CAppletListBox, CListBox)
MESSAGE_MAP_END()

CAppletListBox::CAppletListBox() {}

CAppletListBox::~CAppletListBox()
{
    m_menu.DestroyMenu();
}
