// The main window's frame, on the real dialog created from its template.
#include <gtest/gtest.h>

#include "WindowTesting.h"
#include "catalogue/AppletTable.h"
#include "ui/AppletViewerDlg.h"

using namespace testing_support;

namespace {

// True when a lies above b in the z-order of top-level windows.
bool IsAbove(HWND a, HWND b)
{
    // Walks down from the top of the z-order, so whichever of the two windows is met first is the
    // higher one. When neither is found among the top-level windows the answer is false.
    for (HWND hwnd = ::GetTopWindow(nullptr); hwnd; hwnd = ::GetWindow(hwnd, GW_HWNDNEXT)) {
        if (hwnd == a) return true;
        if (hwnd == b) return false;
    }
    return false;
}

// Runs each test on a modeless main window of its own: googletest builds a new fixture object, and
// so a new dialog, for each test, and no scan result or z-order change carries over through it.
class MainWindow : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Set before Create because the list box reaches the dialog's actions through
        // AfxGetMainWnd. The pointer is valid although the window does not exist yet.
        AfxGetApp()->m_pMainWnd = &dialog;
        ASSERT_TRUE(dialog.Create(IDD_MAIN_DIALOG));
    }

    void TearDown() override
    {
        // TearDown also runs when the assertion in SetUp has failed, hence the check for a window.
        // Destroying it here, with the main window pointer still set, brings PostNcDestroy and the
        // release of the applets before the fixture goes.
        if (dialog.m_hWnd) dialog.DestroyWindow();
        AfxGetApp()->m_pMainWnd = nullptr;
    }

    // The first scan runs from the window's timer about 50 ms after start.
    void WaitForFirstScan() { PumpMessages(400); }

    CAppletViewerDlg dialog;
};

TEST_F(MainWindow, StartsReadyWithTheFrameOfItsTemplate)
{
    // No message is taken from the queue between Create and these checks, so the scan timer set in
    // OnInitDialog cannot have fired: title and list are still as initialisation left them.
    EXPECT_EQ("Mirvane - Ready", WindowTitle(dialog.m_hWnd));
    DWORD style = dialog.GetStyle();
    EXPECT_TRUE(style & WS_THICKFRAME);
    EXPECT_TRUE(style & WS_SYSMENU);
    // The masked value is non-zero if either box is present, so this demands that both are absent.
    EXPECT_FALSE(style & (WS_MINIMIZEBOX | WS_MAXIMIZEBOX));
    EXPECT_TRUE(dialog.GetExStyle() & WS_EX_APPWINDOW);
    EXPECT_TRUE(dialog.m_list.m_hWnd) << "the list box is bound once the dialog is initialised";
    EXPECT_EQ(0, dialog.m_list.GetCount()) << "the list is empty until the first scan";
}

TEST_F(MainWindow, StaysTopmostAboveAnOrdinaryWindowActivatedAfterIt)
{
    WaitForFirstScan();
    EXPECT_TRUE(dialog.GetExStyle() & WS_EX_TOPMOST);

    HWND ordinary = ::CreateWindowExA(0, "STATIC", "ordinary", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 10, 10, 400, 400,
                                      nullptr, nullptr, nullptr, nullptr);
    ASSERT_TRUE(ordinary);
    ::SetForegroundWindow(ordinary);
    ::SetActiveWindow(ordinary);
    // Gives the activation and the repaints it causes time to be handled before the order is
    // looked at.
    PumpMessages(300);
    EXPECT_TRUE(dialog.GetExStyle() & WS_EX_TOPMOST);
    EXPECT_TRUE(IsAbove(dialog.m_hWnd, ordinary));
    ::DestroyWindow(ordinary);
}

