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
    // The applet's title comes from its host's process, and the hook on this
    // thread sees that message without its text under Wine: the retitle is
    // there, between the program's own two.
    std::vector<std::string> titles(recorder->titles.begin() + static_cast<long>(openedAt), recorder->titles.end());
    ASSERT_EQ(3u, titles.size());
    EXPECT_EQ("Mirvane - Opening...", titles[0]);
    EXPECT_NE("Mirvane - Opening...", titles[1]);
    EXPECT_EQ("Mirvane - Ready", titles[2]);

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
    EXPECT_TRUE(dialog.HostProcessIds().empty()) << "every host ends with the window";
    EXPECT_TRUE(disk.NothingLost());
}

}  // namespace
