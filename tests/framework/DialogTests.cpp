// CDialog on the program's own templates: the modal loop, its owner, the keys
// that end it, PreTranslateMessage, WM_QUIT, and DDX_Control.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "TestWindows.h"
#include "resource.h"

using fwtest::HostWindow;
using fwtest::MainWindowScope;
using fwtest::ModalWatchdog;
using fwtest::ScriptedDialog;

namespace {

TEST(ModalDialog, EndDialogEndsDoModalWithItsValueAndDestroysTheBox)
{
    HostWindow owner;
    ScriptedDialog dialog(IDD_ABOUTBOX, &owner);
    // Filled in by the step that runs inside the modal loop, because the window no longer exists
    // once DoModal has returned.
    HWND box = nullptr;
    bool wasVisible = false;
    bool wasModal = false;
    dialog.Then([&](ScriptedDialog& self) {
        box = self.m_hWnd;
        wasVisible = self.IsWindowVisible() != FALSE;
        wasModal = self.IsRunningModal();
        self.EndDialog(42);
    });
    ModalWatchdog watchdog(dialog);
    EXPECT_EQ(42, dialog.DoModal());
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_TRUE(wasVisible);
    EXPECT_TRUE(wasModal);
    EXPECT_FALSE(dialog.IsRunningModal());
    EXPECT_FALSE(::IsWindow(box));
    EXPECT_EQ(nullptr, dialog.m_hWnd);
    EXPECT_EQ(1, dialog.postNcDestroyCalls);
    // The handle is already detached when PostNcDestroy runs, so an override of it cannot use
    // m_hWnd to reach the window.
    EXPECT_EQ(nullptr, dialog.handleAtPostNcDestroy);
}

TEST(ModalDialog, EndDialogInsideOnInitDialogEndsTheBoxBeforeItRuns)
{
    HostWindow owner;
    ScriptedDialog dialog(IDD_ABOUTBOX, &owner);
    bool loopRan = false;
    // Ends the box before the modal loop starts. The value 7 must still come back from DoModal,
    // and the step queued below must not run.
    dialog.atInit = [](ScriptedDialog& self) { self.EndDialog(7); };
    dialog.Then([&](ScriptedDialog&) { loopRan = true; });
    ModalWatchdog watchdog(dialog);
    EXPECT_EQ(7, dialog.DoModal());
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_FALSE(loopRan);
    // The early end must go through the same clean-up as a normal one, or the owner would stay
    // disabled.
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_EQ(1, dialog.postNcDestroyCalls);
}

TEST(ModalDialog, OwnerIsDisabledWhileTheBoxRunsAndEnabledAfterwards)
{
    // Each value selects the parent, the main window and the owner's starting state for one case.
    enum class Owner { Parent, MainWindow, ChildOfMainWindowAsParent, None, AlreadyDisabled };
    struct Case {
        const char* what;
        Owner owner;
    };
    const Case cases[] = {
        {"the parent given", Owner::Parent},
        {"the main window when no parent is given", Owner::MainWindow},
        {"the top-level window of a child given as parent", Owner::ChildOfMainWindowAsParent},
        {"no owner at all", Owner::None},
        {"an owner that was disabled already stays so", Owner::AlreadyDisabled},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Made anew for each case, so an owner left disabled by one does not affect the next.
        HostWindow main;
        CWnd child;
        ASSERT_TRUE(
            child.CreateEx(0, fwtest::PlainClass(), "child", WS_CHILD | WS_VISIBLE, 0, 0, 50, 50, main, nullptr));
        // Only one case has a main window. In the case without an owner a main window would be
        // picked as a substitute and spoil the check.
        MainWindowScope scope(c.owner == Owner::MainWindow ? &main : nullptr);
        CWnd* parent = c.owner == Owner::Parent || c.owner == Owner::AlreadyDisabled ? &main
                       : c.owner == Owner::ChildOfMainWindowAsParent                 ? &child
                                                                                     : nullptr;
        if (c.owner == Owner::AlreadyDisabled) main.EnableWindow(FALSE);
        // For the child the expected owner is still main, since only a top-level window can own
        // another.
        HWND expectedOwner = c.owner == Owner::None ? nullptr : main.m_hWnd;

        ScriptedDialog dialog(IDD_ABOUTBOX, parent);
        // Starts as a value that matches no expected owner. Null is the right answer in the case
        // without an owner, so starting from null would hide a step that did not run.
        HWND ownerWhileRunning = reinterpret_cast<HWND>(1);
        BOOL mainEnabledWhileRunning = TRUE;
        BOOL boxEnabled = FALSE;
        dialog.Then([&](ScriptedDialog& self) {
            ownerWhileRunning = ::GetWindow(self.m_hWnd, GW_OWNER);
            mainEnabledWhileRunning = main.IsWindowEnabled();
            boxEnabled = self.IsWindowEnabled();
            self.EndDialog(IDOK);
        });
        ModalWatchdog watchdog(dialog);
        EXPECT_EQ(IDOK, dialog.DoModal());
        EXPECT_FALSE(watchdog.Fired());
        EXPECT_EQ(expectedOwner, ownerWhileRunning);
        // Only the case without an owner leaves main enabled; in the others it is disabled, by
        // DoModal or by the test beforehand.
        EXPECT_EQ(c.owner == Owner::None, mainEnabledWhileRunning != FALSE);
        EXPECT_TRUE(boxEnabled);
        // DoModal may enable again only what it disabled itself, so an owner that was disabled
        // beforehand must come back disabled.
        EXPECT_EQ(c.owner != Owner::AlreadyDisabled, main.IsWindowEnabled() != FALSE);
        if (c.owner != Owner::None && c.owner != Owner::AlreadyDisabled) {
            // Activation goes back to the owner, not to some other window.
            EXPECT_EQ(main.m_hWnd, ::GetActiveWindow());
        }
    }
}

TEST(ModalDialog, MainWindowRunModallyDoesNotDisableItself)
{
    ScriptedDialog dialog(IDD_ABOUTBOX);
    // The dialog is itself the main window and has no parent. Looking for a substitute owner would
    // find the dialog, and disabling that would shut out all input to it.
    MainWindowScope scope(&dialog);
    BOOL enabledWhileRunning = FALSE;
    dialog.Then([&](ScriptedDialog& self) {
        enabledWhileRunning = self.IsWindowEnabled();
        self.EndDialog(IDOK);
    });
    ModalWatchdog watchdog(dialog);
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_TRUE(enabledWhileRunning);
}

// Where a key typed into the box goes: the control with the focus, or the box.
HWND KeyTarget(HWND box)
{
    // GetFocus sees only windows of the calling thread and may give null or a window outside the
    // box. In both cases the key goes to the box itself.
    HWND focus = ::GetFocus();
    return focus && (focus == box || ::IsChild(box, focus)) ? focus : box;
}

void PostKey(HWND box, WPARAM key)
{
    HWND target = KeyTarget(box);
    // Bits 16 to 23 of lParam hold the scan code and the low word the repeat count. For Enter,
    // scan code 0x1C, the key goes down with 0x001C0001 and up with 0xC01C0001; the two top bits
    // mark a key that was down and is now released.
    UINT scan = ::MapVirtualKeyA(static_cast<UINT>(key), 0);
    ::PostMessageA(target, WM_KEYDOWN, key, 1 | (scan << 16));
    ::PostMessageA(target, WM_KEYUP, key, 1 | (scan << 16) | 0xC0000000u);
}

TEST(ModalDialog, EnterEscapeCloseAndTheOkButtonEndTheBox)
{
    struct Case {
        const char* what;
        std::function<void(HWND)> act;
        INT_PTR expected;
    };
    // All four actions post their message instead of sending it, so that it passes through the
    // modal loop as real input would.
    const Case cases[] = {
        {"Enter", [](HWND box) { PostKey(box, VK_RETURN); }, IDOK},
        {"Escape", [](HWND box) { PostKey(box, VK_ESCAPE); }, IDCANCEL},
        {"the close box", [](HWND box) { ::PostMessageA(box, WM_SYSCOMMAND, SC_CLOSE, 0); }, IDCANCEL},
        {"a click on OK", [](HWND box) { ::PostMessageA(::GetDlgItem(box, IDOK), BM_CLICK, 0, 0); }, IDOK},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        HostWindow owner;
        ScriptedDialog dialog(IDD_ABOUTBOX, &owner);
        // The step only posts and returns. The box ends later, when the loop gets to the message.
        dialog.Then([&](ScriptedDialog& self) { c.act(self.m_hWnd); });
        ModalWatchdog watchdog(dialog);
        EXPECT_EQ(c.expected, dialog.DoModal());
        EXPECT_FALSE(watchdog.Fired());
        EXPECT_TRUE(owner.IsWindowEnabled());
    }
}

TEST(ModalDialog, BoxDestroyedFromInsideEndsTheLoopAndEnablesTheOwner)
{
    HostWindow owner;
    ScriptedDialog dialog(IDD_ABOUTBOX, &owner);
    // Goes round EndDialog, so no result is set. The loop has to notice that its window is gone,
    // and the value DoModal returns is left unchecked.
    dialog.Then([](ScriptedDialog& self) { self.DestroyWindow(); });
    ModalWatchdog watchdog(dialog);
    dialog.DoModal();
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_EQ(1, dialog.postNcDestroyCalls);
}

TEST(ModalDialog, MissingTemplateGivesMinusOneAndLeavesTheOwnerEnabled)
{
    HostWindow owner;
    // No template has this id, so no window is created. That is why PostNcDestroy must not run,
    // and why an owner disabled for the box has to be enabled again on this path too.
    ScriptedDialog dialog(9999, &owner);
    ModalWatchdog watchdog(dialog);
    EXPECT_EQ(-1, dialog.DoModal());
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_EQ(nullptr, dialog.m_hWnd);
    EXPECT_TRUE(owner.IsWindowEnabled());
    EXPECT_EQ(0, dialog.postNcDestroyCalls);
}

// Takes WM_QUIT out of the queue again; the quit code, or -1 when none waits.
int TakeQuit()
{
    MSG msg;
    // The filter admits WM_QUIT alone, so other waiting messages stay in the queue. The tests post
    // 5 and 9, which cannot be mistaken for the -1 that means none.
    if (!::PeekMessageA(&msg, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE)) return -1;
    return static_cast<int>(msg.wParam);
}

TEST(ModalDialog, QuitEndsTheLoopAndIsPostedAgainForTheLoopOutside)
{
    HostWindow owner;
    ScriptedDialog dialog(IDD_ABOUTBOX, &owner);
    HWND box = nullptr;
    dialog.Then([&](ScriptedDialog& self) {
        box = self.m_hWnd;
        ::PostQuitMessage(5);
    });
    ModalWatchdog watchdog(dialog);
    // The quit code is not the dialog's result: DoModal gives -1, and the 5 waits in the queue for
    // the loop outside.
    EXPECT_EQ(-1, dialog.DoModal());
    EXPECT_FALSE(watchdog.Fired());
    // Also clears the queue; a WM_QUIT left in it would end the first loop of the next test.
    EXPECT_EQ(5, TakeQuit());
    EXPECT_FALSE(::IsWindow(box));
    EXPECT_TRUE(owner.IsWindowEnabled());
}

TEST(ModalDialog, QuitInANestedBoxEndsEveryModalLoop)
{
    HostWindow owner;
    ScriptedDialog outer(IDD_ABOUTBOX, &owner);
    INT_PTR innerResult = 0;
    BOOL outerEnabledAfterInner = FALSE;
    outer.Then([&](ScriptedDialog& self) {
        // Runs inside the outer loop's step, so the outer loop stands still until the inner one
        // has ended.
        ScriptedDialog inner(IDD_ABOUTBOX, &self);
        inner.Then([](ScriptedDialog&) { ::PostQuitMessage(9); });
        ModalWatchdog innerWatchdog(inner);
        innerResult = inner.DoModal();
        // The inner box must enable its owner even when it ends by WM_QUIT.
        outerEnabledAfterInner = self.IsWindowEnabled();
    });
    ModalWatchdog watchdog(outer);
    // The 9 is taken by the inner loop, which returns -1 and posts it again. The outer loop then
    // takes it and does the same, so TakeQuit still finds 9 at the end.
    EXPECT_EQ(-1, outer.DoModal());
    EXPECT_FALSE(watchdog.Fired());
    EXPECT_EQ(-1, innerResult);
    EXPECT_TRUE(outerEnabledAfterInner);
    EXPECT_EQ(9, TakeQuit());
    EXPECT_TRUE(owner.IsWindowEnabled());
}

// Both are private messages from the WM_APP range. They differ only in the list's
// PreTranslateMessage, which lets the probe pass and keeps the other from being dispatched.
constexpr UINT ProbeMessage = WM_APP + 200;
constexpr UINT SwallowedMessage = WM_APP + 201;

// Shared by the owner, the box and the list, so that a single sequence shows who saw a message
// first. The test clears it before the box runs.
std::vector<std::string> journal;

std::string Describe(const char* who, const MSG* msg, HWND list, HWND box, HWND owner)
{
    const char* target = "other";
    // The null check comes first because a thread message has no window. The owner passes null for
    // list and box, and a later check for null would call such a message one for the list.
    if (!msg->hwnd)
        target = "thread";
    else if (msg->hwnd == list)
        target = "list";
    else if (msg->hwnd == box)
        target = "box";
    else if (msg->hwnd == owner)
        target = "owner";
    return std::string(who) + (msg->message == ProbeMessage ? " probe for " : " swallowed for ") + target;
}

class TranslatingListBox : public CListBox {
    DECLARE_MESSAGE_TABLE(TranslatingListBox)

public:
    // Filled in by the test, and used only to name a message's target in the journal.
    HWND box = nullptr;
    HWND owner = nullptr;

    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (msg->message != ProbeMessage && msg->message != SwallowedMessage) return CListBox::PreTranslateMessage(msg);
        journal.push_back(Describe("list offered", msg, m_hWnd, box, owner));
        // TRUE counts as handled, so the box is not asked afterwards and OnSwallowed does not run.
        return msg->message == SwallowedMessage;
    }

private:
    // Its entry in the journal proves that the message was dispatched after all the offers.
    LRESULT OnProbe(WPARAM, LPARAM)
    {
        journal.push_back("list handles probe");
        return 0;
    }
    LRESULT OnSwallowed(WPARAM, LPARAM)
    {
        journal.push_back("list handles swallowed");
        return 0;
    }
};

