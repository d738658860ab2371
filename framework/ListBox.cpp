/*
 * Gives the list box an empty message table, so lookups pass straight on to CWnd's.
 */
#include "ListBox.h"

const MessageMapEntry CListBox::messageEntries[] = {{0, 0, 0, nullptr}};
const MessageMap CListBox::messageMap = {&CWnd::messageMap, CListBox::messageEntries};
const MessageMap* CListBox::GetMessageMap() const
{
    return &CListBox::messageMap;
}
