// CToolTipCtrl: the common controls' tooltip window.
#pragma once

#include "Wnd.h"

class CToolTipCtrl : public CWnd {
    DECLARE_MESSAGE_TABLE(CToolTipCtrl)

public:
    ~CToolTipCtrl() override;

    // A tooltip window owned by parent; style adds to WS_POPUP.
    BOOL Create(CWnd* parent, DWORD style = 0);

    // A tool for window. With tool id 0 the tool is the window itself
    // (TTF_IDISHWND), filed under the window's parent, and a rectangle is
    // not used; otherwise it is the rectangle of window known by tool id, as
    // DelTool finds it again. The control keeps its own copy of text.
    BOOL AddTool(CWnd* window, const char* text, LPCRECT toolRect = nullptr, UINT_PTR toolId = 0);
    void DelTool(CWnd* window, UINT_PTR toolId = 0);
    int GetToolCount() const { return static_cast<int>(SendMessage(TTM_GETTOOLCOUNT)); }

    void Activate(BOOL activate) { SendMessage(TTM_ACTIVATE, activate); }
    void SetTipBkColor(COLORREF colour) { SendMessage(TTM_SETTIPBKCOLOR, colour); }
    void RelayEvent(MSG* msg) { SendMessage(TTM_RELAYEVENT, 0, reinterpret_cast<LPARAM>(msg)); }

private:
    static void FillToolInfo(TOOLINFOA& info, CWnd* window, UINT_PTR toolId);
};