// Ties both messages to the handlers above. Without these entries a dispatched message would leave
// no trace, and a swallowed one could not be told from it.
MESSAGE_MAP_BEGIN(TranslatingListBox, CListBox)
MAP_MESSAGE(ProbeMessage, Raw, OnProbe)
MAP_MESSAGE(SwallowedMessage, Raw, OnSwallowed)
MESSAGE_MAP_END()

class TranslatingDialog : public ScriptedDialog {
public:
    explicit TranslatingDialog(CWnd* owner) : ScriptedDialog(IDD_MAIN_DIALOG, owner) {}
    TranslatingListBox m_list;

    void DoDataExchange(CDataExchange* exchange) override
    {
        ScriptedDialog::DoDataExchange(exchange);
        // Binding the control makes the list's window resolve to m_list. Only then can its
        // PreTranslateMessage override be asked.
        DDX_Control(exchange, IDC_APPLET_LIST, m_list);
    }
    BOOL PreTranslateMessage(MSG* msg) override
    {
        // Only records the offer and passes the message on, so the box keeps handling its keys and
        // commands as usual.
        if (msg->message == ProbeMessage || msg->message == SwallowedMessage) {
            journal.push_back(Describe("box offered", msg, m_list.m_hWnd, m_hWnd, m_list.owner));
        }
        return ScriptedDialog::PreTranslateMessage(msg);
    }
};

