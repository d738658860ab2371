/*
 * Creates a tooltip window and registers tools with it by message. AddTool and DelTool both build
 * their record with FillToolInfo, so a tool is removed by the same window and id it was added
 * under; before Create has succeeded both do nothing.
 */
#include "ToolTipCtrl.h"

#include "CommonControls.h"

const MessageMapEntry CToolTipCtrl::messageEntries[] = {{0, 0, 0, nullptr}};
const MessageMap CToolTipCtrl::messageMap = {&CWnd::messageMap, CToolTipCtrl::messageEntries};
const MessageMap* CToolTipCtrl::GetMessageMap() const
{
    return &CToolTipCtrl::messageMap;
}

// Has to happen here, because the base destructor would only unbind the object and leave the
// window alive.
CToolTipCtrl::~CToolTipCtrl()
{
    // The tooltip is ours: it goes with its object, if its owner has not
    // taken it along already.
    if (m_hWnd) DestroyWindow();
}

BOOL CToolTipCtrl::Create(CWnd* parent, DWORD style)
{
    // The tooltip class must be registered before CreateEx can name it.
    AfxInitCommonControls(ICC_WIN95_CLASSES);
    return CreateEx(0, TOOLTIPS_CLASSA, nullptr, WS_POPUP | style, CW_USEDEFAULT, CW_USEDEFAULT, CW_USEDEFAULT,
                    CW_USEDEFAULT, HandleOf(parent), nullptr);
}

void CToolTipCtrl::FillToolInfo(TOOLINFOA& info, CWnd* window, UINT_PTR toolId)
{
    info = TOOLINFOA{};
    // The size of the first tooltip record form, which every version accepts.
    info.cbSize = TTTOOLINFOA_V2_SIZE;
    // The control tells tools apart by hwnd and uId together, so both branches must give the same
    // pair for adding and for deleting.
    if (toolId == 0) {
        info.uFlags = TTF_IDISHWND;
        info.hwnd = ::GetParent(window->m_hWnd);
        info.uId = reinterpret_cast<UINT_PTR>(window->m_hWnd);
    } else {
        info.hwnd = window->m_hWnd;
        info.uId = toolId;
    }
}

BOOL CToolTipCtrl::AddTool(CWnd* window, const char* text, LPCRECT toolRect, UINT_PTR toolId)
{
    if (!m_hWnd || !window) return FALSE;
    TOOLINFOA info;
    FillToolInfo(info, window, toolId);
    // Without a rectangle the field keeps the zeros FillToolInfo put there.
    if (toolRect) info.rect = *toolRect;
    info.hinst = nullptr;
    info.lpszText = const_cast<char*>(text);
    return static_cast<BOOL>(SendMessage(TTM_ADDTOOLA, 0, reinterpret_cast<LPARAM>(&info)));
}

void CToolTipCtrl::DelTool(CWnd* window, UINT_PTR toolId)
{
    if (!m_hWnd || !window) return;
    TOOLINFOA info;
    FillToolInfo(info, window, toolId);
    SendMessage(TTM_DELTOOLA, 0, reinterpret_cast<LPARAM>(&info));
}
