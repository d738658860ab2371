// Binding windows to objects: creation, subclassing and Default, the handle
// map, and the end of a window's life.
#include <gtest/gtest.h>

#include <memory>
#include <stdexcept>
#include <thread>
#include <vector>

#include "TestWindows.h"

using fwtest::HostWindow;
using fwtest::PlainClass;
using fwtest::RawWindow;

namespace {

// Answers two list box messages itself, through the list box's own procedure.
class RecordingListBox : public CListBox {
    DECLARE_MESSAGE_TABLE(RecordingListBox)

public:
    std::vector<LRESULT> addResults;
    // Starts at a value that OnGetCount cannot produce from a working list, so a handler that
    // never ran is told apart from one that counted zero strings.
    LRESULT countWhileAdding = -1;

private:
    LRESULT OnAddString(WPARAM, LPARAM)
    {
        // A message sent from inside the handler must not change what Default
        // replays afterwards.
        countWhileAdding = SendMessage(LB_GETCOUNT);
        // The nested LB_GETCOUNT has by now gone through OnGetCount and its own Default call, so
        // the message being handled must have been put back. If Default replayed the count
        // instead, the first add would still answer 0, but nothing would be added and the second
        // add would see 100 rather than 101.
        LRESULT index = Default();
        addResults.push_back(index);
        return index;
    }
    // The extra 100 shows which path answered: two strings give 102 through this handler and 2
    // straight from the list box.
    LRESULT OnGetCount(WPARAM, LPARAM) { return Default() + 100; }
};

MESSAGE_MAP_BEGIN(RecordingListBox, CListBox)
MAP_MESSAGE(LB_ADDSTRING, Raw, OnAddString)
MAP_MESSAGE(LB_GETCOUNT, Raw, OnGetCount)
MESSAGE_MAP_END()

TEST(Subclassing, SubclassedListBoxKeepsItsBehaviourAndHandlersGetTheOriginalResultFromDefault)
{
    // Locals go in reverse order: box first, then list, then host. The control is therefore still
    // a live window when its object is destroyed, and still has its parent when RawWindow ends it.
    HostWindow host;
    RawWindow list("LISTBOX", WS_CHILD | WS_VISIBLE | LBS_NOINTEGRALHEIGHT, host, 1000);
    RecordingListBox box;
    ASSERT_TRUE(box.SubclassWindow(list));
    EXPECT_EQ(static_cast<HWND>(list), box.m_hWnd);
    EXPECT_EQ(&box, CWnd::FromHandlePermanent(list));

    EXPECT_EQ(0, box.AddString("alpha"));
    // The handler counts before it lets the list box add, so the first add sees 0 strings plus 100
    // and the second sees 1 plus 100.
    EXPECT_EQ(100, box.countWhileAdding);
    EXPECT_EQ(1, box.AddString("beta"));
    EXPECT_EQ(101, box.countWhileAdding);
    EXPECT_EQ((std::vector<LRESULT>{0, 1}), box.addResults);
    // The handler's own answer is the result; Default gave it the real count.
    EXPECT_EQ(102, box.GetCount());

    // A message the map has no row for goes straight to the list box.
    char text[16] = "";
    // Checked with ASSERT because LB_GETTEXT takes no buffer size. Four characters and the
    // terminator fit the 16 bytes of text; with another length the copy below is not attempted.
    ASSERT_EQ(4, box.GetTextLen(1));
    box.GetText(1, text);
    EXPECT_STREQ("beta", text);
}

TEST(Subclassing, UnsubclassWindowRestoresTheOriginalProcedure)
{
    HostWindow host;
    RawWindow list("LISTBOX", WS_CHILD | WS_VISIBLE, host, 1000);
    // Read before SubclassWindow, which puts the framework's procedure in this slot; afterwards
    // the value could no longer be had from the window.
    LONG_PTR original = ::GetWindowLongPtrA(list, GWLP_WNDPROC);
    RecordingListBox box;
    ASSERT_TRUE(box.SubclassWindow(list));
    EXPECT_EQ(reinterpret_cast<LONG_PTR>(&CWnd::FrameworkWndProc), ::GetWindowLongPtrA(list, GWLP_WNDPROC));

    EXPECT_EQ(static_cast<HWND>(list), box.UnsubclassWindow());
    EXPECT_EQ(original, ::GetWindowLongPtrA(list, GWLP_WNDPROC));
    EXPECT_EQ(nullptr, box.m_hWnd);
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(list));