TEST_F(MainWindow, RepaintPutsItBackOnTopOfOtherTopmostWindows)
{
    WaitForFirstScan();
    HWND rival = ::CreateWindowExA(WS_EX_TOPMOST, "STATIC", "rival", WS_POPUP | WS_VISIBLE, 0, 0, 200, 200, nullptr,
                                   nullptr, nullptr, nullptr);
    ASSERT_TRUE(rival);
    PumpMessages(100);
    // A precondition: unless the rival really starts on top, the last check would hold without the
    // repaint having done anything.
    ASSERT_TRUE(IsAbove(rival, dialog.m_hWnd));
    // UpdateWindow sends WM_PAINT only when something is invalid, so the whole client area is
    // invalidated first. OnPaint then moves the window to the head of the topmost ones.
    dialog.Invalidate();
    dialog.UpdateWindow();
    PumpMessages(100);
    EXPECT_TRUE(IsAbove(dialog.m_hWnd, rival));
    ::DestroyWindow(rival);
}

TEST_F(MainWindow, SystemMenuEndsWithASeparatorAndTheAboutItem)
{
    // FALSE returns the window's own copy, the one OnInitDialog appended to; TRUE would reset the
    // menu and lose the added items.
    HMENU menu = ::GetSystemMenu(dialog.m_hWnd, FALSE);
    ASSERT_TRUE(menu);
    int count = ::GetMenuItemCount(menu);
    ASSERT_GE(count, 2);
    char text[64] = "";
    MENUITEMINFOA last{};
    last.cbSize = sizeof last;
    last.fMask = MIIM_ID | MIIM_STRING | MIIM_FTYPE;
    last.dwTypeData = text;
    last.cch = sizeof text;
    // TRUE makes the second argument a position, not a command id. With MIIM_STRING the call
    // copies the text into the buffer, whose size goes in through cch.
    ASSERT_TRUE(::GetMenuItemInfoA(menu, count - 1, TRUE, &last));
    EXPECT_EQ(static_cast<UINT>(IDM_ABOUTBOX), last.wID);
    EXPECT_STREQ("&About Mirvane...", text);
    MENUITEMINFOA before{};
    before.cbSize = sizeof before;
    before.fMask = MIIM_FTYPE;
    ASSERT_TRUE(::GetMenuItemInfoA(menu, count - 2, TRUE, &before));
    EXPECT_TRUE(before.fType & MFT_SEPARATOR);
}

TEST_F(MainWindow, SetsTheProgramIconAsBigAndSmallIcon)
{
    // Checked first because the comparisons below would also hold if every handle were null.
    ASSERT_TRUE(dialog.m_hIcon);
    EXPECT_EQ(dialog.m_hIcon, dialog.GetIcon(TRUE));
    EXPECT_EQ(dialog.m_hIcon, dialog.GetIcon(FALSE));
    EXPECT_EQ(reinterpret_cast<LRESULT>(dialog.m_hIcon), dialog.SendMessage(WM_QUERYDRAGICON));
}

TEST_F(MainWindow, TooltipHoldsOneGreenToolForTheListBox)
{
    HWND tooltip = dialog.m_tooltip.m_hWnd;
    ASSERT_TRUE(tooltip);
    EXPECT_EQ(dialog.m_hWnd, ::GetWindow(tooltip, GW_OWNER));
    EXPECT_EQ(static_cast<LRESULT>(RGB(101, 252, 108)), ::SendMessageA(tooltip, TTM_GETTIPBKCOLOR, 0, 0));
    EXPECT_EQ(1, ::SendMessageA(tooltip, TTM_GETTOOLCOUNT, 0, 0));

    EXPECT_EQ("Displays the Control Panel applets", ToolText(tooltip, dialog.m_hWnd, dialog.m_list.m_hWnd));
}