class TranslatingOwner : public HostWindow {
public:
    BOOL PreTranslateMessage(MSG* msg) override
    {
        if (msg->message == ProbeMessage || msg->message == SwallowedMessage) {
            // In this test it should record only the message posted to the owner itself. An entry
            // for the list or the box would mean that offers run on past the top-level window.
            journal.push_back(Describe("owner offered", msg, nullptr, nullptr, m_hWnd));
        }
        return HostWindow::PreTranslateMessage(msg);
    }
};

TEST(ModalDialog, EveryMessageIsOfferedToItsWindowAndItsParentsUpToTheTopLevel)
{
    TranslatingOwner owner;
    TranslatingDialog dialog(&owner);
    dialog.m_list.owner = owner.m_hWnd;
    dialog.Then([&](ScriptedDialog& self) {
        // The box has no handle before it is created, so this is set in the step, ahead of the
        // first message.
        dialog.m_list.box = self.m_hWnd;
        ASSERT_NE(nullptr, dialog.m_list.m_hWnd);
        dialog.m_list.PostMessage(ProbeMessage);
        self.PostMessage(ProbeMessage);
        ::PostThreadMessageA(::GetCurrentThreadId(), ProbeMessage, 0, 0);
        dialog.m_list.PostMessage(SwallowedMessage);
        owner.PostMessage(ProbeMessage);
        // Posted last. Messages from one thread are taken in the order they were posted, so the
        // box ends only after all the earlier ones have been offered.
        self.PostMessage(WM_COMMAND, IDOK);
    });
    journal.clear();
    ModalWatchdog watchdog(dialog);
    EXPECT_EQ(IDOK, dialog.DoModal());
    EXPECT_FALSE(watchdog.Fired());
    // The first probe goes to the list, then to its parent, and is then dispatched. The box's own
    // probe and the thread's message are offered to the box only. The swallowed message stops at
    // the list, and the owner's probe does not pass through the box.
    const std::vector<std::string> expected = {
        "list offered probe for list",   "box offered probe for list",   "list handles probe",
        "box offered probe for box",     "box offered probe for thread", "list offered swallowed for list",
        "owner offered probe for owner",
    };
    EXPECT_EQ(expected, journal);
}