    // Sent to the handle, not through box, so whichever procedure the window now has answers. A
    // plain count of 1 instead of 101, and no entry in addResults, show that box is out of the
    // path.
    EXPECT_EQ(0, ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("alpha")));
    EXPECT_EQ(1, ::SendMessageA(list, LB_GETCOUNT, 0, 0));
    EXPECT_TRUE(box.addResults.empty());

    // Free again: another object may take the control over.
    RecordingListBox second;
    EXPECT_TRUE(second.SubclassWindow(list));
    // The string added while no object was bound is still there: 1 from the list box plus 100 from
    // the second object's handler.
    EXPECT_EQ(101, second.GetCount());
}

TEST(Subclassing, SubclassingABoundWindowAgainIsRefusedAndLeavesTheFirstBinding)
{
    HostWindow host;
    RawWindow list("LISTBOX", WS_CHILD | WS_VISIBLE, host, 1000);
    RecordingListBox first;
    RecordingListBox second;
    ASSERT_TRUE(first.SubclassWindow(list));
    EXPECT_FALSE(second.SubclassWindow(list));
    EXPECT_EQ(nullptr, second.m_hWnd);
    EXPECT_EQ(&first, CWnd::FromHandlePermanent(list));
    // Were the framework's procedure its own default, this would never return.
    EXPECT_EQ(0, first.AddString("alpha"));
    // One real string plus 100 from first's handler: the refused attempt has neither cut first off
    // from the messages nor put a second handler in the way.
    EXPECT_EQ(101, first.GetCount());
}

TEST(Subclassing, ObjectThatGoesBeforeItsWindowLeavesTheWindowItsOriginalProcedure)
{
    HostWindow host;
    RawWindow list("LISTBOX", WS_CHILD | WS_VISIBLE, host, 1000);
    LONG_PTR original = ::GetWindowLongPtrA(list, GWLP_WNDPROC);
    {
        // The inner scope ends box while list lives on. Nothing here calls UnsubclassWindow, so
        // restoring the procedure and dropping the map entry are left to the object's destruction.
        RecordingListBox box;
        ASSERT_TRUE(box.SubclassWindow(list));
    }
    EXPECT_EQ(original, ::GetWindowLongPtrA(list, GWLP_WNDPROC));
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(list));
    EXPECT_EQ(0, ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("alpha")));
    EXPECT_EQ(1, ::SendMessageA(list, LB_GETCOUNT, 0, 0));
}

// Counts messages that reach the window class's own procedure without having
// passed through the object first.
int objectDepth = 0;
int classProcedureCalls = 0;
int callsObjectDidNotSee = 0;

LRESULT CALLBACK WatchedClassProcedure(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    ++classProcedureCalls;
    // Depth is zero when no CreationWatcher::WindowProc is on the stack, which means the message
    // came here without going through the object.
    if (objectDepth == 0) ++callsObjectDidNotSee;
    return ::DefWindowProcA(hwnd, message, wParam, lParam);
}

const char* WatchedClass()
{
    // The initialiser of a local static runs once, even with several threads calling, so the class
    // is registered on the first call only. This matters because one test calls from a thread of
    // its own.
    static const char* name = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &WatchedClassProcedure;
        windowClass.hInstance = ::GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "MirvaneFrameworkTestWatched";
        ::RegisterClassA(&windowClass);
        // The pointer is to a string literal, so it stays valid after windowClass goes out of
        // scope.
        return windowClass.lpszClassName;
    }();
    return name;
}

class CreationWatcher : public CWnd {
    DECLARE_MESSAGE_TABLE(CreationWatcher)

public:
    LRESULT WindowProc(UINT message, WPARAM wParam, LPARAM lParam) override
    {
        // A counter and not a flag, because handling one message can send another to the same
        // window. When the inner call returns, the outer one must still count as being inside the
        // object.
        ++objectDepth;
        LRESULT result = CWnd::WindowProc(message, wParam, lParam);
        --objectDepth;
        return result;
    }

    HWND handleAtNcCreate = nullptr;
    HWND handleAtCreate = nullptr;

private:
    LRESULT OnNcCreate(WPARAM, LPARAM)
    {
        // Copied while the message is being handled: the handle is already set here only if the
        // object was bound before CreateEx returned.
        handleAtNcCreate = m_hWnd;
        // Default's answer has to be passed on, since a zero result from WM_NCCREATE makes the
        // creation fail, as does -1 from WM_CREATE.
        return Default();
    }
    LRESULT OnCreate(WPARAM, LPARAM)
    {
        handleAtCreate = m_hWnd;
        return Default();
    }
};

MESSAGE_MAP_BEGIN(CreationWatcher, CWnd)
MAP_MESSAGE(WM_NCCREATE, Raw, OnNcCreate)
MAP_MESSAGE(WM_CREATE, Raw, OnCreate)
MESSAGE_MAP_END()

