// Applets whose code faults: in every call the program makes, with every kind
// of fault, and inside the modal dialog an applet shows when it is opened.
// The fault costs only that module: the program goes on, lists the module by
// one entry that says what happened, never calls it again, and can disable it.
#include <algorithm>
#include <cstdio>

#include "HardeningFixture.h"

using namespace testing_support;

namespace {

const char kSound[] = "strings3.cpl";
const std::vector<std::string> kSoundEntries = {"Fixture Alpha", "Fixture Beta", "Fixture Gamma"};

struct FaultKind {
    const char* name;  // as the faulty module's file name gives it
    const char* text;  // as the entry's description names it
};

const FaultKind kKinds[] = {
    {"av", "access violation"},
    {"overflow", "stack overflow"},
    {"div0", "divide by zero"},
    {"ill", "illegal instruction"},
    {"raise", "exception 0xE0001234"},
    {"msvc", "C++ exception"},
#if defined(__x86_64__)
    // A throw that no frame of the module's catches reaches no frame of the
    // host's either: the module's own run-time library ends the process.
    {"throw", "ended its process"},
#else
    // A throw of a module built with DWARF unwinding ends in abort().
    {"throw", "abort"},
#endif
};

struct FaultCase {
    std::string call;
    FaultKind kind;
    std::string File() const { return "fault-" + call + "-" + kind.name + ".cpl"; }
    std::string Entry() const { return "fault-" + call + "-" + kind.name; }
};

std::vector<FaultCase> CasesFor(const std::vector<std::string>& calls)
{
    std::vector<FaultCase> cases;
    for (const std::string& call : calls) {
        for (const FaultKind& kind : kKinds) cases.push_back({call, kind});
    }
    return cases;
}

std::string CaseName(const ::testing::TestParamInfo<FaultCase>& info)
{
    return info.param.call + "_" + info.param.kind.name;
}

class FaultingApplet : public HardeningCase {
protected:
    // The entries the list shows for these files, the faulted one as one
    // entry, all in the search's order.
    std::vector<std::string> ExpectedEntries(const std::string& faultedFile, const std::string& faultedEntry) const
    {
        std::vector<std::string> entries;
        for (const std::string& name : folder.SearchOrder()) {
            if (SameModuleName(name, faultedFile)) {
                entries.push_back(faultedEntry);
            } else if (SameModuleName(name, kSound)) {
                entries.insert(entries.end(), kSoundEntries.begin(), kSoundEntries.end());
            }
        }
        return entries;
    }

    std::string DescriptionOf(const std::string& entry)
    {
        Select(entry);
        SelectionChanged();
        return WindowTitle(dialog.m_hWnd);
    }

    // Fifty faulting modules fail once in their shared hosts and then each
    // in a host of its own: a scan of them starts fifty processes.
    void Rescan()
    {
        dialog.SetTimer(SCAN_TIMER_ID, SCAN_DELAY_MS, nullptr);
        WaitForScan(120000);
    }

    // The module's calls, without the detach that a process ended by the
    // module's own run-time library tells it of, whenever that comes.
    std::vector<std::string> CallsOf(const std::string& file) const
    {
        std::vector<std::string> calls;
        for (const std::string& call : Calls(file)) {
            if (call.compare(0, 7, "detach ") != 0) calls.push_back(call);
        }
        return calls;
    }

    // Every module that never faulted was told CPL_EXIT once at teardown, and
    // the faulted one nothing after its fault.
    void ExpectTeardownSparesFaulted(const std::string& faultedFile, size_t faultedCalls)
    {
        dialog.DestroyWindow();
        LogView view = ReadLog();
        EXPECT_EQ(1, view.Count(kSound, "CPL_EXIT 0 0 0"));
        EXPECT_EQ(faultedCalls, CallsOf(faultedFile).size()) << "the faulted module was called again";
    }
};

// Faults while the scan asks a module about its applets.
class FaultWhileAsked : public FaultingApplet, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultWhileAsked, ListsTheModuleByOneEntryAndNeverCallsItAgain)
{
    const FaultCase& c = GetParam();
    folder.AddModule("strings3", kSound);
    folder.AddModule("faulty", c.File());
    DiskSnapshot disk;
    StartAndScan();

