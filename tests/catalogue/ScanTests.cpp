// The scan over real modules in the prefix's system32, on a real main dialog.
#include "CatalogueFixture.h"

using namespace testing_support;

namespace {

// Runs the real dialog's scan over fixture modules and checks it from three sides: the list's
// entries, the rows of the global appletTable, and the calls the modules logged. The parameterised
// test puts one module at a time in the folder and compares it with its row from ModuleCases. The
// Scan tests cover what needs several files or a second scan: search order, the file limit,
// release and clearing, and foreign timers. Modules have to be in the folder before the dialog
// starts, since its timer begins the first scan. The last test creates its own dialog over the
// system's own applets.
const std::vector<std::string> kScanTitles = {"Mirvane - Initializing...", "Mirvane - Finding Files...",
                                              "Mirvane - Loading files...", "Mirvane - Ready"};

// One entry as expected in the list and the table. The name may be longer than the table can hold,
// because the test cuts it to the table's limit before comparing.
struct Applet {
    std::string name;
    std::string info;
    bool hasIcon;
};

struct ModuleCase {
    const char* module;
    std::vector<Applet> applets;
    // Expected for the last applet only; with no applets, as in count0, it is not compared at all.
    LPARAM lData;
    std::vector<std::string> calls;
};

// Two digits with a leading zero: 7 gives "07" and 49 gives "49". n must lie in 0 to 99, as 100
// would turn the first character into ':'.
std::string Many(int n)
{
    char text[3] = {char('0' + n / 10), char('0' + n % 10), 0};
    return text;
}

std::vector<Applet> ManyApplets()
{
    std::vector<Applet> applets;
    // Stops at the row's capacity, not at the module's own count, so the expected list ends with
    // "Fixture Many 49". The 1949 and ScanCalls(50) in many60's row belong to that same last slot
    // and have to change with the limit.
    for (int n = 0; n < MAX_APPLETS_PER_FILE; ++n)
        applets.push_back({"Fixture Many " + Many(n), "Applet " + Many(n) + " of many60", true});
    return applets;
}

std::vector<ModuleCase> ModuleCases()
{
    // An applet without a name is expected under its module's name without ".cpl", and one without
    // a description repeats its name. The second applet of noname lacks both, hence "noname"
    // twice. A dynamic record left unfilled differs: its description stays empty.
    return {
        {"strings3",
         {{"Fixture Alpha", "Alpha applet of strings3", true},
          {"Fixture Beta", "Beta applet of strings3", true},
          {"Fixture Gamma", "Gamma applet of strings3", true}},
         1002,
         ScanCalls(3)},
        {"noinfo", {{"Fixture No Info", "Fixture No Info", true}}, 1100, ScanCalls(1)},
        {"noname",
         {{"noname", "Applet of noname without a name string", true}, {"noname", "noname", true}},
         1201,
         ScanCalls(2)},
        {"noicon", {{"Fixture No Icon", "Applet of noicon without an icon", false}}, 1300, ScanCalls(1)},
        {"initfail",
         {{"Fixture Init Failed 0", "First applet of initfail", true},
          {"Fixture Init Failed 1", "Second applet of initfail", true}},
         1401,
         ScanCalls(2)},
        {"count0", {}, 0, ScanCalls(0)},
        // The row keeps all of an LPARAM: above 32 bits on x86_64.
        {"ldata",
         {{"Fixture lData 0", "Applet of ldata", true},
          {"Fixture lData 1", "Applet of ldata", true},
          {"Fixture lData 2", "Applet of ldata", true}},
         static_cast<LPARAM>(kFixtureLdataLast),
         ScanCalls(3)},
        {"dyna",
         {{"Fixture Narrow 0", "Narrow dynamic applet 0 of dyna", true},
          {"Fixture Narrow 1", "Narrow dynamic applet 1 of dyna", true}},
         3001,
         ScanCalls(2, true)},
        {"dynw",
         {{"Fixture Wide 0", "Wide dynamic applet 0 of dynw", true},
          {"Fixture Wide 1", "Wide dynamic applet 1 of dynw", true}},
         3101,
         ScanCalls(2, true)},
        // A record the applet left as it was: the fallback name, no description.
        {"dynunfilled", {{"dynunfilled", "", false}}, 0, ScanCalls(1, true)},
        {"dynnoname",
         {{"dynnoname", "Dynamic applet of dynnoname with an empty name", true}},
         3300,
         ScanCalls(1, true)},
        // Records whose fields have no terminators: the misbehaving applets' table (tests/hardening).
        {"longname",
         {{"Fixture Long Name Of Forty Chara", "Applet of longname", true},
          {"Fixture Name Of 31 Characters 1", "Applet of longname", true},
          {"Fixture Name Of 32 Characters 3", "Applet of longname", true}},
         2002,
         ScanCalls(3)},
        // Applets past the row's 50 slots are left out, and never inquired.
        {"many60", ManyApplets(), 1949, ScanCalls(50)},
    };
}

// CatalogueCase is already a gtest Test, so WithParamInterface is added only for GetParam. Each
// ModuleCase runs with a fixture object of its own.
class ScanOfOneModule : public CatalogueCase, public ::testing::WithParamInterface<ModuleCase> {};

TEST_P(ScanOfOneModule, ListsItsAppletsWithTheirFallbacksInOrder)
{
    const ModuleCase& c = GetParam();
    std::string fileName = std::string(c.module) + ".cpl";
    folder.AddModule(c.module, fileName);
    StartAndScan();

    std::vector<std::string> names;
    // The table keeps a terminator in the last of APPLET_NAME_SIZE characters, so longer names are
    // cut here to match; shorter ones pass through whole.
    for (const Applet& applet : c.applets) names.push_back(applet.name.substr(0, APPLET_NAME_SIZE - 1));
    EXPECT_EQ(names, Entries());

    ASSERT_EQ(1, appletTable.fileCount);
    const AppletFileRecord& file = appletTable.files[0];
    EXPECT_STREQ(fileName.c_str(), file.fileName);
    EXPECT_NE(0u, file.module) << "a host holds it";
    // A module that reports no applets is still loaded and held by a host, so only its state tells
    // it from a listed one.
    EXPECT_EQ(c.applets.empty() ? RowState::NotListed : RowState::Listed, file.state);
    EXPECT_EQ(c.applets.size(), file.appletCount);
    // Runs over the expected applets, not file.appletCount: a wrong count fails above and the
    // slots are still compared one by one.
    for (size_t slot = 0; slot < c.applets.size(); ++slot) {
        EXPECT_EQ(names[slot], file.applets[slot].name) << slot;
        EXPECT_EQ(c.applets[slot].info, file.applets[slot].info) << slot;
        EXPECT_EQ(c.applets[slot].hasIcon, !file.applets[slot].icon.empty()) << slot;
        if (slot + 1 == c.applets.size()) {
            EXPECT_EQ(c.lData, file.applets[slot].lData) << "the last applet's own";
        }
    }
    // Nothing may be left in the unused slots. For many60 the row is full and the loop does not
    // run.
    for (size_t slot = c.applets.size(); slot < MAX_APPLETS_PER_FILE; ++slot) {
        EXPECT_STREQ("", file.applets[slot].name) << slot;
    }
    // The whole sequence is compared, so an extra, missing or reordered call fails even when the
    // table came out right.
    EXPECT_EQ(c.calls, Calls(fileName));
    // The general loop checks only the last lData; this module gives each applet a different one,
    // which would expose a value written to the wrong slot.
    if (std::string(c.module) == "ldata") {
        // Each applet keeps the lData its own inquiry gave.
        EXPECT_EQ(1800, file.applets[0].lData);
        EXPECT_EQ(1801, file.applets[1].lData);
        EXPECT_EQ(kFixtureLdataLast, file.applets[2].lData);
    }
}

// The module name becomes the end of the test's name, so it must be unique among the rows and hold
// only letters, digits and underscores, as gtest requires.
INSTANTIATE_TEST_SUITE_P(Modules, ScanOfOneModule, ::testing::ValuesIn(ModuleCases()),
                         [](const ::testing::TestParamInfo<ModuleCase>& info) {
                             return std::string(info.param.module);
                         });

class Scan : public CatalogueCase {};

TEST_F(Scan, OfAFolderWithoutModulesListsNothingAndEndsReady)
{
    // Not StartAndScan, which would return too late to see the title the window has before its
    // first scan.
    StartDialog();
    EXPECT_EQ("Mirvane - Ready", WindowTitle(dialog.m_hWnd)) << "before the first scan";
    WaitForScan();
    EXPECT_TRUE(Entries().empty());
    EXPECT_EQ(0, appletTable.fileCount);
    // That title is Ready too, so it alone would not show that a scan ran. The recorded sequence
    // does, and a second scan would lengthen it.
    EXPECT_EQ(kScanTitles, recorder->titles);
}

TEST_F(Scan, FollowsTheSearchOrderAndSkipsFilesThatGiveNoApplets)
{
    folder.AddModule("strings3", "b-strings3.cpl");
    folder.AddFile("a-notmodule.cpl", "this is text, not a module");
    folder.AddModule("noexport", "c-noexport.cpl");
    folder.AddModule("count0", "d-count0.cpl");
    folder.AddModule("single", "e-single.cpl");
    StartAndScan();

    // The prefixes a- to e- do not fix the order. The search itself is asked, and the expected
    // entries are built by walking the rows, so the test holds for whatever order the folder
    // returns.
    std::vector<std::string> order = folder.SearchOrder();
    ASSERT_EQ(5u, order.size());
    // Every file found takes a row, including the three that list nothing.
    ASSERT_EQ(5, appletTable.fileCount);
    std::vector<std::string> expected;
    for (int row = 0; row < 5; ++row) {
        const AppletFileRecord& file = appletTable.files[row];
        EXPECT_EQ(order[row], file.fileName) << "rows keep the order the search returns";
        std::string name = file.fileName;
        // d-count0.cpl has no branch: it adds nothing to expected, so an entry from it would fail
        // the comparison after the loop.
        if (name == "a-notmodule.cpl") {
            EXPECT_EQ(0u, file.module);
            EXPECT_EQ(RowState::NotListed, file.state);
        } else if (name == "c-noexport.cpl") {
            EXPECT_NE(0u, file.module) << "a module without the export stays loaded in its host";
            EXPECT_EQ(RowState::NotListed, file.state);
            EXPECT_EQ(0u, file.appletCount);
        } else if (name == "b-strings3.cpl") {
            expected.insert(expected.end(), {"Fixture Alpha", "Fixture Beta", "Fixture Gamma"});
        } else if (name == "e-single.cpl") {
            expected.push_back("Fixture Single");
        }
    }
    EXPECT_EQ(expected, Entries());
    EXPECT_EQ((std::vector<std::string>{"attach 0 0 0"}), Calls("c-noexport.cpl")) << "no message without the export";
}

TEST_F(Scan, KeepsTheFirstFiftyFilesAndNoMore)
{
    // Counting from 100 keeps the names equally long, s100.cpl to s152.cpl. Which of them fall
    // past the limit is taken from SearchOrder, not from the numbers.
    for (int n = 0; n < 53; ++n) folder.AddModule("single", "s" + std::to_string(100 + n) + ".cpl");
    StartAndScan();
    std::vector<std::string> order = folder.SearchOrder();
    ASSERT_EQ(53u, order.size());
    ASSERT_EQ(MAX_APPLET_FILES, appletTable.fileCount);
    for (int row = 0; row < MAX_APPLET_FILES; ++row) EXPECT_EQ(order[row], appletTable.files[row].fileName);
    EXPECT_EQ(std::vector<std::string>(MAX_APPLET_FILES, "Fixture Single"), Entries());
    // One reading of the log serves the checks of all 53 files.
    AppletLogCheck check = CheckLog();
    for (int n = 0; n < MAX_APPLET_FILES; ++n) ASSERT_TRUE(check.Holds(order[n], ScanCalls(1)));
    // The three files past the limit must not have been loaded at all, not merely left out of the
    // list.
    for (size_t n = MAX_APPLET_FILES; n < order.size(); ++n) EXPECT_TRUE(check.NothingFrom(order[n]));
}

TEST_F(Scan, RescanReleasesThePreviousModulesWithoutExitAndClearsTheTable)
{
    folder.AddModule("strings3", "strings3.cpl");
    folder.AddModule("many60", "many60.cpl");
    StartAndScan();
    ASSERT_EQ(2, appletTable.fileCount);

    // The second scan finds one module fewer.
    ASSERT_TRUE(::DeleteFileA((SystemFolder::Path() + "many60.cpl").c_str()) ||
                ::MoveFileA((SystemFolder::Path() + "many60.cpl").c_str(), (SystemFolder::Path() + "many60").c_str()));
    // Starts the second scan through the same timer id as the first. The module has to be gone
    // from the folder by now, or the rescan would list it again.
    dialog.SetTimer(SCAN_TIMER_ID, SCAN_DELAY_MS, nullptr);
    WaitForScan();

    EXPECT_EQ(1, appletTable.fileCount);
    EXPECT_STREQ("", appletTable.files[1].fileName) << "rows past the new count are cleared";
    EXPECT_EQ(0u, appletTable.files[1].appletCount);
    EXPECT_STREQ("", appletTable.files[1].applets[0].name);
    EXPECT_EQ((std::vector<std::string>{"Fixture Alpha", "Fixture Beta", "Fixture Gamma"}), Entries());

    std::vector<std::string> first = ScanCalls(3);
    std::vector<std::string> expected = first;
    // One detach stands between two full sets of scan calls: the old module is released before it
    // is loaded again, no exit message precedes the detach, and the new load is still held at the
    // end.
    expected.push_back("detach 0 0 0");
    expected.insert(expected.end(), first.begin(), first.end());
    EXPECT_EQ(expected, Calls("strings3.cpl"));
    std::vector<std::string> many = Calls("many60.cpl");
    // Guards back(), which is undefined on an empty vector.
    ASSERT_FALSE(many.empty());
    // With detach as its last call, the removed module was released and not loaded again.
    EXPECT_EQ("detach 0 0 0", many.back());
}

// Only the scan's own timer scans: a timer of another id on the window (an
// applet's, say) ticks on untouched.
TEST_F(Scan, ATimerOfAnotherIdNeitherScansNorIsKilled)
{
    folder.AddModule("single", "single.cpl");
    StartAndScan();
    size_t titles = recorder->titles.size();
    // At 10 ms the timer comes due several times within the 200 ms pumped below.
    dialog.SetTimer(7, 10, nullptr);
    PumpMessages(200);
    EXPECT_EQ(titles, recorder->titles.size()) << "a scan ran";
    // KillTimer succeeds only for a timer that still exists, so this is both the check and the
    // cleanup.
    EXPECT_TRUE(::KillTimer(dialog.m_hWnd, 7)) << "the timer was killed";
    EXPECT_EQ(std::vector<std::string>{"Fixture Single"}, Entries());
    const std::vector<std::string> calls = Calls("single.cpl");
    EXPECT_EQ(1, std::count(calls.begin(), calls.end(), "CPL_INIT hwnd 0 0"));
}

// Wine's own applets, in a folder left as the prefix made it.
TEST(ScanOfTheSystemsOwnApplets, ListsThemAsTheirModulesNameThem)
{
    // Built by hand without CatalogueCase, whose folder would hold only a case's modules.
    CAppletViewerDlg dialog;
    AfxGetApp()->m_pMainWnd = &dialog;
    ASSERT_TRUE(dialog.Create(IDD_MAIN_DIALOG));
    const std::vector<std::string> wines = {"Add/Remove Programs", "Internet Settings", "Game Controllers"};
    // Waits for the names as well as the title, because Ready also shows before the first scan.
    auto listed = [&] {
        std::vector<std::string> entries = ListEntries(dialog.m_list.m_hWnd);
        for (const std::string& name : wines) {
            if (std::find(entries.begin(), entries.end(), name) == entries.end()) return false;
        }
        return WindowTitle(dialog.m_hWnd) == "Mirvane - Ready";
    };
    // The result is not checked here: after a timeout the test goes on, and its failures then
    // print what was seen.
    PumpUntil(listed, 20000);
    PumpMessages(200);
    std::vector<std::string> entries = ListEntries(dialog.m_list.m_hWnd);
    std::string seen = "the title says \"" + WindowTitle(dialog.m_hWnd) + "\"; the entries are";
    for (const std::string& entry : entries) seen += " [" + entry + "]";
    for (int row = 0; row < appletTable.fileCount; ++row) {
        const AppletFileRecord& file = appletTable.files[row];
        seen += std::string("; ") + file.fileName + ": " + (file.appletCount ? file.applets[0].info : "nothing");
    }
    // Other entries are allowed; only these three must be present.
    for (const std::string& name : wines) {
        EXPECT_NE(entries.end(), std::find(entries.begin(), entries.end(), name)) << name << "; " << seen;
    }
    dialog.DestroyWindow();
    // The dialog is a local, so the application must not keep its address past this test.
    AfxGetApp()->m_pMainWnd = nullptr;
    for (int row = 0; row < appletTable.fileCount; ++row) {
        std::string path = SystemFolder::Path() + appletTable.files[row].fileName;
        // GetModuleHandleA finds only modules of the calling process, so a handle here would mean
        // the applet was loaded in the program and not in a host.
        EXPECT_FALSE(::GetModuleHandleA(path.c_str())) << "never loaded in the program";
    }
}

}  // namespace
