// Open, describe, delete and release, on the real dialog over real modules.
#include "CatalogueFixture.h"

using namespace testing_support;

namespace {

class Actions : public CatalogueCase {
protected:
    const AppletRecord& Slot(int row, int slot) const { return appletTable.files[row].applets[slot]; }
    int RowOf(const std::string& fileName) const
    {
        for (int row = 0; row < appletTable.fileCount; ++row)
            if (fileName == appletTable.files[row].fileName) return row;
        return -1;
    }
    void DoubleClick() { OpenAndWait(); }
    void SelectionChanged()
    {
        dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_APPLET_LIST, LBN_SELCHANGE),
                           reinterpret_cast<LPARAM>(dialog.m_list.m_hWnd));
    }
    std::vector<std::string> DblClicks(const std::string& module) const
    {
        std::vector<std::string> calls;
        for (const std::string& call : Calls(module))
            if (call.rfind("CPL_DBLCLK ", 0) == 0) calls.push_back(call);
        return calls;
    }
    std::vector<std::string> TitlesSince(size_t from) const
    {
        return std::vector<std::string>(recorder->titles.begin() + static_cast<long>(from), recorder->titles.end());
    }
};

// Two modules whose applet 0 is named "Fixture Alpha": each entry is its own
// applet, described, opened and deleted alone.
class OneNameInTwoModules : public Actions, public ::testing::WithParamInterface<int> {};

TEST_P(OneNameInTwoModules, EachEntryActsOnItsOwnApplet)
{
    {
        const int chosen = GetParam();
        folder.AddModule("strings3", "a-strings3.cpl");
        folder.AddModule("dupacross", "b-dupacross.cpl");
        StartAndScan();
        std::vector<std::string> entries = Entries();
        std::vector<int> alphas;
        for (int i = 0; i < static_cast<int>(entries.size()); ++i)
            if (entries[static_cast<size_t>(i)] == "Fixture Alpha") alphas.push_back(i);
        ASSERT_EQ(2u, alphas.size());
        const std::string files[2] = {appletTable.files[0].fileName, appletTable.files[1].fileName};
        const std::string info[2] = {appletTable.files[0].applets[0].info, appletTable.files[1].applets[0].info};
        ASSERT_NE(info[0], info[1]);

        dialog.m_list.SetCurSel(alphas[static_cast<size_t>(chosen)]);
        SelectionChanged();
        EXPECT_EQ(info[chosen], WindowTitle(dialog.m_hWnd)) << chosen;
        EXPECT_EQ(info[chosen], TooltipText()) << chosen;
        EXPECT_NE(dialog.m_hIcon, dialog.GetIcon(FALSE)) << "the applet's icon, made from its image";

        size_t before = log.Read().size();
        DoubleClick();
        std::vector<AppletLogLine> lines = log.Read();
        std::vector<std::string> opened;
        for (size_t i = before; i < lines.size(); ++i)
            if (lines[i].event == "CPL_DBLCLK") opened.push_back(lines[i].module);
        EXPECT_EQ((std::vector<std::string>{files[chosen]}), opened) << "that module's applet alone";

        dialog.DeleteSelectedApplet();
        WaitForScan();
        const std::string& deleted = files[chosen];
        const std::string& kept = files[1 - chosen];
        EXPECT_FALSE(folder.Exists(deleted)) << chosen;
        EXPECT_TRUE(folder.Exists(deleted.substr(0, deleted.size() - 4))) << chosen;
        EXPECT_TRUE(folder.Exists(kept)) << "the module the user did not choose stays";
        entries = Entries();
        EXPECT_EQ(1, std::count(entries.begin(), entries.end(), "Fixture Alpha")) << "the other module's applet stays";
    }
}

INSTANTIATE_TEST_SUITE_P(FirstOrSecond, OneNameInTwoModules, ::testing::Values(0, 1));