// Exchanges its list box only when asked, so that a test chooses the first
// exchange's direction.
class BindingDialog : public CDialog {
public:
    BindingDialog() : CDialog(IDD_MAIN_DIALOG) {}
    CListBox m_list;
    bool exchangeAtInit = false;

    void DoDataExchange(CDataExchange* exchange) override { DDX_Control(exchange, IDC_APPLET_LIST, m_list); }
    // The inherited version makes the first exchange. Skipping it leaves the list unbound after
    // Create, and the test's own UpdateData becomes the first.
    BOOL OnInitDialog() override { return exchangeAtInit ? CDialog::OnInitDialog() : TRUE; }
};

TEST(DataExchange, FirstExchangeBindsTheControlAndLaterOnesLeaveTheBinding)
{
    struct Case {
        BOOL first;
        BOOL second;
    };
    // Both directions in every order, because the binding must not depend on whether the first
    // exchange loads or saves.
    const Case cases[] = {{FALSE, FALSE}, {FALSE, TRUE}, {TRUE, FALSE}, {TRUE, TRUE}};
    HostWindow owner;
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << "first " << c.first << ", then " << c.second);
        BindingDialog dialog;
        ASSERT_TRUE(dialog.Create(IDD_MAIN_DIALOG, &owner));
        HWND list = ::GetDlgItem(dialog, IDC_APPLET_LIST);
        ASSERT_NE(nullptr, list);
        // Confirms that Create made no exchange, so the next call really is the first.
        EXPECT_EQ(nullptr, dialog.m_list.m_hWnd);

        dialog.UpdateData(c.first);
        EXPECT_EQ(list, dialog.m_list.m_hWnd);
        // Three signs of a complete binding: the handle in the object, the object in the permanent
        // map, and the framework's window procedure on the control.
        EXPECT_EQ(&dialog.m_list, CWnd::FromHandlePermanent(list));
        EXPECT_EQ(reinterpret_cast<LONG_PTR>(&CWnd::FrameworkWndProc), ::GetWindowLongPtrA(list, GWLP_WNDPROC));
        // AddString returns the new item's index: 0 here and 1 after the second exchange, so each
        // string went in once.
        EXPECT_EQ(0, dialog.m_list.AddString("first"));

        dialog.UpdateData(c.second);
        EXPECT_EQ(list, dialog.m_list.m_hWnd);
        EXPECT_EQ(&dialog.m_list, CWnd::FromHandlePermanent(list));
        // Bound twice, the list box would call itself for ever here.
        EXPECT_EQ(1, dialog.m_list.AddString("second"));
        EXPECT_EQ(2, dialog.m_list.GetCount());
        // Destroyed while the dialog object and its m_list still exist, since the window refers to
        // both.
        dialog.DestroyWindow();
    }
}