TEST(Binding, CreateExBindsTheObjectBeforeTheWindowsFirstMessage)
{
    struct Case {
        const char* what;
        DWORD style;
        bool child;
    };
    const Case cases[] = {
        {"top-level window", WS_OVERLAPPEDWINDOW | WS_VISIBLE, false},
        {"child window", WS_CHILD | WS_VISIBLE, true},
    };
    HostWindow host;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // The counters are globals shared by the cases and by other tests, so each case starts
        // them again.
        classProcedureCalls = callsObjectDidNotSee = 0;
        CreationWatcher watcher;
        ASSERT_TRUE(watcher.CreateEx(0, WatchedClass(), "watched", c.style, 0, 0, 100, 80,
                                     c.child ? host.m_hWnd : nullptr, nullptr));
        EXPECT_NE(nullptr, watcher.m_hWnd);
        EXPECT_EQ(watcher.m_hWnd, watcher.handleAtNcCreate);
        EXPECT_EQ(watcher.m_hWnd, watcher.handleAtCreate);
        // Keeps the next check from passing for nothing: no unseen calls would also be the result
        // if the class procedure had never been called.
        EXPECT_GT(classProcedureCalls, 0);
        EXPECT_EQ(0, callsObjectDidNotSee);
        watcher.DestroyWindow();
    }
}

TEST(Binding, FirstWindowOfAThreadIsBoundToItsObject)
{
    // The system may make windows of its own when a thread creates its first
    // one; the object must still get the window it asked for.
    bool created = false;
    std::string boundClass;
    bool boundToObject = false;
    std::thread thread([&] {
        CreationWatcher watcher;
        created =
            watcher.CreateEx(0, WatchedClass(), "first", WS_OVERLAPPEDWINDOW, 0, 0, 100, 80, nullptr, nullptr) != FALSE;
        // The class name tells the requested window from one the system made on the same thread.
        // The results go into locals and are checked after the join, when the thread's writes are
        // visible here.
        boundClass = fwtest::ClassNameOf(watcher.m_hWnd);
        boundToObject = watcher.m_hWnd && CWnd::FromHandlePermanent(watcher.m_hWnd) == &watcher &&
                        watcher.handleAtCreate == watcher.m_hWnd;
        // Must happen on this thread, because Windows lets only the thread that created a window
        // destroy it.
        watcher.DestroyWindow();
    });
    thread.join();
    EXPECT_TRUE(created);
    EXPECT_EQ(WatchedClass(), boundClass);
    EXPECT_TRUE(boundToObject);
}

const char* FrameworkClass()
{
    static const char* name = [] {
        WNDCLASSA windowClass{};
        // Windows of this class run the framework's procedure from their first message without
        // being subclassed. RawWindow makes one with no object, CreateEx makes one with an object.
        windowClass.lpfnWndProc = &CWnd::FrameworkWndProc;
        windowClass.hInstance = ::GetModuleHandleA(nullptr);
        windowClass.lpszClassName = "MirvaneFrameworkTestOwnProcedure";
        ::RegisterClassA(&windowClass);
        return windowClass.lpszClassName;
    }();
    return name;
}

TEST(Binding, MessagesForAWindowNoObjectIsBoundToGetTheDefaultProcedure)
{
    // The messages of creation reach the framework's procedure before any
    // object could be bound; they must be handled as a plain window's.
    RawWindow window(FrameworkClass(), WS_OVERLAPPEDWINDOW, nullptr);
    // Already a check of the default handling: had WM_NCCREATE been answered with zero,
    // CreateWindowExA would have returned null.
    ASSERT_NE(nullptr, static_cast<HWND>(window));
    ::SetWindowTextA(window, "unbound");
    char text[32] = "";
    // The result is the length without the terminator, 7 for "unbound". Both storing and reading
    // the text are the work of the default procedure.
    EXPECT_EQ(7, ::GetWindowTextA(window, text, sizeof text));
    EXPECT_STREQ("unbound", text);
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(window));
    EXPECT_TRUE(::DestroyWindow(window));
}

TEST(Binding, WindowOfTheFrameworksOwnClassDefaultsToDefWindowProc)
{
    // Its class procedure is the framework's: taking that as the default
    // would send every unhandled message round for ever.
    CWnd window;
    ASSERT_TRUE(
        window.CreateEx(0, FrameworkClass(), "own class", WS_OVERLAPPEDWINDOW, 0, 0, 100, 80, nullptr, nullptr));
    EXPECT_STREQ("own class", window.GetWindowTextString());
    window.SetWindowText("renamed");
    EXPECT_STREQ("renamed", window.GetWindowTextString());
    EXPECT_TRUE(window.DestroyWindow());
    EXPECT_EQ(nullptr, window.m_hWnd);
}