// Open of one entry: CPL_DBLCLK for that entry's applet alone, with the
// lData its own inquiry gave, exactly as the module handed it over. The values
// are the fixtures' own, so a row that kept less than an LPARAM fails on ldata
// (above 32 bits on x86_64), one that kept a dynamic applet's CPLINFO value
// instead of its NEWCPLINFO one on dyna (whose CPLINFO holds the negated
// value), and one that kept one lData per file on every first applet.
struct OpenCase {
    const char* label;
    const char* module;
    const char* entry;
    int nth;  // which of the entries of that text
    std::vector<std::string> dblClicks;
};

// GoogleTest finds this through the argument's namespace and prints the label instead of the raw
// bytes of the struct.
void PrintTo(const OpenCase& c, std::ostream* out)
{
    *out << c.label;
}

std::vector<OpenCase> OpenCases()
{
    const std::string ldata = std::to_string(kFixtureLdataLast);
    return {
        {"FirstOfThree", "ldata", "Fixture lData 0", 0, {"CPL_DBLCLK hwnd 0 1800"}},
        {"SecondOfThree", "ldata", "Fixture lData 1", 0, {"CPL_DBLCLK hwnd 1 1801"}},
        {"LastOfThree", "ldata", "Fixture lData 2", 0, {"CPL_DBLCLK hwnd 2 " + ldata}},
        {"FirstOfOneNameInTwoSlots", "dupwithin", "Fixture Twin", 0, {"CPL_DBLCLK hwnd 1 1601"}},
        {"SecondOfOneNameInTwoSlots", "dupwithin", "Fixture Twin", 1, {"CPL_DBLCLK hwnd 4 1604"}},
        {"DynamicNarrow", "dyna", "Fixture Narrow 0", 0, {"CPL_DBLCLK hwnd 0 3000"}},
        {"DynamicWide", "dynw", "Fixture Wide 1", 0, {"CPL_DBLCLK hwnd 1 3101"}},
        {"PastTheRowsSlots", "many60", "Fixture Many 07", 0, {"CPL_DBLCLK hwnd 7 1907"}},
    };
}

class OpenOfOneEntry : public Actions, public ::testing::WithParamInterface<OpenCase> {};

TEST_P(OpenOfOneEntry, SendsDblClkToThatAppletAloneWithItsOwnLData)
{
    const OpenCase& c = GetParam();
    const std::string fileName = std::string(c.module) + ".cpl";
    folder.AddModule(c.module, fileName);
    StartAndScan();
    std::vector<std::string> entries = Entries();
    int index = -1;
    for (int i = 0, seen = 0; i < static_cast<int>(entries.size()) && index < 0; ++i) {
        if (entries[static_cast<size_t>(i)] == c.entry && seen++ == c.nth) index = i;
    }
    ASSERT_GE(index, 0) << c.entry;
    dialog.m_list.SetCurSel(index);
    size_t from = recorder->titles.size();
    DoubleClick();
    EXPECT_EQ((std::vector<std::string>{"Mirvane - Opening...", "Mirvane - Ready"}), TitlesSince(from));
    EXPECT_EQ(c.dblClicks, DblClicks(fileName));
}

INSTANTIATE_TEST_SUITE_P(Entries, OpenOfOneEntry, ::testing::ValuesIn(OpenCases()),
                         [](const ::testing::TestParamInfo<OpenCase>& info) { return std::string(info.param.label); });

