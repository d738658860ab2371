// Static message maps.
//
// A class that handles messages declares DECLARE_MESSAGE_TABLE(CMyDlg) in its body
// and defines its table in its source:
//
//     MESSAGE_MAP_BEGIN(CMyDlg, CDialog)
//         MAP_MESSAGE(WM_TIMER, Timer, OnTimer)          // void OnTimer(UINT_PTR id)
//         MAP_COMMAND(ID_FILE_OPEN, OnFileOpen)          // void OnFileOpen()
//         MAP_CONTROL(LBN_DBLCLK, IDC_LIST, OnDblclkList) // void OnDblclkList()
//         MAP_REFLECTED(WM_CTLCOLOR, ReflectedCtlColor, CtlColor)
//     MESSAGE_MAP_END()
//
// Each row names a message, and for WM_COMMAND the notification code and the
// control or command id; its cracker (a function in namespace msgmap, below)
// unpacks wParam and lParam into the handler's arguments. A cracker accepts only
// a handler of its own signature, so a mismatch fails to compile. Rows are
// searched in order, then the base class's table, then its base, and so on.
#pragma once

#include "DC.h"
#include "Types.h"
#include "Win32.h"

class CCmdTarget;

struct MessageMapEntry {
    UINT message;
    UINT code;  // notification code, WM_COMMAND rows only
    UINT id;    // control or command id, WM_COMMAND rows only
    // Runs the handler; gets the message as the window received it.
    LRESULT (*invoke)(CCmdTarget* target, UINT message, WPARAM wParam, LPARAM lParam);
};

struct MessageMap {
    const MessageMap* base;
    const MessageMapEntry* entries;  // ends with a row whose invoke is null
};

// The table's rows are written inside the class's scope, where ThisClass names
// the class, so that each row can take the address of a member handler.
#define DECLARE_MESSAGE_TABLE(theClass)                     \
protected:                                                  \
    using ThisClass = theClass;                             \
    static const MessageMapEntry messageEntries[];          \
                                                            \
public:                                                     \
    static const MessageMap messageMap;                     \
    const MessageMap* GetMessageMap() const override;       \
                                                            \
private:

#define MESSAGE_MAP_BEGIN(theClass, baseClass)                                            \
    const MessageMap* theClass::GetMessageMap() const { return &theClass::messageMap; } \
    const MessageMap theClass::messageMap = {&baseClass::messageMap, theClass::messageEntries}; \
    const MessageMapEntry theClass::messageEntries[] = {

#define MESSAGE_MAP_END() {0, 0, 0, nullptr}};

#define MAP_MESSAGE(message, cracker, handler) {message, 0, 0, &::msgmap::cracker<&ThisClass::handler>},
#define MAP_COMMAND(id, handler) {WM_COMMAND, 0, static_cast<UINT>(id), &::msgmap::Command<&ThisClass::handler>},
#define MAP_CONTROL(code, id, handler) \
    {WM_COMMAND, static_cast<WORD>(code), static_cast<UINT>(id), &::msgmap::Command<&ThisClass::handler>},
#define MAP_REFLECTED(message, cracker, handler) \
    {WM_REFLECT_BASE + (message), 0, 0, &::msgmap::cracker<&ThisClass::handler>},

class CWnd;

namespace msgmap {

template <class Pmf>
struct Owner;
template <class C, class R, class... Args>
struct Owner<R (C::*)(Args...)> {
    using type = C;
};

template <auto Pmf>
auto* Self(CCmdTarget* target)
{
    return static_cast<typename Owner<decltype(Pmf)>::type*>(target);
}

// Hands a window handle to a handler as a framework object (borrowed when no
// object is bound to it).
CWnd* WindowFromHandle(HWND hwnd);

// void handler() — WM_PAINT and other messages whose parameters are unused.
template <auto Pmf>
LRESULT Plain(CCmdTarget* target, UINT, WPARAM, LPARAM)
{
    (Self<Pmf>(target)->*Pmf)();
    return 0;
}

// void handler() for WM_COMMAND rows.
template <auto Pmf>
LRESULT Command(CCmdTarget* target, UINT, WPARAM, LPARAM)
{
    (Self<Pmf>(target)->*Pmf)();
    return 0;
}

// void OnSysCommand(UINT commandId, LPARAM lParam)
template <auto Pmf>
LRESULT SysCommand(CCmdTarget* target, UINT, WPARAM wParam, LPARAM lParam)
{
    (Self<Pmf>(target)->*Pmf)(static_cast<UINT>(wParam), lParam);
    return 0;
}

// HCURSOR OnQueryDragIcon()
template <auto Pmf>
LRESULT QueryDragIcon(CCmdTarget* target, UINT, WPARAM, LPARAM)
{
    return reinterpret_cast<LRESULT>((Self<Pmf>(target)->*Pmf)());
}

// void OnSize(UINT sizeType, int cx, int cy)
template <auto Pmf>
LRESULT Size(CCmdTarget* target, UINT, WPARAM wParam, LPARAM lParam)
{
    (Self<Pmf>(target)->*Pmf)(static_cast<UINT>(wParam), static_cast<short>(LOWORD(lParam)),
                              static_cast<short>(HIWORD(lParam)));
    return 0;
}

// void OnTimer(UINT_PTR timerId)
template <auto Pmf>
LRESULT Timer(CCmdTarget* target, UINT, WPARAM wParam, LPARAM)
{
    (Self<Pmf>(target)->*Pmf)(static_cast<UINT_PTR>(wParam));
    return 0;
}

// void handler(UINT flags, CPoint point) — mouse messages, point in client coordinates
template <auto Pmf>
LRESULT Mouse(CCmdTarget* target, UINT, WPARAM wParam, LPARAM lParam)
{
    (Self<Pmf>(target)->*Pmf)(static_cast<UINT>(wParam), CPoint(lParam));
    return 0;
}

// void OnContextMenu(CWnd* window, CPoint screenPoint)
template <auto Pmf>
LRESULT ContextMenu(CCmdTarget* target, UINT, WPARAM wParam, LPARAM lParam)
{
    (Self<Pmf>(target)->*Pmf)(WindowFromHandle(reinterpret_cast<HWND>(wParam)), CPoint(lParam));
    return 0;
}

// HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT controlType), filed under
// WM_CTLCOLOR; controlType is CTLCOLOR_LISTBOX and its kin.
template <auto Pmf>
LRESULT CtlColor(CCmdTarget* target, UINT message, WPARAM wParam, LPARAM lParam)
{
    CDC dc(reinterpret_cast<HDC>(wParam));
    HBRUSH brush = (Self<Pmf>(target)->*Pmf)(&dc, WindowFromHandle(reinterpret_cast<HWND>(lParam)),
                                             message - WM_CTLCOLORMSGBOX);
    return reinterpret_cast<LRESULT>(brush);
}

// HBRUSH CtlColor(CDC* dc, UINT controlType), the colour request a parent
// reflects to the control; a null brush leaves the colouring to the parent.
template <auto Pmf>
LRESULT ReflectedCtlColor(CCmdTarget* target, UINT, WPARAM wParam, LPARAM lParam)
{
    CDC dc(reinterpret_cast<HDC>(wParam));
    HBRUSH brush = (Self<Pmf>(target)->*Pmf)(&dc, static_cast<UINT>(lParam));
    return reinterpret_cast<LRESULT>(brush);
}

// LRESULT handler(WPARAM, LPARAM) — any message, parameters as they came.
template <auto Pmf>
LRESULT Raw(CCmdTarget* target, UINT, WPARAM wParam, LPARAM lParam)
{
    return (Self<Pmf>(target)->*Pmf)(wParam, lParam);
}

}  // namespace msgmap
