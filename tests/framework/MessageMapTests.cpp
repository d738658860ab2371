// Dispatch through static message maps: base maps, commands by notification
// code and id, routing to the application, and reflected colour requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <string>
#include <vector>

#include "TestWindows.h"
#include "resource.h"

using fwtest::HostWindow;
using fwtest::RawWindow;

namespace {

// Messages from WM_APP upwards are reserved for applications, so no system message can collide
// with these rows, and DefWindowProc answers 0 for the unmapped one.
constexpr UINT SharedMessage = WM_APP + 1;
constexpr UINT BaseOnlyMessage = WM_APP + 2;
constexpr UINT UnmappedMessage = WM_APP + 3;

constexpr UINT IdList = 1000;
constexpr UINT IdOtherControl = 1001;
constexpr UINT IdMenuCommand = 2000;
constexpr UINT IdSharedCommand = 2001;
constexpr UINT IdBaseCommand = 2002;

// Each handler logs its own text, and the message handlers also return distinct numbers. A test
// can thus tell which handler ran and whether its result travelled back to the sender.
class BaseWindow : public CWnd {
    DECLARE_MESSAGE_TABLE(BaseWindow)

public:
    std::vector<std::string> calls;

protected:
    LRESULT OnSharedInBase(WPARAM, LPARAM) { return Record("base shared", 1); }
    LRESULT OnBaseOnly(WPARAM, LPARAM) { return Record("base only", 2); }
    void OnSharedCommandInBase() { Record("base shared command", 0); }
    void OnBaseCommand() { Record("base command", 0); }

    LRESULT Record(const char* call, LRESULT result)
    {
        calls.push_back(call);
        return result;
    }
};

// The second argument names the class whose map is searched when this one has no matching row.
MESSAGE_MAP_BEGIN(BaseWindow, CWnd)
MAP_MESSAGE(SharedMessage, Raw, OnSharedInBase)
MAP_MESSAGE(BaseOnlyMessage, Raw, OnBaseOnly)
MAP_COMMAND(IdSharedCommand, OnSharedCommandInBase)
MAP_COMMAND(IdBaseCommand, OnBaseCommand)
MESSAGE_MAP_END()

class DerivedWindow : public BaseWindow {
    DECLARE_MESSAGE_TABLE(DerivedWindow)

private:
    LRESULT OnSharedInDerived(WPARAM, LPARAM) { return Record("derived shared", 3); }
    void OnSharedCommandInDerived() { Record("derived shared command", 0); }
    void OnMenuCommand() { Record("menu command", 0); }
    void OnDblclkList() { Record("list double-click", 0); }
    void OnSelchangeList() { Record("list selection", 0); }
    void OnErrspaceList() { Record("list out of space", 0); }
};

// SharedMessage and IdSharedCommand are mapped here and in BaseWindow, so these rows must win.
// BaseOnlyMessage and IdBaseCommand are left out on purpose to force the search on into the base
// map.
MESSAGE_MAP_BEGIN(DerivedWindow, BaseWindow)
MAP_MESSAGE(SharedMessage, Raw, OnSharedInDerived)
MAP_COMMAND(IdSharedCommand, OnSharedCommandInDerived)
MAP_COMMAND(IdMenuCommand, OnMenuCommand)
MAP_CONTROL(LBN_DBLCLK, IdList, OnDblclkList)
MAP_CONTROL(LBN_SELCHANGE, IdList, OnSelchangeList)
MAP_CONTROL(LBN_ERRSPACE, IdList, OnErrspaceList)
MESSAGE_MAP_END()

template <class Window>
void CreateTopLevel(Window& window)
{
    // ASSERT_TRUE returns from the function it stands in, so it needs a void helper, and a failure
    // here does not stop the calling test.
    ASSERT_TRUE(window.CreateEx(0, fwtest::PlainClass(), "dispatch", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 60, 60, 300, 200,
                                nullptr, nullptr));
}

// Sends the same messages to a derived and a base window. SharedMessage gives 3 on the derived
// window but 1 on the base one, while BaseOnlyMessage gives 2 on both.
TEST(MessageMap, DerivedRowWinsAndMessagesOnlyTheBaseMapsReachTheBaseHandler)
{
    struct Case {
        UINT message;
        LRESULT derivedResult;
        const char* derivedCall;  // null: no handler runs
        LRESULT baseResult;
        const char* baseCall;
    };
    const Case cases[] = {
        {SharedMessage, 3, "derived shared", 1, "base shared"},
        {BaseOnlyMessage, 2, "base only", 2, "base only"},
        {UnmappedMessage, 0, nullptr, 0, nullptr},
    };
    DerivedWindow derived;
    BaseWindow base;
    CreateTopLevel(derived);
    CreateTopLevel(base);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message - WM_APP);
        derived.calls.clear();
        base.calls.clear();
        EXPECT_EQ(c.derivedResult, derived.SendMessage(c.message));
        EXPECT_EQ(c.baseResult, base.SendMessage(c.message));
        // A null name becomes an empty list, so the comparison proves both that the right handler
        // ran exactly once and, for the unmapped message, that none ran.
        EXPECT_EQ(c.derivedCall ? std::vector<std::string>{c.derivedCall} : std::vector<std::string>{}, derived.calls);
        EXPECT_EQ(c.baseCall ? std::vector<std::string>{c.baseCall} : std::vector<std::string>{}, base.calls);
    }
    // Messages no map names keep the window's default behaviour.
    derived.SetWindowText("default text");
    // Setting and reading the text works only if messages without a row still reach the default
    // window procedure.
    EXPECT_STREQ("default text", derived.GetWindowTextString());
}