TEST(HandleMap, FromHandleGivesTheBoundObjectOrOneBorrowedWrapperPerHandle)
{
    HostWindow host;
    RawWindow unbound("LISTBOX", WS_CHILD | WS_VISIBLE, host, 1001);
    RecordingListBox bound;
    RawWindow boundList("LISTBOX", WS_CHILD | WS_VISIBLE, host, 1000);
    ASSERT_TRUE(bound.SubclassWindow(boundList));
    // Taken before any lookup of unbound, to be compared at the end once FromHandle and GetDlgItem
    // have wrapped it.
    LONG_PTR unboundProcedure = ::GetWindowLongPtrA(unbound, GWLP_WNDPROC);

    EXPECT_EQ(nullptr, CWnd::FromHandle(nullptr));
    EXPECT_EQ(&bound, CWnd::FromHandle(boundList));
    EXPECT_EQ(&host, CWnd::FromHandle(host));
    EXPECT_EQ(&bound, host.GetDlgItem(1000));
    EXPECT_EQ(&host, bound.GetParent());

    CWnd* borrowed = CWnd::FromHandle(unbound);
    ASSERT_NE(nullptr, borrowed);
    EXPECT_EQ(static_cast<HWND>(unbound), borrowed->m_hWnd);
    EXPECT_EQ(borrowed, CWnd::FromHandle(unbound));
    EXPECT_EQ(borrowed, host.GetDlgItem(1001));
    // The permanent lookup knows bound objects only, so it answers null although a borrowed
    // wrapper for this handle exists by now.
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(unbound));
    // Wrapping does not take the window's messages over.
    EXPECT_EQ(unboundProcedure, ::GetWindowLongPtrA(unbound, GWLP_WNDPROC));
}

TEST(HandleMap, DeleteTempMapDropsBorrowedWrappersButNeitherTheirWindowsNorBoundObjects)
{
    HostWindow host;
    RawWindow unbound("LISTBOX", WS_CHILD | WS_VISIBLE, host, 1001);
    ::SendMessageA(unbound, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>("kept"));
    CWnd* borrowed = CWnd::FromHandle(unbound);
    ASSERT_NE(nullptr, borrowed);

    // The pointer in borrowed is not used after this call. The checks below go by the window's
    // handle and ask FromHandle afresh.
    CWnd::DeleteTempMap();

    EXPECT_TRUE(::IsWindow(unbound));
    EXPECT_EQ(1, ::SendMessageA(unbound, LB_GETCOUNT, 0, 0));
    EXPECT_EQ(&host, CWnd::FromHandle(host));
    EXPECT_EQ(&host, CWnd::FromHandlePermanent(host));
    EXPECT_EQ(static_cast<HWND>(unbound), CWnd::FromHandle(unbound)->m_hWnd);

    // A window wrapped while unbound is its object's once bound.
    RecordingListBox box;
    // The FromHandle call above has just given this handle a wrapper again, so the binding is made
    // while one exists and the bound object must win over it.
    ASSERT_TRUE(box.SubclassWindow(unbound));
    EXPECT_EQ(&box, CWnd::FromHandle(unbound));
}

class ThrowingWindow : public CWnd {
    DECLARE_MESSAGE_TABLE(ThrowingWindow)

private:
    LRESULT OnThrow(WPARAM, LPARAM) { throw std::runtime_error("handler failed"); }
    LRESULT OnAnswer(WPARAM wParam, LPARAM) { return static_cast<LRESULT>(wParam) * 2; }
};

MESSAGE_MAP_BEGIN(ThrowingWindow, CWnd)
MAP_MESSAGE(WM_APP + 1, Raw, OnThrow)
MAP_MESSAGE(WM_APP + 2, Raw, OnAnswer)
MESSAGE_MAP_END()

TEST(WindowProcedure, ExceptionFromAHandlerStopsInsideTheWindowProcedure)
{
    ThrowingWindow window;
    ASSERT_TRUE(window.CreateEx(0, PlainClass(), "throwing", WS_OVERLAPPEDWINDOW, 0, 0, 100, 80, nullptr, nullptr));
    // The throw may not travel out through the system's message dispatch. It ends inside the
    // window procedure, and the sender gets 0.
    EXPECT_EQ(0, window.SendMessage(WM_APP + 1));
    // The window goes on working, and Default is for the message at hand.
    EXPECT_EQ(42, window.SendMessage(WM_APP + 2, 21));
    window.SetWindowText("still here");
    EXPECT_STREQ("still here", window.GetWindowTextString());
    window.DestroyWindow();
}