    const std::vector<std::string> expected = ExpectedEntries(c.File(), c.Entry());
    EXPECT_EQ(expected, Entries());
    ExpectProgramIntact(disk);
    // The faulting call is the module's last; a process that its run-time
    // library ended tells it of the end.
    std::vector<std::string> calls = Calls(c.File());
    while (!calls.empty() && calls.back().compare(0, 7, "detach ") == 0) calls.pop_back();
    ASSERT_FALSE(calls.empty());
    const std::string lastCall = calls.back().substr(0, calls.back().find(' '));
    EXPECT_EQ("CPL_" + std::string(c.call == "getcount"  ? "GETCOUNT"
                                   : c.call == "init"    ? "INIT"
                                   : c.call == "inquire" ? "INQUIRE"
                                                         : "NEWINQUIRE"),
              lastCall);

    const std::string description = DescriptionOf(c.Entry());
    EXPECT_NE(std::string::npos, description.find(c.File())) << description;
    EXPECT_NE(std::string::npos, description.find(c.kind.text)) << description;
    // Another program reads at most 79 characters of a tooltip's text.
    EXPECT_EQ(description.substr(0, 79), TooltipText().substr(0, 79));

    // Opening the entry calls nothing.
    DoubleClick();
    EXPECT_EQ("Mirvane - Ready", WindowTitle(dialog.m_hWnd));
    // Nor does any later scan, which lists it the same way.
    Rescan();
    EXPECT_EQ(expected, Entries());
    EXPECT_EQ(description, DescriptionOf(c.Entry()));
    ExpectProgramIntact(disk);
    ExpectTeardownSparesFaulted(c.File(), calls.size());
}

INSTANTIATE_TEST_SUITE_P(EveryCallAndKind, FaultWhileAsked,
                         ::testing::ValuesIn(CasesFor({"init", "getcount", "inquire", "newinquire"})), CaseName);

// Faults when the applet is opened, in CPL_DBLCLK itself or in the modal
// dialog it shows, in WM_INITDIALOG or in a later message of its loop.
class FaultWhenOpened : public FaultingApplet, public ::testing::WithParamInterface<FaultCase> {};

TEST_P(FaultWhenOpened, EndsTheCallAndListsTheModuleByOneEntryAfterTheRescan)
{
    const FaultCase& c = GetParam();
    folder.AddModule("strings3", kSound);
    folder.AddModule("faulty", c.File());
    DiskSnapshot disk;
    StartAndScan();
    const std::string applet = c.Entry() + " 0";
    Select(applet);
    DoubleClick();

    // The call has ended with its host: no dialog of the applet is left, the
    // window takes input again, and the module's one entry is listed at once.
    EXPECT_EQ("Mirvane - Ready", WindowTitle(dialog.m_hWnd));
    EXPECT_FALSE(::FindWindowA(nullptr, "Fixture Modal Window"));
    EXPECT_TRUE(dialog.IsWindowEnabled());
    EXPECT_EQ(ExpectedEntries(c.File(), c.Entry()), Entries());
    ExpectProgramIntact(disk);
    const std::string description = DescriptionOf(c.Entry());
    EXPECT_NE(std::string::npos, description.find(c.File())) << description;
    EXPECT_NE(std::string::npos, description.find(c.kind.text)) << description;

    // The sound applets still open.
    Select("Fixture Beta");
    DoubleClick();
    EXPECT_EQ(1, ReadLog().Count(kSound, "CPL_DBLCLK hwnd 1 1001"));
    ExpectTeardownSparesFaulted(c.File(), CallsOf(c.File()).size());
}

INSTANTIATE_TEST_SUITE_P(EveryKind, FaultWhenOpened, ::testing::ValuesIn(CasesFor({"dblclk", "dlginit", "dlgtimer"})),
                         CaseName);

// A faulted file is remembered for the whole process, so every case here
// gives its faulty module a name of its own.
TEST_F(FaultingApplet, DeleteRenamesTheFaultedModulesFileWithoutFreeingIt)
{
    folder.AddModule("strings3", kSound);
    folder.AddModule("faulty", "fault-getcount-av-deleted.cpl");
    DiskSnapshot disk;
    StartAndScan();
    Select("fault-getcount-av-deleted");
    dialog.DeleteSelectedApplet();
    WaitForScan();

    EXPECT_FALSE(folder.Exists("fault-getcount-av-deleted.cpl"));
    EXPECT_TRUE(folder.Exists("fault-getcount-av-deleted"));
    EXPECT_EQ(kSoundEntries, Entries());
    ExpectProgramIntact(disk);
    AppletLogCheck check = CheckLog();
    ASSERT_TRUE(check.Holds("fault-getcount-av-deleted.cpl", {"attach 0 0 0", "CPL_GETCOUNT hwnd 0 0"}));
    EXPECT_TRUE(check.Lacks("fault-getcount-av-deleted.cpl", {"detach"}));
}

