// An applet that treats the window it was given as its own: during
// CPL_DBLCLK it sets that window's title and posts it WM_CLOSE. The program,
// run modal as it really runs, ends cleanly once the call has returned.
#include "HardeningFixture.h"

using namespace testing_support;

namespace {

class MeddlingApplet : public HardeningCase {};

TEST_F(MeddlingApplet, ThatRetitlesAndClosesTheWindowEndsTheProgramOnceAndCleanly)
{
    folder.AddModule("meddler", "meddler.cpl");
    folder.AddModule("strings3", "strings3.cpl");
    DiskSnapshot disk;
    AfxGetApp()->m_pMainWnd = &dialog;
    size_t openedAt = 0;
    bool aliveAfterTheCall = false;
    INT_PTR result = RunModal(
        dialog,
        [&] {
            recorder = std::make_unique<TitleRecorder>(dialog.m_hWnd);
            ASSERT_TRUE(PumpUntil(
                [&] { return dialog.m_list.GetCount() == 4 && WindowTitle(dialog.m_hWnd) == "Mirvane - Ready"; },
                20000));
            openedAt = recorder->titles.size();
            Select("Fixture Meddler");
            DoubleClick();
            // The posted close is taken by the dialog's own loop, after this.
            aliveAfterTheCall = dialog.m_hWnd && ::IsWindowVisible(dialog.m_hWnd);
        },
        20000);
    EXPECT_EQ(IDCANCEL, result) << "ended by the applet's WM_CLOSE, not by the guard";
    EXPECT_TRUE(aliveAfterTheCall);
    EXPECT_FALSE(dialog.m_hWnd);
    ASSERT_TRUE(recorder);
    EXPECT_EQ((std::vector<std::string>{"Mirvane - Opening...", "Fixture Meddler Was Here", "Mirvane - Ready"}),
              std::vector<std::string>(recorder->titles.begin() + static_cast<long>(openedAt), recorder->titles.end()));

    LogView view = ReadLog();
    EXPECT_EQ(1, view.Count("meddler.cpl", "CPL_DBLCLK hwnd 0 2600"));
    for (const char* module : {"meddler.cpl", "strings3.cpl"}) {
        EXPECT_EQ(1, view.Count(module, "attach 0 0 0")) << module;
        EXPECT_EQ(1, view.Count(module, "CPL_EXIT 0 0 0")) << module << ": released once";
        EXPECT_EQ(1, view.Count(module, "detach 0 0 0")) << module;
        EXPECT_LT(view.First(module, "CPL_EXIT 0 0 0"), view.First(module, "detach 0 0 0")) << module;
        EXPECT_FALSE(::GetModuleHandleA((SystemFolder::Path() + module).c_str())) << module;
    }
    EXPECT_GT(view.First("meddler.cpl", "CPL_EXIT 0 0 0"), view.First("meddler.cpl", "CPL_DBLCLK hwnd 0 2600"));
    for (int row = 0; row < appletTable.fileCount; ++row) EXPECT_FALSE(appletTable.files[row].hModule) << row;
    EXPECT_TRUE(disk.NothingLost());
}

// The WM_TIMERs of one timer id that the thread takes from its queue for
// one window, counted from a hook on this thread.
class TimerCounter {
public:
    TimerCounter(HWND window, UINT_PTR timerId) : m_window(window), m_timerId(timerId)
    {
        active = this;
        m_hook = ::SetWindowsHookExA(WH_GETMESSAGE, &TimerCounter::Hook, nullptr, ::GetCurrentThreadId());
    }
    ~TimerCounter()
    {
        ::UnhookWindowsHookEx(m_hook);
        active = nullptr;
    }
    TimerCounter(const TimerCounter&) = delete;
    TimerCounter& operator=(const TimerCounter&) = delete;

    int count = 0;

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam)
    {
        const MSG* message = reinterpret_cast<const MSG*>(lParam);
        if (code == HC_ACTION && wParam == PM_REMOVE && active && message->message == WM_TIMER &&
            message->hwnd == active->m_window && message->wParam == active->m_timerId) {
            ++active->count;
        }
        return ::CallNextHookEx(nullptr, code, wParam, lParam);
    }
    static TimerCounter* active;
    HWND m_window;
    UINT_PTR m_timerId;
    HHOOK m_hook;
};

TimerCounter* TimerCounter::active = nullptr;

// An applet that sets a timer of its own on the window it was given: its
// ticks go to the program's window, which must neither take them for its
// scan (rebuilding the list) nor kill the applet's timer.
TEST_F(MeddlingApplet, ATimerSetOnTheGivenWindowKeepsTickingAndRescansNothing)
{
    folder.AddModule("ticker", "ticker.cpl");
    folder.AddModule("strings3", "strings3.cpl");
    StartAndScan();
    const std::vector<std::string> entries = Entries();
    TimerCounter ticks(dialog.m_hWnd, kTickerTimerId);
    Select("ticker");
    DoubleClick();
    EXPECT_TRUE(PumpUntil([&] { return ticks.count >= 20; }, 10000))
        << "the applet's timer ticked " << ticks.count << " times";
    LogView view = ReadLog();
    EXPECT_EQ(1, view.Count("ticker.cpl", "CPL_DBLCLK hwnd 0 2800"));
    for (const char* module : {"ticker.cpl", "strings3.cpl"}) {
        EXPECT_EQ(1, view.Count(module, "CPL_INIT hwnd 0 0")) << module << ": the list was scanned again";
    }
    EXPECT_EQ(entries, Entries());
    EXPECT_EQ("Mirvane - Ready", WindowTitle(dialog.m_hWnd));
}

}  // namespace