TEST_F(MainWindow, ListBoxCoversTheClientAreaAfterEachSize)
{
    // Sent by hand, the message leaves the window's real size alone, so the list box can only get
    // 300 by 500 from the message's own width and height.
    dialog.SendMessage(WM_SIZE, SIZE_RESTORED, MAKELPARAM(300, 500));
    RECT list;
    ::GetWindowRect(dialog.m_list.m_hWnd, &list);
    POINT topLeft{list.left, list.top};
    ::ScreenToClient(dialog.m_hWnd, &topLeft);
    EXPECT_EQ(0, topLeft.x);
    EXPECT_EQ(0, topLeft.y);
    EXPECT_EQ(300, list.right - list.left);
    EXPECT_EQ(500, list.bottom - list.top);

    // Resizing the frame itself reaches the list box the same way.
    ::SetWindowPos(dialog.m_hWnd, nullptr, 0, 0, 250, 420, SWP_NOMOVE | SWP_NOZORDER);
    // The 250 by 420 above includes the frame and caption, so the list is compared with the client
    // area. A client rectangle starts at 0,0, which makes right and bottom its width and height.
    RECT client;
    ::GetClientRect(dialog.m_hWnd, &client);
    ::GetWindowRect(dialog.m_list.m_hWnd, &list);
    EXPECT_EQ(client.right, list.right - list.left);
    EXPECT_EQ(client.bottom, list.bottom - list.top);
}

TEST(MinimisedIcon, IsCentredWithTruncationTowardZero)
{
    struct Case {
        int width, height, cxIcon, cyIcon, x, y;
    };
    // First row: (0 - 32 + 1) / 2 is -31 / 2, which gives -15, where rounding down would give -16.
    // Second row: 69 / 2 gives 34 and 49 / 2 gives 24. Third row: 2 / 2 gives 1 and 1 / 2 gives 0.
    const Case cases[] = {
        {0, 0, 32, 32, -15, -15},
        {100, 80, 32, 32, 34, 24},
        {33, 32, 32, 32, 1, 0},
    };
    for (const Case& c : cases) {
        CPoint at = MinimisedIconPosition(c.width, c.height, c.cxIcon, c.cyIcon);
        EXPECT_EQ(c.x, at.x) << c.width << "x" << c.height;
        EXPECT_EQ(c.y, at.y) << c.width << "x" << c.height;
    }
}

TEST_F(MainWindow, SystemCommandsOfTheAboutItemOpenTheAboutBox)
{
    // OnSysCommand masks the low four bits off before comparing, so 0x0013 and 0x001F both count
    // as 0x0010.
    for (UINT command : {0x0010u, 0x0013u, 0x001Fu}) {
        bool seen = false;
        bool ownerDisabled = false;
        // Must be scheduled before the command is sent: SendMessage returns only once the About
        // box has closed, and this action, run inside the box's own loop, is what closes it.
        After(150, [&] {
            HWND about = FindThreadWindow("About Mirvane");
            seen = about != nullptr;
            ownerDisabled = !::IsWindowEnabled(dialog.m_hWnd);
            if (about) ::PostMessageA(about, WM_COMMAND, IDOK, 0);
        });
        dialog.SendMessage(WM_SYSCOMMAND, command, 0);
        EXPECT_TRUE(seen) << std::hex << command;
        EXPECT_TRUE(ownerDisabled) << std::hex << command;
        EXPECT_TRUE(::IsWindowEnabled(dialog.m_hWnd)) << std::hex << command;
    }
}

TEST_F(MainWindow, OtherSystemCommandsGetTheDefaultHandling)
{
    bool aboutSeen = false;
    After(100, [&] { aboutSeen = FindThreadWindow("About Mirvane") != nullptr; });
    // 0x0020 means nothing to the system: default handling returns at once.
    dialog.SendMessage(WM_SYSCOMMAND, 0x0020, 0);
    // Pumps for longer than the 100 ms delay, so the check above has run before its result is
    // read.
    PumpMessages(200);
    EXPECT_FALSE(aboutSeen);

    // SC_MINIMIZE is carried out by the default handling.
    dialog.SendMessage(WM_SYSCOMMAND, SC_MINIMIZE, 0);
    PumpMessages(100);
    EXPECT_TRUE(dialog.IsIconic());
}