// Far more faulted files than one scan lists, fifty at a time, each set
// disabled before the next comes: every one is remembered, and a file put
// back is listed as faulted and never called again, the last ones too.
TEST_F(FaultingApplet, EveryFaultedFileIsRememberedHoweverManyFault)
{
    constexpr int kRounds = 6;
    constexpr int kPerRound = 50;
    auto base = [](int n) {
        char name[32];
        std::snprintf(name, sizeof name, "fault-init-av-many%03d", n);
        return std::string(name);
    };
    auto sorted = [](std::vector<std::string> names) {
        std::sort(names.begin(), names.end());
        return names;
    };
    StartAndScan();
    std::vector<std::string> lastRound;
    for (int round = 0; round < kRounds; ++round) {
        std::vector<std::string> bases;
        for (int n = round * kPerRound; n < (round + 1) * kPerRound; ++n) {
            bases.push_back(base(n));
            folder.AddModule("faulty", bases.back() + ".cpl");
        }
        Rescan();
        ASSERT_EQ(sorted(bases), sorted(Entries())) << "round " << round;
        // Disabled as Delete disables it, since a faulted module stays loaded.
        // The host that faulted is ended by then, but the system lets go of
        // the file it had mapped only once that process is gone.
        for (const std::string& name : bases) {
            ASSERT_TRUE(PumpUntil(
                [&] {
                    return ::MoveFileA((SystemFolder::Path() + name + ".cpl").c_str(),
                                       (SystemFolder::Path() + name).c_str()) != FALSE;
                },
                5000))
                << name;
        }
        lastRound = bases;
    }
    for (const std::string& name : lastRound) {
        ASSERT_TRUE(::MoveFileA((SystemFolder::Path() + name).c_str(), (SystemFolder::Path() + name + ".cpl").c_str()));
    }
    LogView named = ReadLog();
    Rescan();
    EXPECT_EQ(sorted(lastRound), sorted(Entries()));
    LogView view = ReadLog();
    for (const std::string& name : lastRound) {
        // Once in a host shared with others, which proves nothing, and once
        // alone, which names it; never after.
        int calls = named.Count(name + ".cpl", "CPL_INIT hwnd 0 0");
        EXPECT_GE(calls, 1) << name;
        EXPECT_LE(calls, 2) << name;
        EXPECT_EQ(calls, view.Count(name + ".cpl", "CPL_INIT hwnd 0 0")) << name << " was called again";
        EXPECT_NE(std::string::npos, DescriptionOf(name).find("stopped working (access violation)")) << name;
    }
}

// Two files whose names a linguistic comparison takes for one (a sharp s is
// "ss" there) are two files to the file system: the fault of one costs the
// other nothing.
TEST_F(FaultingApplet, AFaultCostsOnlyTheFileOfThatNameNotOneThatReadsTheSame)
{
    char sharp[MAX_PATH] = "";
    BOOL lossy = FALSE;
    if (::WideCharToMultiByte(CP_ACP, WC_NO_BEST_FIT_CHARS, L"fault-dblclk-av-stra\u00dfe", -1, sharp, MAX_PATH,
                              nullptr, &lossy) == 0 ||
        lossy) {
        GTEST_SKIP() << "the ANSI code page has no \"\u00df\"";
    }
    const std::string faulting = sharp;
    const std::string other = "fault-dblclk-av-strasse";
    folder.AddModule("faulty", faulting + ".cpl");
    folder.AddModule("faulty", other + ".cpl");
    StartAndScan();
    // By index: the list box's own search takes the two names for one.
    const std::vector<std::string> entries = Entries();
    const auto at = std::find(entries.begin(), entries.end(), faulting + " 0");
    ASSERT_NE(entries.end(), at);
    dialog.m_list.SetCurSel(static_cast<int>(at - entries.begin()));
    DoubleClick();
    Rescan();

    std::vector<std::string> expected;
    for (const std::string& name : folder.SearchOrder()) {
        if (SameModuleName(name, faulting + ".cpl")) {
            expected.push_back(faulting);
        } else {
            for (int n = 0; n < 3; ++n) expected.push_back(other + " " + std::to_string(n));
        }
    }
    EXPECT_EQ(expected, Entries());
    // The other file's module was loaded and asked again at the rescan.
    EXPECT_EQ(2, ReadLog().Count(other + ".cpl", "CPL_INIT hwnd 0 0"));
    AppletLogCheck check = CheckLog();
    ASSERT_TRUE(check.Holds(other + ".cpl", {"attach 0 0 0", "CPL_INIT hwnd 0 0", "CPL_INIT hwnd 0 0"}));
    EXPECT_TRUE(check.Lacks(other + ".cpl", {"CPL_DBLCLK"})) << "the other file's applet was opened";
}

}  // namespace
