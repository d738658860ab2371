// An applet whose CPL_DBLCLK runs a modal window of its own for seconds, with
// a rescan falling due and the program asked to close inside that call: no
// module is freed under the running call, and all the work that waited is
// done once it returns.
#include <algorithm>

#include "HardeningFixture.h"

using namespace testing_support;

namespace {

// These two lines bracket the applet's call in the log. The tests take whatever lies between their
// positions as having happened while the call was running, so both strings must match what the
// applet writes.
const char kModalOpen[] = "CPL_DBLCLK hwnd 0 2200";
const char kModalReturned[] = "CPL_DBLCLK_END hwnd 0 2200";

// Counts the scan timer's ticks taken from the queue while the applet's call
// is running, seen from the log: the call has begun and not yet returned.
class TimerWatch {
public:
    // The log is kept by reference, so it has to outlive the watch. The hook procedure is static
    // and finds its object through the active pointer, which is why that is set before the hook
    // goes in.
    TimerWatch(HWND dialog, const ScopedAppletLog& log) : m_dialog(dialog), m_log(log)
    {
        active = this;
        // A hook on this thread's message retrieval also sees what the applet's own modal loop
        // takes from the queue, which no loop of the test's could observe. The module handle may
        // be null because the procedure belongs to this process and the hook to its own thread.
        m_hook = ::SetWindowsHookExA(WH_GETMESSAGE, &TimerWatch::Hook, nullptr, ::GetCurrentThreadId());
    }
    ~TimerWatch()
    {
        ::UnhookWindowsHookEx(m_hook);
        active = nullptr;
    }
    int ticksDuringCall = 0;

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        auto* msg = reinterpret_cast<MSG*>(lParam);
        // PM_REMOVE keeps a tick that is first peeked at and then taken from counting twice. The
        // log is read after these cheaper tests, so other messages cost no read.
        if (code == HC_ACTION && wParam == PM_REMOVE && active && msg->hwnd == active->m_dialog &&
            msg->message == WM_TIMER && msg->wParam == SCAN_TIMER_ID) {
            LogView view(active->m_log.Read());
            // A negative position means the line is absent. Begin line present and end line absent
            // places the tick inside the call; ticks of the first scan or of a later one are not
            // counted.
            if (view.First("modal.cpl", kModalOpen) >= 0 && view.First("modal.cpl", kModalReturned) < 0) {
                ++active->ticksDuringCall;
            }
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }
    // One pointer serves the whole class, so no two watches may be alive at once.
    static TimerWatch* active;
    HWND m_dialog;
    const ScopedAppletLog& m_log;
    HHOOK m_hook;
};
TimerWatch* TimerWatch::active = nullptr;

class CallInProgress : public HardeningCase {
protected:
    // The variable belongs to the whole process. It is set before the test body loads a module,
    // and TearDown removes it again so that later tests do not inherit it.
    void SetUp() override { ::SetEnvironmentVariableA(kAppletDblClkVariable, "2000"); }
    void TearDown() override
    {
        ::SetEnvironmentVariableA(kAppletDblClkVariable, nullptr);
        HardeningCase::TearDown();
    }
    // Delete the selected entry's module, then open the modal applet at once,
    // well within the 50 ms after which the Delete's rescan falls due.
    void DeleteThenOpenModal(const std::string& deleted)
    {
        Select(deleted);
        dialog.DeleteSelectedApplet();
        Select("Fixture Modal");
        // This comes back once the applet's call has returned, so a log read straight afterwards
        // already holds the end line.
        DoubleClick();
    }
    // No module loaded or freed between the start and the end of the call.
    void ExpectNothingLoadedOrFreedDuringTheCall(const LogView& view, const std::string& module = "modal.cpl")
    {
        int open = view.First(module, kModalOpen);
        int end = view.First(module, kModalReturned);
        // A failed ASSERT leaves this helper but not the test that called it. Without both
        // positions the counts below would have no meaning.
        ASSERT_GE(open, 0);
        ASSERT_GT(end, open);
        // No module is named in these counts, so a load, free or exit of any other module inside
        // the call fails the test too.
        EXPECT_EQ(0, view.CountBetween("detach", open, end));
        EXPECT_EQ(0, view.CountBetween("attach", open, end));
        EXPECT_EQ(0, view.CountBetween("CPL_EXIT", open, end));
    }
    // Everything loaded has been freed, each module's CPL_EXIT at most once.
    void ExpectEverythingReleased(const LogView& view, const std::vector<std::string>& modules)
    {
        for (const std::string& module : modules) {
            // The two counts are compared with each other and not with 1, because a rescan may
            // load a module a second time: two attaches then need two detaches.
            EXPECT_EQ(view.Count(module, "attach 0 0 0"), view.Count(module, "detach 0 0 0")) << module;
            EXPECT_FALSE(::GetModuleHandleA((SystemFolder::Path() + module).c_str())) << module;
        }
        // The table's rows may remain, but none may keep a module handle or an entry point into
        // code that has been freed.
        for (int row = 0; row < appletTable.fileCount; ++row) {
            EXPECT_FALSE(appletTable.files[row].hModule) << row;
            EXPECT_FALSE(appletTable.files[row].pfnApplet) << row;
        }
    }
};

TEST_F(CallInProgress, ARescanDueDuringTheCallRunsOnlyAfterItReturns)
{
    folder.AddModule("modal", "modal.cpl");
    folder.AddModule("single", "single.cpl");
    DiskSnapshot disk;
    StartAndScan();
    TimerWatch timer(dialog.m_hWnd, log);
    DeleteThenOpenModal("Fixture Single");

    LogView view = ReadLog();
    // Without a tick inside the call, the check that nothing was loaded or freed would pass
    // without having tested anything.
    EXPECT_GE(timer.ticksDuringCall, 1) << "the rescan fell due inside the applet's loop";
    ExpectNothingLoadedOrFreedDuringTheCall(view);
    EXPECT_LT(view.First("single.cpl", "detach 0 0 0"), view.First("modal.cpl", kModalOpen))
        << "the Delete itself came before the call";
    // The Delete renames the file by dropping its extension: single.cpl becomes single.
    EXPECT_TRUE(folder.Exists("single"));

    WaitForScan();
    view = ReadLog();
    int end = view.First("modal.cpl", kModalReturned);
    // The last detach and attach are looked at, since the first attach comes from the opening
    // scan, before the call.
    EXPECT_GT(view.Last("modal.cpl", "detach 0 0 0"), end);
    EXPECT_GT(view.Last("modal.cpl", "attach 0 0 0"), end) << "the rescan loaded it again";
    EXPECT_EQ(std::vector<std::string>{"Fixture Modal"}, Entries());
    ExpectProgramIntact(disk);
}

TEST_F(CallInProgress, DeletesChosenDuringTheCallAreAllCarriedOutOnceItReturns)
{
    folder.AddModule("modal", "modal.cpl");
    folder.AddModule("single", "single.cpl");
    folder.AddModule("strings3", "strings3.cpl");
    DiskSnapshot disk;
    StartAndScan();
    TimerWatch timer(dialog.m_hWnd, log);
    // Starts as true so that the check below fails if the scheduled action never ran.
    bool renamedDuringCall = true;
    // Scheduled before the double click, which does not return until the call is over; the action
    // therefore runs from the applet's own message loop.
    After(300, [&] {
        // The running applet's own module, and another one.
        Select("Fixture Modal");
        dialog.DeleteSelectedApplet();
        Select("Fixture Single");
        dialog.DeleteSelectedApplet();
        renamedDuringCall = !folder.Exists("modal.cpl") || !folder.Exists("single.cpl");
    });
    // A rescan falls due inside the applet's loop as well.
    After(400, [&] { dialog.SetTimer(SCAN_TIMER_ID, SCAN_DELAY_MS, nullptr); });
    Select("Fixture Modal");
    DoubleClick();
    EXPECT_FALSE(renamedDuringCall) << "nothing is renamed under a running call";
    EXPECT_GE(timer.ticksDuringCall, 1) << "the rescan fell due inside the applet's loop";
    LogView view = ReadLog();
    ExpectNothingLoadedOrFreedDuringTheCall(view);

    WaitForScan();
    view = ReadLog();
    EXPECT_TRUE(folder.Exists("modal")) << "the running applet's module, deleted after its call";
    EXPECT_TRUE(folder.Exists("single")) << "a second Delete in the same call";
    int end = view.First("modal.cpl", kModalReturned);
    EXPECT_GT(view.First("modal.cpl", "detach 0 0 0"), end) << "the running module was freed only after its call";
    EXPECT_GT(view.First("single.cpl", "detach 0 0 0"), end);
    // Exactly one detach each: the rescan after the renames did not load either module again.
    EXPECT_EQ(1, view.Count("modal.cpl", "detach 0 0 0"));
    EXPECT_EQ(1, view.Count("single.cpl", "detach 0 0 0"));
    AppletLogCheck check = CheckLog();
    ASSERT_TRUE(check.Holds("modal.cpl", {"attach 0 0 0", kModalOpen, kModalReturned, "detach 0 0 0"}));
    ASSERT_TRUE(check.Holds("single.cpl", {"attach 0 0 0", "CPL_INIT hwnd 0 0", "detach 0 0 0"}));
    EXPECT_TRUE(check.Lacks("modal.cpl", {"CPL_EXIT"}));
    EXPECT_TRUE(check.Lacks("single.cpl", {"CPL_EXIT"}));
    EXPECT_EQ((std::vector<std::string>{"Fixture Alpha", "Fixture Beta", "Fixture Gamma"}), Entries());
    ExpectProgramIntact(disk);
}

TEST_F(CallInProgress, WmCloseDuringTheCallEndsTheProgramOnceItReturns)
{
    folder.AddModule("modal", "modal.cpl");
    folder.AddModule("single", "single.cpl");
    DiskSnapshot disk;
    AfxGetApp()->m_pMainWnd = &dialog;
    INT_PTR result = RunModal(
        dialog,
        [&] {
            recorder = std::make_unique<TitleRecorder>(dialog.m_hWnd);
            // The close and the call are set up once both entries are listed and the title says
            // ready, so neither falls into the opening scan. A failed ASSERT here leaves this
            // lambda alone.
            ASSERT_TRUE(PumpUntil(
                [&] { return dialog.m_list.GetCount() == 2 && WindowTitle(dialog.m_hWnd) == "Mirvane - Ready"; },
                20000));
            HWND window = dialog.m_hWnd;
            // Posted and not sent, so that the applet's loop takes the close from the queue during
            // the call.
            After(300, [window] { ::PostMessageA(window, WM_CLOSE, 0, 0); });
            DeleteThenOpenModal("Fixture Single");
        },
        20000);
    EXPECT_EQ(IDCANCEL, result) << "the close ended the dialog, not the guard";
    EXPECT_FALSE(dialog.m_hWnd);

    LogView view = ReadLog();
    ExpectNothingLoadedOrFreedDuringTheCall(view);
    int end = view.First("modal.cpl", kModalReturned);
    EXPECT_EQ(1, view.Count("modal.cpl", "CPL_EXIT 0 0 0"));
    // The exit must wait for the call: the applet may not be told to finish while its own
    // CPL_DBLCLK is still on the stack.
    EXPECT_GT(view.First("modal.cpl", "CPL_EXIT 0 0 0"), end);
    std::vector<std::string> modal = Calls("modal.cpl");
    ASSERT_FALSE(modal.empty());
    EXPECT_EQ("detach 0 0 0", modal.back()) << "freed last, once its call and its exit were over";
    AppletLogCheck check = CheckLog();
    ASSERT_TRUE(check.Holds("single.cpl", {"attach 0 0 0", "CPL_INIT hwnd 0 0", "detach 0 0 0"}));
    EXPECT_TRUE(check.Lacks("single.cpl", {"CPL_EXIT"})) << "the deleted module gets no exit";
    EXPECT_TRUE(folder.Exists("single"));
    ExpectEverythingReleased(view, {"modal.cpl", "single.cpl"});
    EXPECT_TRUE(disk.NothingLost());
}

TEST_F(CallInProgress, DestroyedDuringTheCallReleasesOnceItReturnsAndKeepsTheChosenDelete)
{
    // Two modules of the one name: Open calls the lower row's, then the other's.
    folder.AddModule("modal", "modal.cpl");
    folder.AddModule("modal", "twin.cpl");
    folder.AddModule("single", "single.cpl");
    folder.AddModule("strings3", "strings3.cpl");
    std::vector<std::string> order = folder.SearchOrder();
    // The folder's search order decides which twin gets the lower row, so it is looked up and not
    // assumed. If modal.cpl is found before twin.cpl, modal.cpl is the one opened first and
    // twin.cpl is the one that must never be opened.
    bool modalFirst =
        std::find(order.begin(), order.end(), "modal.cpl") < std::find(order.begin(), order.end(), "twin.cpl");
    const std::string first = modalFirst ? "modal.cpl" : "twin.cpl";
    const std::string second = modalFirst ? "twin.cpl" : "modal.cpl";
    DiskSnapshot disk;
    StartAndScan();
    After(300, [&] {
        Select("Fixture Single");
        dialog.DeleteSelectedApplet();
        // A rescan due as well.
        dialog.SetTimer(SCAN_TIMER_ID, SCAN_DELAY_MS, nullptr);
    });
    // Later than the Delete at 300, which needs the window and its list, and still inside the
    // call.
    After(600, [&] { dialog.DestroyWindow(); });
    Select("Fixture Modal");
    DoubleClick();
    EXPECT_FALSE(dialog.m_hWnd);
    // Gives a rescan left pending by the close time to show itself in the log before it is read.
    PumpMessages(300);

    LogView view = ReadLog();
    ExpectNothingLoadedOrFreedDuringTheCall(view, first);
    AppletLogCheck check = CheckLog();
    ASSERT_TRUE(check.Holds(second, {"attach 0 0 0", "CPL_INIT hwnd 0 0", "CPL_EXIT 0 0 0", "detach 0 0 0"}));
    EXPECT_TRUE(check.Lacks(second, {"CPL_DBLCLK"})) << "no applet is opened over a window that is gone";
    int end = view.First(first, kModalReturned);
    // The module from single.cpl is left out because it was deleted, and is checked below for
    // having had no exit.
    for (const std::string& module : {first, second, std::string("strings3.cpl")}) {
        EXPECT_EQ(1, view.Count(module, "CPL_EXIT 0 0 0")) << module;
        EXPECT_GT(view.First(module, "CPL_EXIT 0 0 0"), end) << module;
        EXPECT_GT(view.Last(module, "detach 0 0 0"), end) << module << ": freed only once the call had returned";
        EXPECT_EQ(1, view.Count(module, "CPL_INIT hwnd 0 0")) << module << ": no rescan after the close";
    }
    EXPECT_TRUE(folder.Exists("single")) << "the Delete chosen during the call is not lost by the close";
    ASSERT_TRUE(check.Holds("single.cpl", {"attach 0 0 0", "CPL_INIT hwnd 0 0", "detach 0 0 0"}));
    EXPECT_TRUE(check.Lacks("single.cpl", {"CPL_EXIT"}));
    ExpectEverythingReleased(view, {"modal.cpl", "twin.cpl", "single.cpl", "strings3.cpl"});
    EXPECT_TRUE(disk.NothingLost());
}

}  // namespace