TEST(MessageMap, CommandRowsMatchNotificationCodeAndIdTogether)
{
    struct Case {
        const char* what;
        WORD code;
        UINT id;
        bool fromControl;      // lParam: the control's handle, else 0 as for menus
        const char* expected;  // null: no handler runs
    };
    // Menus send code 0, accelerators send 1 and BN_CLICKED is also 0, so a command row has to
    // accept all three, yet refuse LBN_DBLCLK from a control. LBN_ERRSPACE is -2 and arrives as
    // 0xFFFE in the 16-bit code, so its row matches only if both sides are compared at the same
    // width.
    const Case cases[] = {
        {"double-click of the list", LBN_DBLCLK, IdList, true, "list double-click"},
        {"selection change of the list", LBN_SELCHANGE, IdList, true, "list selection"},
        {"negative notification code", static_cast<WORD>(LBN_ERRSPACE), IdList, true, "list out of space"},
        {"right code, other control", LBN_DBLCLK, IdOtherControl, true, nullptr},
        {"right control, other code", LBN_SETFOCUS, IdList, true, nullptr},
        {"button-click code with a notification row's id", BN_CLICKED, IdList, true, nullptr},
        {"menu command", 0, IdMenuCommand, false, "menu command"},
        {"accelerator command", 1, IdMenuCommand, false, "menu command"},
        {"button with a command's id", BN_CLICKED, IdMenuCommand, true, "menu command"},
        {"notification with a command's id", LBN_DBLCLK, IdMenuCommand, true, nullptr},
        {"menu command with a notification row's id", 0, IdList, false, nullptr},
        {"command in both maps", 0, IdSharedCommand, false, "derived shared command"},
        {"command only in the base map", 0, IdBaseCommand, false, "base command"},
        {"command in no map", 0, 2999, false, nullptr},
    };
    DerivedWindow window;
    CreateTopLevel(window);
    // One list box lends its handle to all control cases, even those with another id, because the
    // id under test comes from the low word of wParam.
    RawWindow control("LISTBOX", WS_CHILD | WS_VISIBLE, window, IdList);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        window.calls.clear();
        window.SendMessage(WM_COMMAND, MAKEWPARAM(c.id, c.code),
                           c.fromControl ? reinterpret_cast<LPARAM>(static_cast<HWND>(control)) : 0);
        EXPECT_EQ(c.expected ? std::vector<std::string>{c.expected} : std::vector<std::string>{}, window.calls);
    }
}

// Checks the rows against notifications that Windows itself produces, where the test above
// composes the WM_COMMAND messages by hand.
TEST(MessageMap, NotificationsOfARealListBoxRunTheirRows)
{
    DerivedWindow window;
    CreateTopLevel(window);
    // Without LBS_NOTIFY a list box does not tell its parent about selection changes or
    // double-clicks, and no row would run.
    RawWindow list("LISTBOX", WS_CHILD | WS_VISIBLE | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT, window, IdList);
    ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("first"));
    ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("second"));

    ::SendMessageA(list, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 3));
    ::SendMessageA(list, WM_LBUTTONUP, 0, MAKELPARAM(5, 3));
    ::SendMessageA(list, WM_LBUTTONDBLCLK, MK_LBUTTON, MAKELPARAM(5, 3));
    ::SendMessageA(list, WM_LBUTTONUP, 0, MAKELPARAM(5, 3));

    // Calling front() on an empty vector is undefined, so the test has to stop here if nothing
    // arrived. Only the double-click is counted exactly; the selection merely has to come first.
    ASSERT_FALSE(window.calls.empty());
    EXPECT_EQ("list selection", window.calls.front());
    EXPECT_EQ(1, std::count(window.calls.begin(), window.calls.end(), "list double-click"));
}