// Records how and when PostNcDestroy was called.
template <class Base>
class EndWatcher : public Base {
public:
    int postNcDestroyCalls = 0;
    // Starts as a non-null dummy, so that finding null later proves PostNcDestroy ran and saw a
    // detached handle.
    HWND handleAtPostNcDestroy = reinterpret_cast<HWND>(1);
    CWnd* boundAtPostNcDestroy = nullptr;
    // The test fills this in while the window exists; by the time of PostNcDestroy m_hWnd is null
    // and could not be used for the lookup.
    HWND destroyedHandle = nullptr;

    void PostNcDestroy() override
    {
        ++postNcDestroyCalls;
        // The this-> is needed because Base is a template parameter: the compiler does not look
        // for an unqualified m_hWnd in a dependent base.
        handleAtPostNcDestroy = this->m_hWnd;
        boundAtPostNcDestroy = CWnd::FromHandlePermanent(destroyedHandle);
    }
};

TEST(PostNcDestroy, RunsOnceAfterTheHandleIsDetached)
{
    struct Case {
        const char* what;
        bool child;
        bool subclassed;
        bool destroyWithParent;
    };
    const Case cases[] = {
        {"CreateEx'd top-level window", false, false, false},
        {"CreateEx'd child destroyed with its parent", true, false, true},
        {"subclassed control destroyed itself", true, true, false},
        {"subclassed control destroyed with its parent", true, true, true},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Held by pointer so that a case can destroy the parent in the middle of the test, while
        // watcher lives on.
        auto parent = std::make_unique<HostWindow>();
        EndWatcher<CWnd> watcher;
        std::unique_ptr<RawWindow> control;
        if (c.subclassed) {
            control = std::make_unique<RawWindow>("LISTBOX", WS_CHILD | WS_VISIBLE, parent->m_hWnd, 1000);
            ASSERT_TRUE(watcher.SubclassWindow(*control));
        } else {
            ASSERT_TRUE(watcher.CreateEx(0, PlainClass(), "ending", c.child ? WS_CHILD | WS_VISIBLE : WS_POPUP, 0, 0,
                                         50, 50, c.child ? parent->m_hWnd : nullptr, nullptr));
        }
        watcher.destroyedHandle = watcher.m_hWnd;

        // Windows destroys child windows along with their parent, so in the first branch the end
        // reaches watcher without any call on it.
        if (c.destroyWithParent)
            parent.reset();
        else
            EXPECT_TRUE(watcher.DestroyWindow());

        EXPECT_FALSE(::IsWindow(watcher.destroyedHandle));
        EXPECT_EQ(1, watcher.postNcDestroyCalls);
        EXPECT_EQ(nullptr, watcher.handleAtPostNcDestroy);
        EXPECT_EQ(nullptr, watcher.boundAtPostNcDestroy);
        EXPECT_EQ(nullptr, watcher.m_hWnd);
        // With no window left the call reports failure, and the unchanged count below shows that
        // it does not run PostNcDestroy a second time.
        EXPECT_FALSE(watcher.DestroyWindow());
        EXPECT_EQ(1, watcher.postNcDestroyCalls);
    }
}

class SelfDeletingWindow : public CWnd {
public:
    explicit SelfDeletingWindow(int& destructions) : m_destructions(destructions) {}
    ~SelfDeletingWindow() override { ++m_destructions; }
    // Nothing may touch the object after this, including the framework code that called it. Such
    // an object has to come from new, never from the stack.
    void PostNcDestroy() override { delete this; }

private:
    // The count lives outside the object, so the test can read it after the object is gone.
    int& m_destructions;
};

TEST(PostNcDestroy, ObjectMayDeleteItselfThere)
{
    int destructions = 0;
    // No delete follows: once the window exists, its destruction frees the object. The handle is
    // copied below because window dangles after DestroyWindow.
    auto* window = new SelfDeletingWindow(destructions);
    ASSERT_TRUE(window->CreateEx(0, PlainClass(), "self-deleting", WS_POPUP, 0, 0, 50, 50, nullptr, nullptr));
    HWND hwnd = window->m_hWnd;
    EXPECT_TRUE(::DestroyWindow(hwnd));
    // Exactly one destruction: 0 would mean that the object was leaked.
    EXPECT_EQ(1, destructions);
    EXPECT_EQ(nullptr, CWnd::FromHandlePermanent(hwnd));
}

}  // namespace