TEST(DataExchange, ControlObjectBoundElsewhereIsLeftAsItIs)
{
    HostWindow owner;
    fwtest::RawWindow other("LISTBOX", WS_CHILD | WS_VISIBLE, owner, 1);
    BindingDialog dialog;
    // Lets Create make an exchange too, so that the first one already meets an object bound to
    // another list box.
    dialog.exchangeAtInit = true;
    ASSERT_TRUE(dialog.m_list.SubclassWindow(other));
    ASSERT_TRUE(dialog.Create(IDD_MAIN_DIALOG, &owner));
    HWND list = ::GetDlgItem(dialog, IDC_APPLET_LIST);
    // Taken after the exchange in Create. The loop shows that later exchanges leave it alone, and
    // the comparison after the loop shows that Create's exchange did as well.
    LONG_PTR listProcedure = ::GetWindowLongPtrA(list, GWLP_WNDPROC);
    for (BOOL direction : {TRUE, FALSE}) {
        dialog.UpdateData(direction);
        // The object holds on to its first window, and the dialog's own list box gets neither an
        // object nor a new procedure.
        EXPECT_EQ(static_cast<HWND>(other), dialog.m_list.m_hWnd);
        EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(list));
        EXPECT_EQ(listProcedure, ::GetWindowLongPtrA(list, GWLP_WNDPROC));
    }
    EXPECT_NE(reinterpret_cast<LONG_PTR>(&CWnd::FrameworkWndProc), listProcedure);
    dialog.DestroyWindow();
}

TEST(ModelessDialog, PostNcDestroyRunsOnceAfterTheHandleIsDetached)
{
    HostWindow owner;
    ScriptedDialog dialog(IDD_ABOUTBOX, &owner);
    ASSERT_TRUE(dialog.Create(IDD_ABOUTBOX, &owner));
    HWND box = dialog.m_hWnd;
    EXPECT_EQ(owner.m_hWnd, ::GetWindow(box, GW_OWNER));
    EXPECT_TRUE(dialog.DestroyWindow());
    EXPECT_FALSE(::IsWindow(box));
    EXPECT_EQ(1, dialog.postNcDestroyCalls);
    EXPECT_EQ(nullptr, dialog.handleAtPostNcDestroy);
    // With no handle left the call returns FALSE, and PostNcDestroy does not run a second time. An
    // override that frees the object there depends on that.
    EXPECT_FALSE(dialog.DestroyWindow());
    EXPECT_EQ(1, dialog.postNcDestroyCalls);
}

}  // namespace
