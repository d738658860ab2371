// Applets that hand back what no applet should: counts, ids, texts and
// records out of every bound. Each is listed within the table's bounds, and
// each of its entries can be described, opened and deleted.
#include <algorithm>

#include "FixtureIds.h"
#include "HardeningFixture.h"

using namespace testing_support;

namespace {

// What the applet's icon should be: none, one of the module's icon resources,
// or the handle the garbage records carry, which names no icon.
constexpr int kNoIcon = 0;
constexpr int kInvalidIconHandle = -1;
const size_t kTooltipReadable = 80;

struct ExpectedApplet {
    std::string name;
    std::string info;
    int icon;
};

struct MisbehavingCase {
    const char* module;
    std::vector<ExpectedApplet> applets;
    std::vector<std::string> scanCalls;
    // What the applet inquired last handed over, and so what every Open sends.
    long long lData;
};

std::string TwoDigits(int n)
{
    return std::string(1, char('0' + n / 10)) + char('0' + n % 10);
}

std::vector<ExpectedApplet> FiftyOfMany()
{
    std::vector<ExpectedApplet> applets;
    for (int n = 0; n < MAX_APPLETS_PER_FILE; ++n) {
        applets.push_back({"Fixture Many " + TwoDigits(n), "Applet " + TwoDigits(n) + " of many60", IDI_FIXTURE_RED});
    }
    return applets;
}

std::vector<MisbehavingCase> Cases()
{
    // The string-table path reads a description with LoadStringA into 511
    // characters: 510 and the terminator.
    const std::string kept = FixtureLongText(510);
    return {
        // Counts 0xFFFFFFFF: the row's 50 slots are filled and no applet past
        // them is ever inquired.
        {"countmax", FiftyOfMany(), ScanCalls(MAX_APPLETS_PER_FILE), 2349},
        // Ids that are negative or wider than 16 bits: strings are missing
        // (fallbacks) or found by their low 16 bits, and so are icons.
        {"badids",
         {{"badids", "badids", kNoIcon},
          {"badids", "badids", IDI_FIXTURE_GREEN},
          {"badids", "badids", kNoIcon},
          {"Fixture Alpha", "Alpha applet of strings3", IDI_FIXTURE_RED}},
         ScanCalls(4),
         2403},
        {"longstr",
         {{FixtureLongText(1023).substr(0, APPLET_NAME_SIZE - 1), kept, IDI_FIXTURE_RED},
          {"Fixture Info 510", kept, IDI_FIXTURE_GREEN},
          {"Fixture Info 511", kept, IDI_FIXTURE_BLUE}},
         ScanCalls(3),
         2502},
        // Records of neither size: the fallback name, an empty description,
        // and the icon handle kept as the applet gave it.
        {"dyngarbage",
         {{"dyngarbage", "", kInvalidIconHandle}, {"dyngarbage", "", kInvalidIconHandle}},
         ScanCalls(2, true),
         3601},
        // Fields without terminators end within their field; names are cut to 31 bytes.
        {"dynfulla",
         {{"Fixture Full Narrow Name 32 Uni", "Full narrow description of sixty-four units, with no terminator.",
           IDI_FIXTURE_BLUE}},
         ScanCalls(1, true),
         3400},
        {"dynfullw",
         {{"Fixture Full Wide Name 32 Units", "Full wide description of sixty-four units, without terminator...",
           IDI_FIXTURE_RED}},
         ScanCalls(1, true),
         3500},
    };
}

class MisbehavingApplet : public HardeningCase, public ::testing::WithParamInterface<MisbehavingCase> {
protected:
    // Whether the applet has an icon that the program can make: a handle of
    // the host's that is no icon gives none.
    bool HasIcon(int icon) const
    {
        if (icon == kInvalidIconHandle || icon == kNoIcon) return false;
        HMODULE data = ::LoadLibraryExA((SystemFolder::Path() + appletTable.files[0].fileName).c_str(), nullptr,
                                        LOAD_LIBRARY_AS_DATAFILE);
        bool found = data && ::FindResourceA(data, MAKEINTRESOURCEA(icon), MAKEINTRESOURCEA(14));
        if (data) ::FreeLibrary(data);
        return found;
    }
};

TEST_P(MisbehavingApplet, IsListedWithinBoundsAndEachEntryDescribesOpensAndDeletes)
{
    const MisbehavingCase& c = GetParam();
    const std::string fileName = std::string(c.module) + ".cpl";
    folder.AddModule(c.module, fileName);
    DiskSnapshot disk;
    StartAndScan();

    ASSERT_TRUE(CatalogueIsConsistent(dialog));
    ASSERT_EQ(1, appletTable.fileCount);
    const AppletFileRecord& file = appletTable.files[0];
    EXPECT_STREQ(fileName.c_str(), file.fileName);
    EXPECT_NE(0u, file.module);
    ASSERT_EQ(c.applets.size(), file.appletCount);
    for (size_t slot = 0; slot < c.applets.size(); ++slot) {
        const ExpectedApplet& expected = c.applets[slot];
        EXPECT_EQ(expected.name, file.applets[slot].name) << slot;
        EXPECT_EQ(expected.info, file.applets[slot].info) << slot;
        EXPECT_EQ(HasIcon(expected.icon), !file.applets[slot].icon.empty()) << slot;
    }
    std::vector<std::string> calls = Calls(fileName);
    ASSERT_GE(calls.size(), c.scanCalls.size());
    EXPECT_EQ(c.scanCalls,
              std::vector<std::string>(calls.begin(), calls.begin() + static_cast<long>(c.scanCalls.size())));
    EXPECT_EQ(c.scanCalls.size(), calls.size()) << "nothing is asked past the row's slots";

    if (!c.applets.empty()) {
        EXPECT_EQ(c.lData, static_cast<long long>(file.applets[c.applets.size() - 1].lData))
            << "the last applet's own, as it was handed over";
    }
    size_t dblClicks = 0;
    for (size_t index = 0; index < c.applets.size(); ++index) {
        dialog.m_list.SetCurSel(static_cast<int>(index));
        HICON before = dialog.GetIcon(FALSE);
        SelectionChanged();
        // Each entry describes its own applet, whatever others share its text.
        const ExpectedApplet* last = &c.applets[index];

        EXPECT_EQ(last->info.empty() ? "Mirvane - No Info Available" : last->info, WindowTitle(dialog.m_hWnd)) << index;
        // The control answers TTM_GETTEXTA with at most 80 bytes of the text it holds.
        const std::string tip = last->info.empty() ? "No Info Available" : last->info;
        EXPECT_EQ(tip.substr(0, kTooltipReadable), TooltipText().substr(0, kTooltipReadable)) << index;
        EXPECT_GE(TooltipText().size(), std::min(tip.size(), kTooltipReadable - 1)) << index;
        if (HasIcon(last->icon)) {
            EXPECT_NE(before, dialog.GetIcon(FALSE)) << index;
        } else {
            EXPECT_EQ(before, dialog.GetIcon(FALSE)) << index;
        }

        DoubleClick();
        ++dblClicks;
    }
    std::vector<AppletLogLine> lines = log.Read();
    std::vector<long long> opened;
    for (const AppletLogLine& line : lines) {
        if (line.event == "CPL_DBLCLK") opened.push_back(line.param1);
    }
    ASSERT_EQ(dblClicks, opened.size()) << "each entry opens its own applet alone";
    for (size_t index = 0; index < opened.size(); ++index) EXPECT_EQ(static_cast<long long>(index), opened[index]);
    if (!lines.empty() && !c.applets.empty()) {
        for (auto line = lines.rbegin(); line != lines.rend(); ++line) {
            if (line->event != "CPL_DBLCLK") continue;
            EXPECT_EQ(c.lData, line->param2) << "the last applet with its own lData";
            break;
        }
    }
    EXPECT_EQ(dialog.m_hIcon, dialog.GetIcon(TRUE));
    ExpectProgramIntact(disk);

    dialog.m_list.SetCurSel(0);
    dialog.DeleteSelectedApplet();
    WaitForScan();
    EXPECT_TRUE(folder.Exists(c.module)) << "renamed without its extension";
    EXPECT_FALSE(folder.Exists(fileName));
    EXPECT_TRUE(Entries().empty());
    ExpectProgramIntact(disk);
}

INSTANTIATE_TEST_SUITE_P(Modules, MisbehavingApplet, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<MisbehavingCase>& info) {
                             return std::string(info.param.module);
                         });

}  // namespace
