// CListBox: the standard list box control.
#pragma once

#include "Wnd.h"

class CListBox : public CWnd {
    DECLARE_MESSAGE_TABLE(CListBox)

public:
    int GetCount() const { return static_cast<int>(SendMessage(LB_GETCOUNT)); }
    int GetCurSel() const { return static_cast<int>(SendMessage(LB_GETCURSEL)); }
    int SetCurSel(int index) { return static_cast<int>(SendMessage(LB_SETCURSEL, static_cast<WPARAM>(index))); }
    int GetTextLen(int index) const { return static_cast<int>(SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index))); }
    // LB_GETTEXT: the caller's buffer must hold GetTextLen + 1 bytes.
    int GetText(int index, char* buffer) const
    {
        return static_cast<int>(SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer)));
    }
    int AddString(const char* text) { return static_cast<int>(SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(text))); }
    void ResetContent() { SendMessage(LB_RESETCONTENT); }

    // LB_ITEMFROMPOINT: the entry nearest to a point in client coordinates;
    // outside is TRUE when the point lies on no entry.
    UINT ItemFromPoint(CPoint point, BOOL& outside) const
    {
        LRESULT packed = SendMessage(LB_ITEMFROMPOINT, 0, MAKELPARAM(point.x, point.y));
        outside = HIWORD(packed) != 0;
        return LOWORD(packed);
    }
};