// Records what CDialog's command routing answered for each command.
class RoutingDialog : public CDialog {
public:
    RoutingDialog() : CDialog(IDD_ABOUTBOX) {}

    struct Routed {
        UINT id;
        UINT code;
        BOOL handled;
    };
    std::vector<Routed> routed;

    BOOL OnCmdMsg(UINT id, UINT code) override
    {
        // The base class decides first and its answer is returned unchanged, so recording does not
        // alter the routing under test.
        BOOL handled = CDialog::OnCmdMsg(id, code);
        routed.push_back({id, code, handled});
        return handled;
    }
};

// A dialog tries its own map and then the application's. The test sends WM_COMMAND to a modeless
// dialog and reads the recorded answers, since the message result alone would not show whether a
// command was handled.
TEST(CommandRouting, CommandsADialogLeavesReachTheApplicationsMap)
{
    HostWindow owner;
    RoutingDialog dialog;
    ASSERT_TRUE(dialog.Create(IDD_ABOUTBOX, &owner));
    HWND okButton = ::GetDlgItem(dialog, IDOK);
    ASSERT_NE(nullptr, okButton);

    struct Case {
        const char* what;
        WPARAM wParam;
        LPARAM lParam;
        BOOL handled;
    };
    // Help is accepted with code 0 or 1, but not with LBN_DBLCLK from a control, so the
    // application's command row follows the same code rule as a window's. OK comes last because it
    // hides the dialog, which is checked after the loop.
    const Case cases[] = {
        {"help from a menu, only the application has it", MAKEWPARAM(ID_HELP, 0), 0, TRUE},
        {"help from an accelerator", MAKEWPARAM(ID_HELP, 1), 0, TRUE},
        {"a control's notification with help's id", MAKEWPARAM(ID_HELP, LBN_DBLCLK), reinterpret_cast<LPARAM>(okButton),
         FALSE},
        {"a command nobody has", MAKEWPARAM(0x7777, 0), 0, FALSE},
        {"the dialog's own OK", MAKEWPARAM(IDOK, BN_CLICKED), reinterpret_cast<LPARAM>(okButton), TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        dialog.routed.clear();
        dialog.SendMessage(WM_COMMAND, c.wParam, c.lParam);
        // One message must cause exactly one routing call; the assertion also guards the indexing
        // below.
        ASSERT_EQ(1u, dialog.routed.size());
        EXPECT_EQ(LOWORD(c.wParam), dialog.routed[0].id);
        EXPECT_EQ(c.handled, dialog.routed[0].handled);
    }
    // OK was the dialog's own: a modeless box is hidden by it.
    EXPECT_FALSE(dialog.IsWindowVisible());

    // A window that is not a dialog keeps its commands to itself.
    EXPECT_FALSE(owner.OnCmdMsg(ID_HELP, 0));
    // The application accepts the same id that the plain window just refused, which shows that the
    // refusal comes from the routing and not from a missing row.
    EXPECT_TRUE(AfxGetApp()->OnCmdMsg(ID_HELP, 0));
    dialog.DestroyWindow();
}

// A list box that answers the colour requests its parent reflects to it.
class ColourListBox : public CListBox {
    DECLARE_MESSAGE_TABLE(ColourListBox)

public:
    // Null means the child has no answer, and the request then goes on to the parent.
    HBRUSH answer = nullptr;
    // Answers with Default() instead: the parent's message has no default
    // of the child's, so this must come back null.
    bool answerWithDefault = false;
    // Filled on each request, even when the answer is null, so a test can see that the child was
    // asked before the parent.
    std::vector<UINT> types;

private:
    HBRUSH CtlColor(CDC*, UINT controlType)
    {
        types.push_back(controlType);
        return answerWithDefault ? reinterpret_cast<HBRUSH>(Default()) : answer;
    }
};

MESSAGE_MAP_BEGIN(ColourListBox, CListBox)
MAP_REFLECTED(WM_CTLCOLOR, ReflectedCtlColor, CtlColor)
MESSAGE_MAP_END()

class ColourParent : public CWnd {
    DECLARE_MESSAGE_TABLE(ColourParent)

public:
    HBRUSH answer = nullptr;
    struct Call {
        HDC dc;
        CWnd* control;
        UINT type;
    };
    std::vector<Call> calls;

private:
    HBRUSH OnCtlColor(CDC* dc, CWnd* control, UINT controlType)
    {
        // Keeps the raw device context handle and the control pointer so that tests can compare
        // their identity after the handler has returned.
        calls.push_back({dc->m_hDC, control, controlType});
        return answer;
    }
};

MESSAGE_MAP_BEGIN(ColourParent, CWnd)
MAP_MESSAGE(WM_CTLCOLOR, CtlColor, OnCtlColor)
MESSAGE_MAP_END()

// Brushes the tests hand out, told apart by their handles.
struct Brushes {
    HBRUSH child = ::CreateSolidBrush(RGB(10, 20, 30));
    HBRUSH parent = ::CreateSolidBrush(RGB(40, 50, 60));
    ~Brushes()
    {
        ::DeleteObject(child);
        ::DeleteObject(parent);
    }
};

TEST(Reflection, ColourRequestIsOfferedToTheChildFirstThenToTheParent)
{
    // The first three children are bound to a ColourListBox and differ in what its handler
    // returns. BoundWithoutRow is a plain CListBox with no reflected row, and Unbound is a bare
    // window with no C++ object attached.
    enum class Child { ReflectsBrush, ReflectsNull, ReflectsDefault, BoundWithoutRow, Unbound };
    struct Case {
        const char* what;
        Child child;
        bool parentHasRow;
    };
    const Case cases[] = {
        {"child's brush wins over the parent's row", Child::ReflectsBrush, true},
        {"child's brush wins over the default", Child::ReflectsBrush, false},
        {"null from the child leaves it to the parent's row", Child::ReflectsNull, true},
        {"null from the child and no parent row gives the default", Child::ReflectsNull, false},
        {"Default() in the child's handler leaves it to the parent's row", Child::ReflectsDefault, true},
        {"bound child without a row", Child::BoundWithoutRow, true},
        {"unbound child", Child::Unbound, true},
        {"unbound child, no parent row", Child::Unbound, false},
    };
    // Declared outside the loop, so the brushes outlive the windows of each case that hand them
    // out.
    Brushes brushes;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ColourParent withRow;
        HostWindow withoutRow;
        CreateTopLevel(withRow);
        withRow.answer = brushes.parent;
        // Both parents exist in each case, but only the chosen one owns the list box. When that is
        // the host window, withRow must record nothing.
        HWND parent = c.parentHasRow ? withRow.m_hWnd : withoutRow.m_hWnd;

        RawWindow list("LISTBOX", WS_CHILD | WS_VISIBLE, parent, IdList);
        ColourListBox reflecting;
        CListBox plain;
        bool childAsked =
            c.child == Child::ReflectsBrush || c.child == Child::ReflectsNull || c.child == Child::ReflectsDefault;
        if (childAsked) {
            ASSERT_TRUE(reflecting.SubclassWindow(list));
            // ReflectsNull and ReflectsDefault both store null here; they differ only in the flag
            // set next, which makes the handler return Default() instead.
            reflecting.answer = c.child == Child::ReflectsBrush ? brushes.child : nullptr;
            reflecting.answerWithDefault = c.child == Child::ReflectsDefault;
        } else if (c.child == Child::BoundWithoutRow) {
            ASSERT_TRUE(plain.SubclassWindow(list));
        }

        HDC dc = ::GetDC(list);
        // Asking the default procedure directly bypasses the message maps and gives the system's
        // own brush for comparison, so no particular handle has to be assumed.
        LRESULT defaultBrush = ::DefWindowProcA(parent, WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc),
                                                reinterpret_cast<LPARAM>(static_cast<HWND>(list)));
        LRESULT answer = ::SendMessageA(parent, WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc),
                                        reinterpret_cast<LPARAM>(static_cast<HWND>(list)));
        ::ReleaseDC(list, dc);

        // The parent's row runs unless the child supplied a brush. For ReflectsNull with a parent
        // row, both are asked and the parent's brush is expected; without that row, the default
        // brush is.
        bool parentAsked = c.parentHasRow && c.child != Child::ReflectsBrush;
        LRESULT expected = c.child == Child::ReflectsBrush ? reinterpret_cast<LRESULT>(brushes.child)
                           : c.parentHasRow                ? reinterpret_cast<LRESULT>(brushes.parent)
                                                           : defaultBrush;
        EXPECT_EQ(expected, answer);
        EXPECT_EQ(childAsked ? std::vector<UINT>{CTLCOLOR_LISTBOX} : std::vector<UINT>{}, reflecting.types);
        ASSERT_EQ(parentAsked ? 1u : 0u, withRow.calls.size());
        if (parentAsked) {
            EXPECT_EQ(dc, withRow.calls[0].dc);
            // Two lookups of one handle must yield the same object, whether the list box is bound
            // to a C++ object or not.
            EXPECT_EQ(CWnd::FromHandle(list), withRow.calls[0].control);
            EXPECT_EQ(static_cast<HWND>(list), withRow.calls[0].control->m_hWnd);
            EXPECT_EQ(static_cast<UINT>(CTLCOLOR_LISTBOX), withRow.calls[0].type);
        }
    }
}

