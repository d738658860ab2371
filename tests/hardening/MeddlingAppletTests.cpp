// An applet that treats the window it was given as its own: during
// CPL_DBLCLK it sets that window's title and posts it WM_CLOSE. That window is
// its host's own, so Mirvane's window keeps its title and stays open, and the
// next call hands the applet a window again.
#include "HardeningFixture.h"

using namespace testing_support;

namespace {

class MeddlingApplet : public HardeningCase {};

TEST_F(MeddlingApplet, ThatRetitlesAndClosesTheWindowItWasGivenLeavesMirvanesAloneAndGetsAWindowAgain)
{
    folder.AddModule("meddler", "meddler.cpl");
    folder.AddModule("strings3", "strings3.cpl");
    DiskSnapshot disk;
    AfxGetApp()->m_pMainWnd = &dialog;
    std::vector<std::string> titles;
    bool aliveAfterTheCalls = false;
    INT_PTR result = RunModal(
        dialog,
        [&] {
            recorder = std::make_unique<TitleRecorder>(dialog.m_hWnd);
            ASSERT_TRUE(PumpUntil(
                [&] { return dialog.m_list.GetCount() == 4 && WindowTitle(dialog.m_hWnd) == "Mirvane - Ready"; },
                20000));
            size_t openedAt = recorder->titles.size();
            for (int open = 1; open <= 2; ++open) {
                Select("Fixture Meddler");
                DoubleClick();
                ASSERT_TRUE(PumpUntil(
                    [&] {
                        return ReadLog().Count("meddler.cpl", "CPL_DBLCLK hwnd 0 2600") == open &&
                               WindowTitle(dialog.m_hWnd) == "Mirvane - Ready";
                    },
                    10000))
                    << "open " << open;
            }
            // Anything the applet's close would have done here has come by now.
            PumpMessages(500);
            titles.assign(recorder->titles.begin() + static_cast<long>(openedAt), recorder->titles.end());
            aliveAfterTheCalls = dialog.m_hWnd && ::IsWindowVisible(dialog.m_hWnd);
            dialog.EndDialog(IDOK);
        },
        30000);
    EXPECT_EQ(IDOK, result) << "ended by something else than the test";
    EXPECT_TRUE(aliveAfterTheCalls);
    // Only the program's own titles: the selection's description, and each
    // open's two.
    int opening = 0;
    for (const std::string& title : titles) {
        opening += title == "Mirvane - Opening...";
        EXPECT_TRUE(title == "Mirvane - Opening..." || title == "Mirvane - Ready" ||
                    title == "Applet of meddler that meddles with its window")
            << "a title not the program's: \"" << title << "\"";
    }
    EXPECT_EQ(opening, 2);
    ASSERT_FALSE(titles.empty());
    EXPECT_EQ(titles.back(), "Mirvane - Ready");

    LogView view = ReadLog();
    // The meddler is loaded twice when it shared its host at the scan: its
    // first open moves it into a host of its own.
    for (const char* module : {"meddler.cpl", "strings3.cpl"}) {
        EXPECT_GE(view.Count(module, "attach 0 0 0"), 1) << module;
        EXPECT_EQ(view.Count(module, "attach 0 0 0"), view.Count(module, "detach 0 0 0")) << module;
        EXPECT_EQ(1, view.Count(module, "CPL_EXIT 0 0 0")) << module << ": released once";
    }
    EXPECT_EQ(1, view.Count("strings3.cpl", "attach 0 0 0")) << "never opened, never moved";
    EXPECT_TRUE(dialog.HostProcessIds().empty()) << "every host ends with the window";
    EXPECT_TRUE(disk.NothingLost());
}

}  // namespace