TEST_F(Actions, WithoutASelectionNothingHappensButTheTitle)
{
    folder.AddModule("single", "single.cpl");
    StartAndScan();
    ASSERT_EQ(-1, dialog.m_list.GetCurSel());
    HICON smallIcon = dialog.GetIcon(FALSE);
    std::string tooltip = TooltipText();
    // A different title is planted before each call, since the finished scan may already have left
    // the Ready title and the check would then prove nothing.
    dialog.SetWindowText("something else");
    dialog.OpenSelectedApplet();
    EXPECT_EQ("Mirvane - Ready", WindowTitle(dialog.m_hWnd));
    dialog.SetWindowText("something else");
    dialog.DescribeSelectedApplet();
    EXPECT_EQ("Mirvane - Ready", WindowTitle(dialog.m_hWnd));
    dialog.SetWindowText("something else");
    dialog.DeleteSelectedApplet();
    EXPECT_EQ("Mirvane - Ready", WindowTitle(dialog.m_hWnd));
    // A timer fires only while messages are pumped, and a rescan records titles, so an unchanged
    // count after pumping shows that none ran.
    size_t titles = recorder->titles.size();
    PumpMessages(300);
    EXPECT_EQ(titles, recorder->titles.size()) << "no rescan was armed";
    EXPECT_TRUE(folder.Exists("single.cpl"));
    AppletLogCheck check = CheckLog();
    // The scan calls are asserted first, so the missing CPL_DBLCLK is judged on a log that does
    // record this module.
    ASSERT_TRUE(check.Holds("single.cpl", ScanCalls(1)));
    EXPECT_TRUE(check.Lacks("single.cpl", {"CPL_DBLCLK"}));
    EXPECT_EQ(smallIcon, dialog.GetIcon(FALSE));
    EXPECT_EQ(tooltip, TooltipText());
    EXPECT_EQ(dialog.m_hIcon, dialog.GetIcon(TRUE));
}

TEST_F(Actions, DescribeShowsTheDescriptionTooltipAndIcon)
{
    folder.AddModule("strings3", "a.cpl");
    folder.AddModule("noicon", "b.cpl");
    folder.AddModule("dynunfilled", "c.cpl");
    StartAndScan();
    EXPECT_EQ("Displays the Control Panel applets", TooltipText());

    Select("Fixture Beta");
    SelectionChanged();
    const AppletRecord& beta = Slot(RowOf("a.cpl"), 1);
    EXPECT_EQ("Beta applet of strings3", WindowTitle(dialog.m_hWnd)) << "the description alone, no prefix";
    EXPECT_EQ("Beta applet of strings3", TooltipText());
    EXPECT_FALSE(beta.icon.empty());
    HICON betaIcon = dialog.GetIcon(FALSE);
    EXPECT_NE(dialog.m_hIcon, betaIcon);

    Select("Fixture No Icon");
    SelectionChanged();
    EXPECT_EQ("Applet of noicon without an icon", TooltipText());
    EXPECT_EQ(betaIcon, dialog.GetIcon(FALSE)) << "an applet without an icon keeps the last one";

    Select("c");
    SelectionChanged();
    EXPECT_EQ("Mirvane - No Info Available", WindowTitle(dialog.m_hWnd));
    EXPECT_EQ("No Info Available", TooltipText());

    for (int i = 0; i < 20; ++i) {
        dialog.m_list.SetCurSel(i % dialog.m_list.GetCount());
        SelectionChanged();
    }
    EXPECT_EQ(1, ::SendMessageA(dialog.m_tooltip.m_hWnd, TTM_GETTOOLCOUNT, 0, 0));
    EXPECT_EQ(dialog.m_hIcon, dialog.GetIcon(TRUE)) << "the big icon stays the program's";

    dialog.SetTimer(SCAN_TIMER_ID, SCAN_DELAY_MS, nullptr);
    HICON before = dialog.GetIcon(FALSE);
    WaitForScan();
    EXPECT_EQ(before, dialog.GetIcon(FALSE)) << "a rescan leaves the small icon";
}