TEST(Reflection, ColourHandlersReceiveTheTypeOfTheControlThatAsks)
{
    struct Case {
        UINT message;
        UINT type;
    };
    // Seven Win32 messages are folded into WM_CTLCOLOR plus a type. Each is sent with the same
    // list box handle, so WM_CTLCOLOREDIT must still give CTLCOLOR_EDIT: the type comes from the
    // message, not from the class of the control.
    const Case cases[] = {
        {WM_CTLCOLORMSGBOX, CTLCOLOR_MSGBOX},   {WM_CTLCOLOREDIT, CTLCOLOR_EDIT},
        {WM_CTLCOLORLISTBOX, CTLCOLOR_LISTBOX}, {WM_CTLCOLORBTN, CTLCOLOR_BTN},
        {WM_CTLCOLORDLG, CTLCOLOR_DLG},         {WM_CTLCOLORSCROLLBAR, CTLCOLOR_SCROLLBAR},
        {WM_CTLCOLORSTATIC, CTLCOLOR_STATIC},
    };
    // Neither the child nor the parent is given a brush, so each request passes through both
    // handlers and one message checks the type in both.
    ColourParent parent;
    CreateTopLevel(parent);
    RawWindow list("LISTBOX", WS_CHILD | WS_VISIBLE, parent, IdList);
    ColourListBox child;
    ASSERT_TRUE(child.SubclassWindow(list));
    HDC dc = ::GetDC(list);
    for (const Case& c : cases) {
        SCOPED_TRACE(c.message);
        child.types.clear();
        parent.calls.clear();
        ::SendMessageA(parent, c.message, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(child.m_hWnd));
        EXPECT_EQ(std::vector<UINT>{c.type}, child.types);
        ASSERT_EQ(1u, parent.calls.size());
        EXPECT_EQ(c.type, parent.calls[0].type);
    }
    ::ReleaseDC(list, dc);
}

