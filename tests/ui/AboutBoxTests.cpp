// The About box: modal over the application's main window, ended by the
// standard dialog keys and buttons.
#include <gtest/gtest.h>

#include "WindowTesting.h"
#include "ui/AboutDlg.h"

using namespace testing_support;

namespace {

// The order must match the names in ClosingName, which uses the value as an index.
enum class Closing { Enter, Escape, OkButton, CloseBox };

class AboutBox : public ::testing::TestWithParam<Closing> {
protected:
    void SetUp() override
    {
        ASSERT_TRUE(owner.CreateEx(0, "STATIC", "owner", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 100, 100, 300, 300, nullptr,
                                   nullptr));
        // The test names no owner for the box, so it has to find this window through the
        // application object.
        AfxGetApp()->m_pMainWnd = &owner;
    }
    void TearDown() override
    {
        // Cleared first, so that the application never points at a destroyed window.
        AfxGetApp()->m_pMainWnd = nullptr;
        owner.DestroyWindow();
    }
    CWnd owner;
};

TEST_P(AboutBox, RunsModallyOverTheMainWindowAndCloses)
{
    CAboutDlg about;
    // Filled in by the script while the box is open, and checked after RunModal, when the box's
    // window no longer exists.
    bool ownerDisabled = false;
    HWND ownerOfBox = nullptr;
    std::string caption;
    INT_PTR result = RunModal(about, [&] {
        ownerDisabled = !owner.IsWindowEnabled();
        ownerOfBox = ::GetWindow(about.m_hWnd, GW_OWNER);
        caption = WindowTitle(about.m_hWnd);
        // The keys are posted rather than sent, so that they pass through the modal loop, where
        // dialog keys are handled. The OK button stands in when nothing on this thread has the
        // focus.
        HWND focus = ::GetFocus();
        HWND ok = ::GetDlgItem(about.m_hWnd, IDOK);
        switch (GetParam()) {
        case Closing::Enter: ::PostMessageA(focus ? focus : ok, WM_KEYDOWN, VK_RETURN, 0); break;
        case Closing::Escape: ::PostMessageA(focus ? focus : ok, WM_KEYDOWN, VK_ESCAPE, 0); break;
        case Closing::OkButton: ::PostMessageA(ok, BM_CLICK, 0, 0); break;
        case Closing::CloseBox: ::PostMessageA(about.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0); break;
        }
    });
    // Enter presses the default button and so counts as OK; Escape and the close box both cancel.
    bool byOk = GetParam() == Closing::Enter || GetParam() == Closing::OkButton;
    EXPECT_EQ(byOk ? IDOK : IDCANCEL, result);
    EXPECT_TRUE(ownerDisabled);
    EXPECT_EQ(owner.m_hWnd, ownerOfBox);
    EXPECT_EQ("About Mirvane", caption);
    EXPECT_TRUE(owner.IsWindowEnabled()) << "the owner is enabled again";
    EXPECT_EQ(nullptr, about.m_hWnd);
}

std::string ClosingName(const ::testing::TestParamInfo<Closing>& info)
{
    // Gives test names that end in, for example, "/Escape" instead of a number.
    static const char* const names[] = {"Enter", "Escape", "OkButton", "CloseBox"};
    return names[static_cast<int>(info.param)];
}

INSTANTIATE_TEST_SUITE_P(Ways, AboutBox,
                         ::testing::Values(Closing::Enter, Closing::Escape, Closing::OkButton, Closing::CloseBox),
                         ClosingName);

}  // namespace