TEST_F(MainWindow, OutOfMemoryFromTheListShowsTheErrorBox)
{
    // The first scan, whose hosts answer while messages are taken, is over.
    PumpMessages(300);
    // The title already reads this before the scan starts, so without the wait above the condition
    // could hold at once.
    ASSERT_TRUE(PumpUntil([&] { return WindowTitle(dialog.m_hWnd) == "Mirvane - Ready"; }, 20000));
    std::string text;
    After(150, [&] {
        HWND box = FindThreadWindow("Error");
        if (!box) return;
        char buffer[128] = "";
        ::GetDlgItemTextA(box, 0xFFFF, buffer, sizeof buffer);
        text = buffer;
        ::PostMessageA(box, WM_COMMAND, IDOK, 0);
    });
    // Built as the list box itself would send it: control id in the low word, notification code in
    // the high word, list handle in lParam. The call blocks until the action above has dismissed
    // the box.
    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_APPLET_LIST, LBN_ERRSPACE),
                       reinterpret_cast<LPARAM>(dialog.m_list.m_hWnd));
    EXPECT_EQ("Not enough memory", text);
    EXPECT_EQ("Mirvane - Ready", WindowTitle(dialog.m_hWnd)) << "nothing else changes";
}

// The program's own run: DoModal ends with the base dialog handling, and the
// modules of the scan are released while the window is torn down.
class ModalMainWindow : public ::testing::TestWithParam<int> {};

TEST_P(ModalMainWindow, EndsOnEnterEscapeAndTheCloseBox)
{
    CAppletViewerDlg dialog;
    AfxGetApp()->m_pMainWnd = &dialog;
    const int way = GetParam();
    int loadedDuringRun = 0;
    // The script runs inside the modal loop, and its nested pump lets the scan timer fire and the
    // hosts answer. The rows have to be counted here because PostNcDestroy releases the applets
    // before DoModal returns.
    INT_PTR result = RunModal(dialog, [&] {
        PumpMessages(300);
        for (int row = 0; row < appletTable.fileCount; ++row)
            loadedDuringRun += appletTable.files[row].state == RowState::Listed;
        HWND list = dialog.m_list.m_hWnd;
        ::SetFocus(list);
        // The messages are posted, not sent, so the modal loop handles them as real input after
        // the script has returned. The keys go to the list, which has the focus, and the dialog's
        // keyboard handling turns them into OK or Cancel.
        switch (way) {
            case 0:
                ::PostMessageA(list, WM_KEYDOWN, VK_RETURN, 0);
                break;
            case 1:
                ::PostMessageA(list, WM_KEYDOWN, VK_ESCAPE, 0);
                break;
            default:
                ::PostMessageA(dialog.m_hWnd, WM_SYSCOMMAND, SC_CLOSE, 0);
                break;
        }
    });
    AfxGetApp()->m_pMainWnd = nullptr;
    // A run that RunModal had to cut short returns -2, which matches neither value.
    EXPECT_EQ(way == 0 ? IDOK : IDCANCEL, result);
    EXPECT_EQ(nullptr, dialog.m_hWnd);
    EXPECT_GT(loadedDuringRun, 0) << "the scan loaded the prefix's own applets";
    EXPECT_TRUE(dialog.HostProcessIds().empty()) << "every host ends with the window";
}

// Gives each instance a readable suffix in place of an index. The parameter indexes the array
// directly, so each value in the instantiation below needs an entry here, and the names must be
// unique.
std::string EndingName(const ::testing::TestParamInfo<int>& info)
{
    static const char* const names[] = {"Enter", "Escape", "CloseBox"};
    return names[info.param];
}

INSTANTIATE_TEST_SUITE_P(Keys, ModalMainWindow, ::testing::Values(0, 1, 2), EndingName);

}  // namespace