// The colour of the icon's middle pixel, 0x00RRGGBB, and its size; false for
// an icon without a colour image.
bool ReadIcon(HICON icon, SIZE* size, COLORREF* middle)
{
    ICONINFO info{};
    if (!::GetIconInfo(icon, &info)) return false;
    BITMAP colour{};
    bool read = info.hbmColor && ::GetObjectA(info.hbmColor, sizeof colour, &colour);
    if (read) {
        *size = SIZE{colour.bmWidth, colour.bmHeight};
        std::vector<BYTE> pixels(static_cast<size_t>(colour.bmWidth) * colour.bmHeight * 4);
        BITMAPINFO format{};
        format.bmiHeader = {sizeof format.bmiHeader, colour.bmWidth, -colour.bmHeight, 1, 32, BI_RGB, 0, 0, 0, 0, 0};
        HDC dc = ::GetDC(nullptr);
        read = ::GetDIBits(dc, info.hbmColor, 0, static_cast<UINT>(colour.bmHeight), pixels.data(), &format,
                           DIB_RGB_COLORS) == colour.bmHeight;
        ::ReleaseDC(nullptr, dc);
        size_t at = (static_cast<size_t>(colour.bmHeight / 2) * colour.bmWidth + colour.bmWidth / 2) * 4;
        *middle = RGB(pixels[at + 2], pixels[at + 1], pixels[at]);
    }
    if (info.hbmColor) ::DeleteObject(info.hbmColor);
    if (info.hbmMask) ::DeleteObject(info.hbmMask);
    return read;
}

// Icons of every kind a module may hold, selected again and again: an applet
// whose icon is an image larger than an icon directory describes, one that
// lies about its size or one that does not decode has none; the plain one is
// made at the system's small icon size from its host's pixels, in its colour.
TEST_F(Actions, AnAppletsIconIsMadeAtTheSmallIconSizeOrIsNone)
{
    folder.AddModule("icons", "icons.cpl");
    StartAndScan();
    const SIZE small{::GetSystemMetrics(SM_CXSMICON), ::GetSystemMetrics(SM_CYSMICON)};
    const struct {
        const char* entry;
        bool hasIcon;
    } cases[] = {
        {"Icon Large PNG", false}, {"Icon Huge Interlaced PNG", false}, {"Icon Broken PNG", false},
        {"Icon Lying PNG", false}, {"Icon Lying Bitmap", false},        {"Icon Plain", true},
    };
    for (int round = 0; round < 3; ++round) {
        for (const auto& c : cases) {
            SCOPED_TRACE(c.entry);
            HICON before = dialog.GetIcon(FALSE);
            Select(c.entry);
            SelectionChanged();
            EXPECT_EQ(c.entry, WindowTitle(dialog.m_hWnd));
            const AppletRecord& applet = Slot(0, static_cast<int>(&c - cases));
            if (!c.hasIcon) {
                EXPECT_TRUE(applet.icon.empty());
                EXPECT_EQ(before, dialog.GetIcon(FALSE));
                continue;
            }
            EXPECT_EQ(static_cast<size_t>(small.cx * small.cy * 4 + (small.cx + 31) / 32 * 4 * small.cy),
                      applet.icon.size())
                << "the small image's pixels and mask, nothing more";
            SIZE size{};
            COLORREF middle = 0;
            ASSERT_TRUE(ReadIcon(dialog.GetIcon(FALSE), &size, &middle));
            EXPECT_EQ(small.cx, size.cx);
            EXPECT_EQ(small.cy, size.cy);
            EXPECT_EQ(RGB(220, 40, 40), middle) << "the plain icon's red";
        }
    }
}