TEST(Reflection, PaintingListBoxAsksItsOwnHandlerForItsColours)
{
    Brushes brushes;
    ColourParent parent;
    CreateTopLevel(parent);
    parent.answer = brushes.parent;
    RawWindow list("LISTBOX", WS_CHILD | WS_VISIBLE | LBS_NOINTEGRALHEIGHT, parent, IdList);
    ColourListBox child;
    ASSERT_TRUE(child.SubclassWindow(list));
    child.AddString("painted");
    // Lets the paints left over from creation and AddString finish, so that the logs cleared below
    // hold only requests from the forced redraw.
    fwtest::PumpWaitingMessages();

    child.answer = brushes.child;
    child.types.clear();
    parent.calls.clear();
    ::RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    // RDW_UPDATENOW paints before RedrawWindow returns, so the log can be read without pumping
    // messages. The number of requests per paint is left open; only the first is examined.
    ASSERT_FALSE(child.types.empty());
    EXPECT_EQ(static_cast<UINT>(CTLCOLOR_LISTBOX), child.types[0]);
    EXPECT_TRUE(parent.calls.empty());

    child.answer = nullptr;
    ::RedrawWindow(list, nullptr, nullptr, RDW_INVALIDATE | RDW_ERASE | RDW_UPDATENOW);
    ASSERT_FALSE(parent.calls.empty());
    // The parent must receive the bound ColourListBox object itself, not some other wrapper around
    // the same handle.
    EXPECT_EQ(&child, parent.calls[0].control);
}

}  // namespace