TEST_F(Actions, DeleteRenamesTheFileWithoutItsExtensionWhateverItsCase)
{
    folder.AddModule("single", "X.CPL");
    folder.AddModule("strings3", "strings3.cpl");
    StartAndScan();
    Select("Fixture Single");
    size_t from = recorder->titles.size();
    dialog.DeleteSelectedApplet();
    // The title stays at Deleting because the rescan that sets it back has not run yet; no
    // messages have been pumped.
    EXPECT_EQ("Mirvane - Deleting...", WindowTitle(dialog.m_hWnd));
    EXPECT_TRUE(folder.Exists("X")) << "renamed at once";
    EXPECT_FALSE(folder.Exists("X.CPL"));

    // Until the rescan the entry is still listed, but no applet answers to it.
    dialog.OpenSelectedApplet();
    AppletLogCheck beforeRescan = CheckLog();
    ASSERT_TRUE(beforeRescan.Holds("X.CPL", ScanCalls(1)));
    EXPECT_TRUE(beforeRescan.Lacks("X.CPL", {"CPL_DBLCLK"}));

    WaitForScan();
    std::vector<std::string> titles = TitlesSince(from);
    // Stops the test before titles[0] and back() are read from a list that is too short.
    ASSERT_GE(titles.size(), 3u);
    EXPECT_EQ("Mirvane - Deleting...", titles[0]);
    EXPECT_EQ("Mirvane - Ready", titles.back());
    EXPECT_EQ((std::vector<std::string>{"Fixture Alpha", "Fixture Beta", "Fixture Gamma"}), Entries());
    std::vector<std::string> calls = Calls("X.CPL");
    // The delete and the rescan both deal with this module, so the count must be exactly one: the
    // rescan may not free it again.
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "detach 0 0 0")) << "freed once";
    AppletLogCheck check = CheckLog();
    ASSERT_TRUE(check.Holds("X.CPL", {"attach 0 0 0", "CPL_INIT hwnd 0 0", "detach 0 0 0"}));
    EXPECT_TRUE(check.Lacks("X.CPL", {"CPL_EXIT"}));
}

TEST_F(Actions, LongNamesCanBeOpenedDescribedAndDeleted)
{
    folder.AddModule("longname", "longname.cpl");
    StartAndScan();
    // This name is 31 characters long, the most that fits with its terminator in a 32-character
    // field such as szName in NEWCPLINFO.
    Select("Fixture Long Name Of Forty Char");
    DoubleClick();
    EXPECT_EQ(1u, DblClicks("longname.cpl").size());
    SelectionChanged();
    EXPECT_EQ("Applet of longname", WindowTitle(dialog.m_hWnd));
    dialog.DeleteSelectedApplet();
    EXPECT_TRUE(folder.Exists("longname"));
}

TEST_F(Actions, ReleaseSendsExitOncePerModuleWithANullWindowThenFrees)
{
    folder.AddModule("strings3", "strings3.cpl");
    folder.AddModule("noexport", "noexport.cpl");
    folder.AddModule("single", "single.cpl");
    StartAndScan();
    Select("Fixture Single");
    dialog.DeleteSelectedApplet();
    dialog.DestroyWindow();

    std::vector<std::string> strings3 = Calls("strings3.cpl");
    ASSERT_GE(strings3.size(), 2u);
    EXPECT_EQ("CPL_EXIT 0 0 0", strings3[strings3.size() - 2]);
    EXPECT_EQ("detach 0 0 0", strings3.back());
    EXPECT_EQ((std::vector<std::string>{"attach 0 0 0", "detach 0 0 0"}), Calls("noexport.cpl"));
    AppletLogCheck check = CheckLog();
    ASSERT_TRUE(check.Holds("single.cpl", {"attach 0 0 0", "CPL_INIT hwnd 0 0", "detach 0 0 0"}));
    EXPECT_TRUE(check.Lacks("single.cpl", {"CPL_EXIT"})) << "a deleted module gets no exit";
    std::vector<std::string> single = Calls("single.cpl");
    EXPECT_EQ(1, std::count(single.begin(), single.end(), "detach 0 0 0")) << "nor a second free";
    for (int row = 0; row < appletTable.fileCount; ++row) {
        std::string path = SystemFolder::Path() + appletTable.files[row].fileName;
        EXPECT_FALSE(::GetModuleHandleA(path.c_str())) << "never loaded in the program";
    }
}

}  // namespace
