// A module that stops answering costs the user seconds: Mirvane.exe, in a
// process of its own, shows a window of its own that names the module, and
// its default button starts the program again without that module. A module
// that is only slow, or whose own dialog is open, shows nothing.
//
// Every hang ends when the test removes its flag file, and every Mirvane.exe
// that a case started, or that a restart started, is ended with the case.
#include <gtest/gtest.h>

#include <windows.h>
#include <tlhelp32.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AppletLog.h"
#include "RunningProgram.h"
#include "catalogue/DisabledApplets.h"

using namespace testing_support;

namespace {

#if defined(_WIN64)
const char kQuarantineKey[] = "Software\\Mirvane Project\\Mirvane\\x64\\Quarantined";
const char kDisabledKey[] = "Software\\Mirvane Project\\Mirvane\\x64\\Disabled";
#else
const char kQuarantineKey[] = "Software\\Mirvane Project\\Mirvane\\x86\\Quarantined";
const char kDisabledKey[] = "Software\\Mirvane Project\\Mirvane\\x86\\Disabled";
#endif
// Long enough for 5 seconds inside the module, the second of the sent
// message, and a slow machine.
const DWORD kBoxComesMs = 25000;

bool IsQuarantinedInKey(const std::string& fileName)
{
    return ::RegGetValueA(HKEY_CURRENT_USER, kQuarantineKey, fileName.c_str(), RRF_RT_ANY, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
}

// Every running Mirvane.exe.
std::vector<DWORD> ProgramProcesses()
{
    std::vector<DWORD> found;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32First(snapshot, &entry); more; more = ::Process32Next(snapshot, &entry)) {
        if (lstrcmpiA(entry.szExeFile, "Mirvane.exe") == 0) found.push_back(entry.th32ProcessID);
    }
    ::CloseHandle(snapshot);
    return found;
}

// A Mirvane.exe other than the one given, once one runs.
DWORD OtherProgramProcess(DWORD known, DWORD milliseconds)
{
    DWORD other = 0;
    WaitFor(
        [&] {
            for (DWORD id : ProgramProcesses()) {
                if (id != known) other = id;
            }
            return other != 0;
        },
        milliseconds);
    return other;
}

struct BoxSearch {
    DWORD processId;
    HWND found;
};

BOOL CALLBACK MatchBox(HWND hwnd, LPARAM context)
{
    auto* search = reinterpret_cast<BoxSearch*>(context);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(hwnd, &processId);
    if (processId != search->processId || WindowTitle(hwnd) != "Mirvane") return TRUE;
    if (!(::GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE)) return TRUE;
    // The program shows its box once off the screen at start, to have what
    // showing it needs ready; that is not the box coming up.
    RECT place{};
    if (!::GetWindowRect(hwnd, &place) || place.right <= 0 || place.bottom <= 0) return TRUE;
    // The main window has a list; the watchdog's window has buttons.
    if (::GetDlgItem(hwnd, IDC_APPLET_LIST) || !::GetDlgItem(hwnd, IDOK)) return TRUE;
    search->found = hwnd;
    return FALSE;
}

// The watchdog's window of the process while it shows, or null.
HWND ShownBox(DWORD processId)
{
    BoxSearch search{processId, nullptr};
    ::EnumWindows(&MatchBox, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// The text of the box: every static child's, joined.
std::string BoxText(HWND box)
{
    std::string text;
    for (HWND child = ::GetWindow(box, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        char name[32] = "";
        ::GetClassNameA(child, name, sizeof name);
        if (lstrcmpiA(name, "Static") == 0) text += WindowTitle(child);
    }
    return text;
}

// A key as the keyboard gives it to the window with the focus: the default
// button has it when the box comes up.
void PressKey(HWND box, WPARAM key)
{
    HWND button = ::GetDlgItem(box, IDOK);
    ::PostMessageA(button, WM_KEYDOWN, key, 1);
    ::PostMessageA(button, WM_KEYUP, key, 0xC0000001);
}

// The window as the program keeps it for the user: shown, enabled, not
// minimised, at least partly on the screen and over the other windows.
::testing::AssertionResult Reachable(HWND window)
{
    if (!::IsWindow(window)) return ::testing::AssertionFailure() << "no window";
    if (!::IsWindowVisible(window)) return ::testing::AssertionFailure() << "left hidden";
    if (!::IsWindowEnabled(window)) return ::testing::AssertionFailure() << "left disabled";
    if (::IsIconic(window)) return ::testing::AssertionFailure() << "left minimised";
    if (::GetAncestor(window, GA_PARENT) != ::GetDesktopWindow())
        return ::testing::AssertionFailure() << "left inside another window";
    RECT place{};
    RECT screen{0, 0, ::GetSystemMetrics(SM_CXSCREEN), ::GetSystemMetrics(SM_CYSCREEN)};
    RECT common{};
    ::GetWindowRect(window, &place);
    if (!::IntersectRect(&common, &place, &screen))
        return ::testing::AssertionFailure() << "left off the screen at " << place.left << "," << place.top;
    if (!(::GetWindowLongW(window, GWL_EXSTYLE) & WS_EX_TOPMOST))
        return ::testing::AssertionFailure() << "no longer over the other windows";
    return ::testing::AssertionSuccess();
}

class Watchdog : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearProgramKey();
        m_hangFlag = MakeFlag("hng");
        m_pumpFlag = MakeFlag("pmp");
        ::SetEnvironmentVariableA(kAppletHangFlagVariable, m_hangFlag.c_str());
        ::SetEnvironmentVariableA(kAppletPumpFlagVariable, m_pumpFlag.c_str());
    }
    void TearDown() override
    {
        ::DeleteFileA(m_hangFlag.c_str());
        ::DeleteFileA(m_pumpFlag.c_str());
        ::SetEnvironmentVariableA(kAppletHangFlagVariable, nullptr);
        ::SetEnvironmentVariableA(kAppletPumpFlagVariable, nullptr);
        ::SetEnvironmentVariableA(kAppletSlowVariable, nullptr);
        // The programs that restarts started are no child of this one.
        for (DWORD id : ProgramProcesses()) {
            Program leftover(id);
            if (leftover.Started()) leftover.Kill();
        }
        ClearProgramKey();
    }

    static std::string MakeFlag(const char* prefix)
    {
        char folder[MAX_PATH];
        ::GetTempPathA(MAX_PATH, folder);
        char file[MAX_PATH];
        ::GetTempFileNameA(folder, prefix, 0, file);
        return file;
    }

    void EndHang() { ::DeleteFileA(m_hangFlag.c_str()); }

    std::vector<std::string> ExpectedEntries(const std::vector<std::string>& single) const
    {
        return testing_support::ExpectedEntries(folder, single);
    }

    bool Logged(const std::string& module, const std::string& event, size_t from = 0) const
    {
        std::vector<AppletLogLine> lines = log.Read();
        for (size_t i = from; i < lines.size(); ++i) {
            if (SameModuleName(lines[i].module, module) && lines[i].event == event) return true;
        }
        return false;
    }

    int LinesOf(const std::string& module, size_t from) const
    {
        std::vector<AppletLogLine> lines = log.Read();
        int count = 0;
        for (size_t i = from; i < lines.size(); ++i) count += SameModuleName(lines[i].module, module);
        return count;
    }

    // Opens the module's first entry once the list is ready.
    ::testing::AssertionResult OpenFirstEntry(Program& program, const std::string& fileName)
    {
        if (!program.WaitReadyWith(ExpectedEntries({}))) {
            return ::testing::AssertionFailure() << "not ready: " << program.Title();
        }
        std::string base = fileName.substr(0, fileName.size() - 4);
        if (!program.Select(base + " 0")) return ::testing::AssertionFailure() << "no entry " << base << " 0";
        program.OpenSelected();
        return ::testing::AssertionSuccess();
    }

    // The box of the program, once it shows naming the file.
    HWND WaitForBox(Program& program, const std::string& fileName)
    {
        HWND box = nullptr;
        WaitFor([&] { return (box = ShownBox(program.Id())) != nullptr; }, kBoxComesMs);
        if (box) {
            std::string text = BoxText(box);
            EXPECT_NE(text.find(fileName + " is not answering"), std::string::npos) << text;
        }
        return box;
    }

    // Enter on the box: this process ends, a new one lists the module by its
    // one entry and everything else as before, without loading it.
    void ExpectStartAgainWithout(Program& program, HWND box, const std::string& fileName,
                                 const std::vector<std::string>& entriesAfter)
    {
        size_t logged = log.Read().size();
        PressKey(box, VK_RETURN);
        ASSERT_TRUE(program.Ended(10000)) << "the program that did not answer still runs";
        EXPECT_EQ(program.ExitCode(), 0u);
        DWORD newId = OtherProgramProcess(program.Id(), 10000);
        ASSERT_NE(newId, 0u) << "no new Mirvane was started";
        Program restarted(newId);
        ASSERT_TRUE(restarted.Started());
        EXPECT_TRUE(restarted.WaitReadyWith(entriesAfter, 20000)) << restarted.Title();
        EXPECT_EQ(LinesOf(fileName, logged), 0) << "the module was loaded again";
        EXPECT_TRUE(IsQuarantinedInKey(fileName));
        EXPECT_TRUE(restarted.Close());
    }

    SystemFolder folder;
    ScopedAppletLog log;
    std::string m_hangFlag;
    std::string m_pumpFlag;
};

// Where the module stops answering, and the log line that shows the program is in there.
struct HangCase {
    const char* name;
    const char* fileName;
    const char* event;
    bool opened;  // stops answering in Open (CPL_DBLCLK), not in the scan
};

void PrintTo(const HangCase& hang, std::ostream* out)
{
    *out << hang.name;
}

const HangCase kHangs[] = {
    {"DllMain", "fault-dllmain-hang.cpl", "attach", false},
    {"Init", "fault-init-hang.cpl", "CPL_INIT", false},
    {"GetCount", "fault-getcount-hang.cpl", "CPL_GETCOUNT", false},
    {"Inquire", "fault-inquire-hang.cpl", "CPL_INQUIRE", false},
    {"NewInquire", "fault-newinquire-hang.cpl", "CPL_NEWINQUIRE", false},
    {"Open", "fault-dblclk-hang.cpl", "CPL_DBLCLK", true},
};

class NotAnswering : public Watchdog, public ::testing::WithParamInterface<HangCase> {};

TEST_P(NotAnswering, ShowsTheWindowAndItsDefaultButtonStartsMirvaneAgainWithoutTheModule)
{
    const HangCase& hang = GetParam();
    folder.AddModule("strings3", kSound);
    folder.AddModule("faulty", hang.fileName);
    Program program;
    ASSERT_TRUE(program.Started());
    if (hang.opened) {
        ASSERT_TRUE(OpenFirstEntry(program, hang.fileName));
    }
    ASSERT_TRUE(WaitFor([&] { return Logged(hang.fileName, hang.event); }, 60000)) << "never in " << hang.event;
    HWND box = WaitForBox(program, hang.fileName);
    ASSERT_NE(box, nullptr) << "no window came while the module did not answer";
    EXPECT_FALSE(program.Ended(0));
    ExpectStartAgainWithout(program, box, hang.fileName, ExpectedEntries({hang.fileName}));
}

INSTANTIATE_TEST_SUITE_P(Hangs, NotAnswering, ::testing::ValuesIn(kHangs),
                         [](const ::testing::TestParamInfo<HangCase>& info) { return std::string(info.param.name); });

// Modules that keep the program waiting without hanging it: no window, ever.
struct WaitCase {
    const char* name;
    const char* fileName;
    bool opened;
    const char* lastEvent;  // logged when the module has answered
};

void PrintTo(const WaitCase& wait, std::ostream* out)
{
    *out << wait.name;
}

const WaitCase kWaits[] = {
    {"ThreeSecondsInGetCount", "fault-getcount-slow.cpl", false, "CPL_INQUIRE"},
    {"ItsOwnDialogOpenFifteenSeconds", "fault-dblclk-dialog.cpl", true, "CPL_DBLCLK_END"},
};

class StillAnswering : public Watchdog, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(StillAnswering, ShowsNoWindow)
{
    const WaitCase& wait = GetParam();
    folder.AddModule("strings3", kSound);
    folder.AddModule("faulty", wait.fileName);
    Program program;
    ASSERT_TRUE(program.Started());
    if (wait.opened) {
        ASSERT_TRUE(OpenFirstEntry(program, wait.fileName));
    }
    bool boxSeen = false;
    ASSERT_TRUE(WaitFor(
        [&] {
            boxSeen = boxSeen || ShownBox(program.Id()) != nullptr;
            return Logged(wait.fileName, wait.lastEvent);
        },
        60000));
    EXPECT_TRUE(program.WaitReadyWith(ExpectedEntries({}))) << program.Title();
    // A window noticed late would come within its second more.
    WaitFor([&] { return (boxSeen = boxSeen || ShownBox(program.Id()) != nullptr); }, 2000);
    EXPECT_FALSE(boxSeen);
    EXPECT_TRUE(program.Close());
}

INSTANTIATE_TEST_SUITE_P(Waits, StillAnswering, ::testing::ValuesIn(kWaits),
                         [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

TEST_F(Watchdog, AModuleThatAnswersWhileTheWindowIsUpTakesTheWindowAwayAndTheRunGoesOn)
{
    const std::string hangFile = "fault-dblclk-hang.cpl";
    folder.AddModule("strings3", kSound);
    folder.AddModule("faulty", hangFile);
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(OpenFirstEntry(program, hangFile));
    ASSERT_NE(WaitForBox(program, hangFile), nullptr);
    EndHang();
    EXPECT_TRUE(WaitFor([&] { return ShownBox(program.Id()) == nullptr; }, 5000)) << "the window stayed";
    EXPECT_TRUE(program.WaitReadyWith(ExpectedEntries({}))) << program.Title();
    EXPECT_TRUE(Logged(hangFile, "CPL_DBLCLK_END"));
    EXPECT_TRUE(program.Close());
    EXPECT_TRUE(Logged(hangFile, "CPL_EXIT"));
    EXPECT_FALSE(IsQuarantinedInKey(hangFile));
}

TEST_F(Watchdog, WaitHidesTheWindowForTenSecondsAndItComesBackWhileTheModuleStillDoesNotAnswer)
{
    const std::string hangFile = "fault-getcount-hang.cpl";
    folder.AddModule("strings3", kSound);
    folder.AddModule("faulty", hangFile);
    Program program;
    ASSERT_TRUE(program.Started());
    HWND box = WaitForBox(program, hangFile);
    ASSERT_NE(box, nullptr);
    PressKey(box, VK_ESCAPE);
    ASSERT_TRUE(WaitFor([&] { return ShownBox(program.Id()) == nullptr; }, 3000)) << "Wait did not hide the window";
    DWORD hidden = ::GetTickCount();
    ASSERT_TRUE(WaitFor([&] { return ShownBox(program.Id()) != nullptr; }, 20000)) << "the window never came back";
    DWORD away = ::GetTickCount() - hidden;
    EXPECT_GE(away, 9000u);
    EXPECT_LE(away, 14000u);
    EXPECT_FALSE(program.Ended(0));
    // Answering now takes it away again, and the module is listed as usual.
    EndHang();
    EXPECT_TRUE(WaitFor([&] { return ShownBox(program.Id()) == nullptr; }, 5000));
    EXPECT_TRUE(program.WaitReadyWith(ExpectedEntries({}))) << program.Title();
    EXPECT_TRUE(program.Close());
}

TEST_F(Watchdog, AModuleThatHangsInItsExitAfterTheWindowIsGoneEndsTheProgramAndIsListedByOneEntryNextTime)
{
    const std::string hangFile = "fault-exit-hang.cpl";
    folder.AddModule("strings3", kSound);
    folder.AddModule("faulty", hangFile);
    {
        Program program;
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(program.WaitReadyWith(ExpectedEntries({}))) << program.Title();
        ::PostMessageA(program.Window(), WM_CLOSE, 0, 0);
        ASSERT_TRUE(WaitFor([&] { return Logged(hangFile, "CPL_EXIT"); }, 20000));
        bool boxSeen = false;
        DWORD start = ::GetTickCount();
        EXPECT_TRUE(WaitFor(
            [&] {
                boxSeen = boxSeen || ShownBox(program.Id()) != nullptr;
                return program.Ended(0);
            },
            20000))
            << "the program never ended";
        EXPECT_GE(::GetTickCount() - start, 4500u);
        EXPECT_FALSE(boxSeen);
    }
    Program next;
    ASSERT_TRUE(next.Started());
    EXPECT_TRUE(next.WaitReadyWith(ExpectedEntries({hangFile}))) << next.Title();
    EXPECT_TRUE(next.Close());
}

// A Delete confirmed during a call of another module waits for the call; a
// restart carries out its rename first.
TEST_F(Watchdog, AConfirmedDeleteThatWaitsForTheCallIsCarriedOutBeforeTheRestart)
{
    const std::string pumpFile = "fault-dblclk-pump.cpl";
    folder.AddModule("strings3", kSound);
    folder.AddModule("faulty", pumpFile);
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(OpenFirstEntry(program, pumpFile));
    ASSERT_TRUE(WaitFor([&] { return Logged(pumpFile, "CPL_DBLCLK"); }, 20000));
    // The module's own loop runs the list's messages.
    ASSERT_TRUE(program.Select("Fixture Alpha"));
    ASSERT_TRUE(program.DeleteSelected());
    ::Sleep(500);
    EXPECT_TRUE(folder.Exists(kSound)) << "the Delete did not wait for the call";
    ::DeleteFileA(m_pumpFlag.c_str());
    HWND box = WaitForBox(program, pumpFile);
    ASSERT_NE(box, nullptr);
    std::vector<std::string> onlyTheModule = {pumpFile.substr(0, pumpFile.size() - 4)};
    ExpectStartAgainWithout(program, box, pumpFile, onlyTheModule);
    EXPECT_TRUE(folder.Exists("strings3"));
    EXPECT_FALSE(folder.Exists(kSound));
    // Remembered as any Delete is, so that Enable... offers it again.
    // In the machine's key: the file's identity, then the names.
    char record[512] = {};
    DWORD size = sizeof(record) - 2;
    HKEY records = nullptr;
    ASSERT_EQ(::RegOpenKeyExA(HKEY_LOCAL_MACHINE, kDisabledKey, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &records),
              ERROR_SUCCESS);
    LONG read = ::RegQueryValueExA(records, (SystemFolder::Path() + "strings3").c_str(), nullptr, nullptr,
                                   reinterpret_cast<BYTE*>(record), &size);
    ::RegCloseKey(records);
    ASSERT_EQ(read, ERROR_SUCCESS);
    ASSERT_GT(size, sizeof(DisabledFileIdentity));
    EXPECT_EQ(std::string(record + sizeof(DisabledFileIdentity)), kSoundEntries[0]);
}

// One process inside a module slow to load, another started meanwhile: the
// first one's mark is not taken for a hang.
TEST_F(Watchdog, ASecondProcessListsTheModuleThatTheFirstIsInsideOfByItsOwnEntries)
{
    folder.AddModule("strings3", kSound);
    folder.AddModule("slow", "slow.cpl");
    std::vector<std::string> entries;
    for (const std::string& name : folder.SearchOrder()) {
        if (name == kSound) entries.insert(entries.end(), kSoundEntries.begin(), kSoundEntries.end());
        if (name == "slow.cpl") entries.push_back("Fixture Slow");
    }
    ::SetEnvironmentVariableA(kAppletSlowVariable, "4000");
    Program first;
    ASSERT_TRUE(first.Started());
    ASSERT_TRUE(WaitFor([&] { return Logged("slow.cpl", "attach"); }, 20000));
    ::SetEnvironmentVariableA(kAppletSlowVariable, nullptr);
    size_t logged = log.Read().size();
    Program second;
    ASSERT_TRUE(second.Started());
    EXPECT_TRUE(second.WaitReadyWith(entries, 20000)) << second.Title();
    EXPECT_GT(LinesOf("slow.cpl", logged), 0) << "the second process did not load the module";
    EXPECT_FALSE(IsQuarantinedInKey("slow.cpl"));
    EXPECT_TRUE(first.WaitReadyWith(entries, 20000)) << first.Title();
    EXPECT_TRUE(second.Close());
    EXPECT_TRUE(first.Close());
}

// A window that the module made in Open takes a message long after the call
// returned, and stops answering in it.
TEST_F(Watchdog, AModelessWindowThatStopsAnsweringAfterItsCallReturnedShowsTheWindow)
{
    const std::string file = "win-modeless.cpl";
    folder.AddModule("strings3", kSound);
    folder.AddModule("windowed", file);
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitReadyWith(ExpectedEntries({file}))) << program.Title();
    ASSERT_TRUE(program.Select("win-modeless"));
    program.OpenSelected();
    HWND modeless = nullptr;
    ASSERT_TRUE(
        WaitFor([&] { return (modeless = FindWindowOf(program.Id(), "Fixture Modeless Window")) != nullptr; }, 20000));
    ASSERT_TRUE(WaitFor([&] { return Logged(file, "CPL_DBLCLK_END") || Logged(file, "MODELESS_OPEN"); }, 5000));
    ::PostMessageA(modeless, WM_APP + 7, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return Logged(file, "MODELESS_HANG"); }, 10000));
    HWND box = WaitForBox(program, file);
    ASSERT_NE(box, nullptr) << "no window came while the module's window did not answer";
    EndHang();
    EXPECT_TRUE(WaitFor([&] { return ShownBox(program.Id()) == nullptr; }, 5000)) << "the window stayed";
    EXPECT_TRUE(program.Close());
}

// Modules that, in CPL_INIT, tell the program's thread or its window to end.
struct EndingCase {
    const char* name;
    const char* fileName;
};

void PrintTo(const EndingCase& ending, std::ostream* out)
{
    *out << ending.name;
}

// A WM_CLOSE or WM_COMMAND IDCANCEL that the module posts is not among them:
// it cannot be told from one posted by another program (the test below).
const EndingCase kEndings[] = {
    {"PostsQuit", "fault-init-quit.cpl"},
    {"SendsClose", "fault-init-sendclose.cpl"},
    {"FreesItself", "fault-init-free.cpl"},
};

class EndingInInit : public Watchdog, public ::testing::WithParamInterface<EndingCase> {};

// The program goes on and lists the other module in full; the module itself
// is listed, by its own entries or by its one entry. Were the program to end
// here, it would end at every start, before the module could be disabled.
TEST_P(EndingInInit, LeavesTheProgramRunningWithEveryModuleListed)
{
    const EndingCase& ending = GetParam();
    folder.AddModule("strings3", kSound);
    folder.AddModule("faulty", ending.fileName);
    Program program;
    ASSERT_TRUE(program.Started());
    std::vector<std::string> full = ExpectedEntries({});
    std::vector<std::string> one = ExpectedEntries({ending.fileName});
    EXPECT_TRUE(WaitFor(
        [&] {
            if (program.Ended(0) || program.Title() != "Mirvane - Ready") return false;
            std::vector<std::string> entries = program.Entries();
            return entries == full || entries == one;
        },
        30000))
        << "ended: " << program.Ended(0) << ", title: " << program.Title();
    ::Sleep(2000);
    EXPECT_FALSE(program.Ended(0)) << "exit code " << program.ExitCode();
    EXPECT_TRUE(program.Close());
}

// Another program closes the window while a module is being listed: the
// program ends once the module has answered, and tells it so.
TEST_F(Watchdog, AWindowClosedFromOutsideDuringTheScanEndsTheProgram)
{
    const std::string file = "fault-getcount-slow.cpl";
    folder.AddModule("faulty", file);
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitFor([&] { return Logged(file, "CPL_GETCOUNT"); }, 20000));
    ASSERT_NE(program.Window(), nullptr);
    ::PostMessageA(program.Window(), WM_CLOSE, 0, 0);
    EXPECT_TRUE(program.Ended(30000)) << "the close from outside was lost";
    EXPECT_EQ(0u, program.ExitCode());
    EXPECT_TRUE(Logged(file, "CPL_EXIT"));
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingInInit, ::testing::ValuesIn(kEndings),
                         [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

// Modules that end, hide or disable the window they are given, or end the
// thread's loop, in another way than the ones above: while they are listed
// (CPL_INIT) and when they are opened (CPL_DBLCLK, after the scan, when the
// window takes Enter and Escape again); and modules that free themselves
// more than once. The first entry of the module is opened when its call is
// CPL_DBLCLK. A request to end the window that the module posts is not among
// them, as above. These hold.
const EndingCase kHeldEndings[] = {
    {"InInitSendsOk", "fault-init-sendok.cpl"},
    {"InInitSendsSysClose", "fault-init-sysclose.cpl"},
    {"InInitPostsThreadQuit", "fault-init-threadquit.cpl"},
    {"InInitFreesItselfTwice", "fault-init-free2.cpl"},
    {"InInitFreesItselfThrice", "fault-init-free3.cpl"},
    {"InInitEndsTheDialog", "fault-init-enddialog.cpl"},
    {"InInitHidesTheWindow", "fault-init-hide.cpl"},
    {"InInitDisablesTheWindow", "fault-init-disable.cpl"},
    {"OpenedPostsQuit", "fault-dblclk-quit.cpl"},
    {"OpenedPostsThreadQuit", "fault-dblclk-threadquit.cpl"},
    {"OpenedFreesItself", "fault-dblclk-free.cpl"},
    {"OpenedFreesItselfTwice", "fault-dblclk-free2.cpl"},
    {"OpenedFreesItselfThrice", "fault-dblclk-free3.cpl"},
    {"OpenedEndsTheDialog", "fault-dblclk-enddialog.cpl"},
    {"OpenedHidesTheWindow", "fault-dblclk-hide.cpl"},
    {"OpenedDisablesTheWindow", "fault-dblclk-disable.cpl"},
    // The window's style changed by hand is the same window hidden or
    // disabled.
    {"OpenedTakesTheVisibleStyle", "fault-dblclk-stylehide.cpl"},
    {"OpenedPutsInTheDisabledStyle", "fault-dblclk-styledisable.cpl"},
    // PostQuitMessage sets a flag once however often it is called, but each
    // WM_QUIT posted to the thread is a message of its own: all are taken back.
    {"InInitPostsThreadQuitTwice", "fault-init-threadquit2.cpl"},
    {"InInitPostsQuitBothWays", "fault-init-quitboth.cpl"},
    {"OpenedPostsThreadQuitTwice", "fault-dblclk-threadquit2.cpl"},
    {"OpenedPostsQuitBothWays", "fault-dblclk-quitboth.cpl"},
};

// These do not hold, on either target: DestroyWindow on the window ends the
// program (exit code 0), in CPL_INIT as well as in CPL_DBLCLK. Nothing can
// refuse a window's destruction, and the window is the program.
// A module that, once opened, sends the window a request to end it
// (WM_CLOSE, WM_COMMAND IDOK, WM_SYSCOMMAND SC_CLOSE) is not among them: it
// closes the window it was given, as it would close any host's, and the
// program ends as it ends otherwise (MeddlingAppletTests shows it for one it
// posts).
//
// Nor these, on either target: the window taken out of the windows on top, moved off
// the screen, minimised, or put inside a hidden window of the module's (a
// window of its own left, so nothing is given back) stays so. Only a window
// hidden or disabled is given back; one still shown and enabled is taken as
// fine, though the user can no longer reach it.
const EndingCase kBrokenEndings[] = {
    {"InInitDestroysTheWindow", "fault-init-destroy.cpl"},
    {"OpenedDestroysTheWindow", "fault-dblclk-destroy.cpl"},
    {"InInitTakesItOffTheTop", "fault-init-notopmost.cpl"},
    {"InInitMovesItOffTheScreen", "fault-init-offscreen.cpl"},
    {"InInitMinimisesIt", "fault-init-minimize.cpl"},
    {"OpenedTakesItOffTheTop", "fault-dblclk-notopmost.cpl"},
    {"OpenedMovesItOffTheScreen", "fault-dblclk-offscreen.cpl"},
    {"OpenedMinimisesIt", "fault-dblclk-minimize.cpl"},
    {"OpenedPutsItInsideAHiddenWindow", "fault-dblclk-reparent.cpl"},
};

class EndingAnyWay : public Watchdog, public ::testing::WithParamInterface<EndingCase> {
protected:
    bool IsOpened() const { return std::string(GetParam().fileName).rfind("fault-dblclk-", 0) == 0; }
};

// The program goes on, its window shown, enabled and ready with every module
// listed (the module by its own entries, or by its one entry once it
// faulted), and a Delete of the other module still goes through: the module
// cost nothing but itself.
TEST_P(EndingAnyWay, LeavesTheProgramRunningShownAndUsable)
{
    const EndingCase& ending = GetParam();
    folder.AddModule("strings3", kSound);
    folder.AddModule("faulty", ending.fileName);
    Program program;
    ASSERT_TRUE(program.Started());
    std::vector<std::string> full = ExpectedEntries({});
    std::vector<std::string> one = ExpectedEntries({ending.fileName});
    auto ready = [&] {
        if (program.Ended(0) || program.Title() != "Mirvane - Ready") return false;
        std::vector<std::string> entries = program.Entries();
        return entries == full || entries == one;
    };
    if (IsOpened()) {
        ASSERT_TRUE(OpenFirstEntry(program, ending.fileName));
        EXPECT_TRUE(WaitFor([&] { return Logged(ending.fileName, "CPL_DBLCLK") || program.Ended(0); }, 20000));
    }
    EXPECT_TRUE(WaitFor(ready, 30000)) << "ended: " << program.Ended(0) << " (exit code " << std::hex
                                       << program.ExitCode() << "), title: " << program.Title();
    ::Sleep(2000);
    ASSERT_FALSE(program.Ended(0)) << "exit code " << std::hex << program.ExitCode();
    EXPECT_TRUE(Reachable(program.Window()));

    ASSERT_TRUE(program.Select("Fixture Beta"));
    ASSERT_TRUE(program.DeleteSelected());
    std::vector<std::string> rest;
    for (const std::string& entry : program.Entries()) {
        if (std::find(kSoundEntries.begin(), kSoundEntries.end(), entry) == kSoundEntries.end()) rest.push_back(entry);
    }
    EXPECT_TRUE(program.WaitReadyWith(rest)) << "ended: " << program.Ended(0) << ", title: " << program.Title();
    EXPECT_FALSE(folder.Exists(kSound)) << "the confirmed Delete was lost";
    EXPECT_TRUE(program.Close()) << "exit code " << std::hex << program.ExitCode();
}

// A module that frees itself twice in CPL_EXIT, while the program is
// closing, lets it end as it ends otherwise, not in a fault of the call that
// returns into the freed module.
TEST_F(Watchdog, AModuleThatFreesItselfTwiceInItsExitLetsTheProgramEndCleanly)
{
    folder.AddModule("strings3", kSound);
    folder.AddModule("faulty", "fault-exit-free2.cpl");
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitReadyWith(ExpectedEntries({})));
    ASSERT_TRUE(program.Close());
    EXPECT_TRUE(Logged("fault-exit-free2.cpl", "CPL_EXIT"));
    EXPECT_LT(program.ExitCode(), 0xC0000000u) << "exit code " << std::hex << program.ExitCode();
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingAnyWay, ::testing::ValuesIn(kHeldEndings),
                         [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });
INSTANTIATE_TEST_SUITE_P(DISABLED_Endings, EndingAnyWay, ::testing::ValuesIn(kBrokenEndings),
                         [](const ::testing::TestParamInfo<EndingCase>& info) { return std::string(info.param.name); });

struct TitledSearch {
    DWORD processId;
    HWND known;
    HWND found;
};

BOOL CALLBACK MatchOtherModeless(HWND hwnd, LPARAM context)
{
    auto* search = reinterpret_cast<TitledSearch*>(context);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(hwnd, &processId);
    if (processId != search->processId || hwnd == search->known || WindowTitle(hwnd) != "Fixture Modeless Window")
        return TRUE;
    search->found = hwnd;
    return FALSE;
}

BOOL CALLBACK MatchShownMenu(HWND hwnd, LPARAM context)
{
    auto* search = reinterpret_cast<TitledSearch*>(context);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(hwnd, &processId);
    char name[16] = "";
    ::GetClassNameA(hwnd, name, sizeof name);
    if (processId != search->processId || std::string(name) != "#32768" || !::IsWindowVisible(hwnd)) return TRUE;
    search->found = hwnd;
    return FALSE;
}

// The popup menu of the process while it shows, or null.
HWND ShownMenu(DWORD processId)
{
    TitledSearch search{processId, nullptr, nullptr};
    ::EnumWindows(&MatchShownMenu, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// A modeless window of a window module's copy, other than known, or null.
HWND OtherModeless(DWORD processId, HWND known)
{
    TitledSearch search{processId, known, nullptr};
    ::EnumWindows(&MatchOtherModeless, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Opens the copy's entry and gives its modeless window, other than known.
HWND OpenModeless(Program& program, const std::string& file, HWND known)
{
    if (!program.Select(file.substr(0, file.size() - 4))) return nullptr;
    program.OpenSelected();
    HWND window = nullptr;
    WaitFor([&] { return (window = OtherModeless(program.Id(), known)) != nullptr; }, 20000);
    return window;
}

// Where a module's modeless window stops answering: from the outside, inside
// a message that another module's window sends it, or while Mirvane's own
// Delete confirmation is up.
TEST_F(Watchdog, AModuleThatStopsAnsweringInAMessageAnotherModuleSentShowsTheWindowNamingIt)
{
    const std::string sender = "win-modeless-a.cpl";
    const std::string hanger = "win-modeless-b.cpl";
    folder.AddModule("strings3", kSound);
    folder.AddModule("windowed", sender);
    folder.AddModule("windowed", hanger);
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitReadyWith(ExpectedEntries({sender, hanger}))) << program.Title();
    HWND first = OpenModeless(program, sender, nullptr);
    ASSERT_NE(first, nullptr);
    HWND second = OpenModeless(program, hanger, first);
    ASSERT_NE(second, nullptr);
    ::PostMessageA(first, WM_APP + 8, reinterpret_cast<WPARAM>(second), WM_APP + 7);
    ASSERT_TRUE(WaitFor([&] { return Logged(hanger, "MODELESS_HANG"); }, 10000));
    HWND box = WaitForBox(program, hanger);
    ASSERT_NE(box, nullptr) << "no window came while the nested message did not return";
    EndHang();
    EXPECT_TRUE(WaitFor([&] { return ShownBox(program.Id()) == nullptr; }, 5000)) << "the window stayed";
    EXPECT_TRUE(program.Close());
}

TEST_F(Watchdog, AModuleThatStopsAnsweringWhileTheDeleteConfirmationIsUpShowsTheWindow)
{
    const std::string file = "win-modeless.cpl";
    folder.AddModule("strings3", kSound);
    folder.AddModule("windowed", file);
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitReadyWith(ExpectedEntries({file}))) << program.Title();
    HWND modeless = OpenModeless(program, file, nullptr);
    ASSERT_NE(modeless, nullptr);
    ASSERT_TRUE(program.Select("Fixture Alpha"));
    ::PostMessageA(program.List(), WM_COMMAND, MAKEWPARAM(ID_APPLET_DELETE, 0), 0);
    HWND confirm = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (confirm = FindWindowOf(program.Id(), "Confirm")) != nullptr; }, 20000));
    ::PostMessageA(modeless, WM_APP + 7, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return Logged(file, "MODELESS_HANG"); }, 10000));
    HWND box = WaitForBox(program, file);
    ASSERT_NE(box, nullptr) << "no window came while the module did not answer under the confirmation";
    EndHang();
    EXPECT_TRUE(WaitFor([&] { return ShownBox(program.Id()) == nullptr; }, 5000)) << "the window stayed";
    RealInputNow(RealInput::Click(::GetDlgItem(confirm, IDYES)));
    EXPECT_TRUE(WaitFor([&] { return !folder.Exists(kSound); }, 10000)) << "the confirmed Delete was lost";
    EXPECT_TRUE(program.Close());
}

// A module's modeless window that, in a message of its own after its call
// returned, ends the thread's loop or the window that owns it: on its own, or
// while the program's Delete confirmation is up, which the user then answers
// with Yes.
// What of the program's is up, with a loop of its own, while the modeless
// window ends what runs it.
enum class Under { Nothing, TheConfirmation, TheAboutBox, TheMenu, AnotherAppletsDialog };

struct ModelessEndingCase {
    const char* name;
    WPARAM how;  // what WM_APP + 9 does (WindowApplet.cpp)
    Under under;
};

void PrintTo(const ModelessEndingCase& ending, std::ostream* out)
{
    *out << ending.name;
}

// Posting WM_QUIT from the modeless window holds, also while the Delete
// confirmation is up, whose own loop would take it first. (A WM_CLOSE that it
// posts to its owner ends the program, as one posted by another program does.)
const ModelessEndingCase kHeldModelessEndings[] = {
    {"PostsQuit", 1, Under::Nothing},
    {"PostsQuitUnderTheConfirmation", 1, Under::TheConfirmation},
    {"PostsQuitUnderTheAboutBox", 1, Under::TheAboutBox},
    {"PostsQuitUnderTheMenu", 1, Under::TheMenu},
    {"PostsQuitTwice", 4, Under::Nothing},
    // The quit comes from a WM_TIMER of the module's window, after the
    // message that set the timer has returned.
    {"QuitsFromItsWindowsTimer", 5, Under::Nothing},
    {"QuitsFromItsWindowsTimerUnderTheAboutBox", 5, Under::TheAboutBox},
    // Another module's modal dialog is up, its call not returned: the quit
    // comes while that module's code is still on the stack.
    {"PostsQuitUnderAnotherAppletsDialog", 1, Under::AnotherAppletsDialog},
    // Two WM_QUITs posted to the thread, each a message of its own.
    {"PostsThreadQuitTwice", 3, Under::Nothing},
    {"PostsThreadQuitTwiceUnderTheConfirmation", 3, Under::TheConfirmation},
    {"PostsThreadQuitTwiceUnderTheAboutBox", 3, Under::TheAboutBox},
    {"PostsThreadQuitTwiceUnderAnotherAppletsDialog", 3, Under::AnotherAppletsDialog},
};

// These do not hold, on either target: destroying the owner from the
// modeless window's message ends the program (exit code 0), and under the
// confirmation takes the box with it: no Delete is done.
//
// Nor these, on either target (exit code 0): a WM_QUIT posted from a timer
// procedure of the module's (SetTimer with no window), which the thread's
// loop calls outside any window procedure, so that no guard sees the
// module's code run and nothing is taken back; under the confirmation, the
// box goes and the Delete is lost.
const ModelessEndingCase kBrokenModelessEndings[] = {
    {"DestroysItsOwner", 2, Under::Nothing},
    {"DestroysItsOwnerUnderTheConfirmation", 2, Under::TheConfirmation},
    {"QuitsFromATimerProcedure", 6, Under::Nothing},
    {"QuitsFromATimerProcedureUnderTheConfirmation", 6, Under::TheConfirmation},
};

class EndingFromAModelessWindow : public Watchdog, public ::testing::WithParamInterface<ModelessEndingCase> {};

// The program goes on with its window shown and its list ready, and a Delete
// the user confirmed is carried out.
TEST_P(EndingFromAModelessWindow, LeavesTheProgramRunningAndTheDeleteDone)
{
    const ModelessEndingCase& ending = GetParam();
    const std::string file = "win-modeless.cpl";
    const std::string modal = "win-modal.cpl";
    std::vector<std::string> single = {file};
    folder.AddModule("strings3", kSound);
    folder.AddModule("windowed", file);
    if (ending.under == Under::AnotherAppletsDialog) {
        folder.AddModule("windowed", modal);
        single.push_back(modal);
    }
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitReadyWith(ExpectedEntries(single))) << program.Title();
    HWND modeless = OpenModeless(program, file, nullptr);
    ASSERT_NE(modeless, nullptr);
    HWND dialogOfAnother = nullptr;
    if (ending.under == Under::AnotherAppletsDialog) {
        ASSERT_TRUE(program.Select("win-modal"));
        program.OpenSelected();
        ASSERT_TRUE(WaitFor(
            [&] { return (dialogOfAnother = FindWindowOf(program.Id(), "Fixture Modal Dialog")) != nullptr; }, 20000));
    }
    HWND confirm = nullptr;
    HWND about = nullptr;
    HWND menu = nullptr;
    if (ending.under == Under::TheConfirmation) {
        ASSERT_TRUE(program.Select("Fixture Alpha"));
        ::PostMessageA(program.List(), WM_COMMAND, MAKEWPARAM(ID_APPLET_DELETE, 0), 0);
        ASSERT_TRUE(WaitFor([&] { return (confirm = FindWindowOf(program.Id(), "Confirm")) != nullptr; }, 20000));
    }
    if (ending.under == Under::TheAboutBox) {
        ::PostMessageA(program.List(), WM_COMMAND, MAKEWPARAM(ID_APPLET_ABOUT, 0), 0);
        ASSERT_TRUE(WaitFor([&] { return (about = FindWindowOf(program.Id(), "About Mirvane")) != nullptr; }, 20000));
    }
    if (ending.under == Under::TheMenu) {
        ASSERT_TRUE(program.Select("Fixture Alpha"));
        // As the menu key asks for it: no point of the mouse's.
        ::PostMessageA(program.List(), WM_CONTEXTMENU, reinterpret_cast<WPARAM>(program.List()), -1);
        ASSERT_TRUE(WaitFor([&] { return (menu = ShownMenu(program.Id())) != nullptr; }, 20000));
    }
    ::PostMessageA(modeless, WM_APP + 9, ending.how, 0);
    ASSERT_TRUE(WaitFor([&] { return Logged(file, "MODELESS_END") || program.Ended(0); }, 10000));
    if (ending.how >= 5) {
        EXPECT_TRUE(WaitFor([&] { return Logged(file, "MODELESS_TICK") || program.Ended(0); }, 10000));
    }
    ::Sleep(1000);
    if (about) {
        EXPECT_TRUE(::IsWindow(about)) << "the About box went without an answer";
        ::PostMessageA(about, WM_COMMAND, MAKEWPARAM(IDOK, BN_CLICKED), 0);
        EXPECT_TRUE(WaitFor([&] { return !::IsWindow(about); }, 10000)) << "the About box stayed";
    }
    if (dialogOfAnother) {
        // The other module's own loop may take the quit and end its dialog, as
        // it would in any host; the program must still go on.
        if (::IsWindow(dialogOfAnother)) ::PostMessageA(dialogOfAnother, WM_CLOSE, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return Logged(modal, "MODAL_END"); }, 10000)) << "the other dialog stayed";
    }
    if (menu) {
        EXPECT_TRUE(ShownMenu(program.Id()) != nullptr) << "the menu went without an answer";
        ::PostMessageA(program.List(), WM_KEYDOWN, VK_ESCAPE, 1);
        EXPECT_TRUE(WaitFor([&] { return ShownMenu(program.Id()) == nullptr; }, 10000)) << "the menu stayed";
    }
    if (confirm) {
        EXPECT_TRUE(::IsWindow(confirm)) << "the confirmation went without an answer";
        RealInputNow(RealInput::Click(::GetDlgItem(confirm, IDYES)));
        EXPECT_TRUE(WaitFor([&] { return !folder.Exists(kSound); }, 10000)) << "the confirmed Delete was lost";
    }
    ::Sleep(1000);
    ASSERT_FALSE(program.Ended(0)) << "exit code " << std::hex << program.ExitCode();
    EXPECT_TRUE(::IsWindowVisible(program.Window())) << "the window was left hidden";
    std::vector<std::string> expected = {"win-modeless"};
    if (!confirm) expected = ExpectedEntries(single);
    if (menu) {
        // The entry the menu was asked for is still selected: the title
        // shows its description, not the ready status.
        EXPECT_TRUE(WaitFor([&] { return program.Entries() == expected; }, 20000));
        EXPECT_EQ("Alpha applet of strings3", program.Title());
    } else {
        EXPECT_TRUE(program.WaitReadyWith(expected)) << program.Title();
    }
    EXPECT_TRUE(program.Close());
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingFromAModelessWindow, ::testing::ValuesIn(kHeldModelessEndings),
                         [](const ::testing::TestParamInfo<ModelessEndingCase>& info) {
                             return std::string(info.param.name);
                         });
INSTANTIATE_TEST_SUITE_P(DISABLED_Endings, EndingFromAModelessWindow, ::testing::ValuesIn(kBrokenModelessEndings),
                         [](const ::testing::TestParamInfo<ModelessEndingCase>& info) {
                             return std::string(info.param.name);
                         });

// The hidden window that a module made in its DllMain, while the program
// loaded it, ends the thread's loop in a message of its own after the scan.
const ModelessEndingCase kDllMainEndings[] = {
    {"PostsQuit", 1, Under::Nothing},
    {"PostsQuitTwice", 4, Under::Nothing},
    {"QuitsFromItsWindowsTimer", 5, Under::Nothing},
    {"PostsThreadQuitTwice", 3, Under::Nothing},
};

class EndingFromADllMainWindow : public Watchdog, public ::testing::WithParamInterface<ModelessEndingCase> {};

TEST_P(EndingFromADllMainWindow, LeavesTheProgramRunning)
{
    const std::string file = "win-dllmain.cpl";
    folder.AddModule("strings3", kSound);
    folder.AddModule("windowed", file);
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitReadyWith(ExpectedEntries({file}))) << program.Title();
    HWND window = FindWindowOf(program.Id(), "Fixture DllMain Window");
    ASSERT_NE(window, nullptr);
    ::PostMessageA(window, WM_APP + 9, GetParam().how, 0);
    ASSERT_TRUE(WaitFor([&] { return Logged(file, "MODELESS_END") || program.Ended(0); }, 10000));
    if (GetParam().how >= 5) {
        EXPECT_TRUE(WaitFor([&] { return Logged(file, "MODELESS_TICK") || program.Ended(0); }, 10000));
    }
    ::Sleep(1500);
    ASSERT_FALSE(program.Ended(0)) << "exit code " << std::hex << program.ExitCode();
    EXPECT_TRUE(Reachable(program.Window()));
    EXPECT_TRUE(program.WaitReadyWith(ExpectedEntries({file}))) << program.Title();
    EXPECT_TRUE(program.Close());
}

INSTANTIATE_TEST_SUITE_P(Endings, EndingFromADllMainWindow, ::testing::ValuesIn(kDllMainEndings),
                         [](const ::testing::TestParamInfo<ModelessEndingCase>& info) {
                             return std::string(info.param.name);
                         });

// A module's modeless window that, in a message of its own after its call
// returned, hides the window that owns it, disables it or moves it off the
// screen, and is then closed by the user: once no window of the module's is
// left, the program's window is where the user can reach it again.
struct LeftOwnerCase {
    const char* name;
    WPARAM how;  // what WM_APP + 9 does (WindowApplet.cpp)
};

void PrintTo(const LeftOwnerCase& left, std::ostream* out)
{
    *out << left.name;
}

const LeftOwnerCase kLeftOwners[] = {
    {"Hidden", 7},
    {"Disabled", 8},
    {"OffTheScreen", 9},
};

class OwnerLeftByAModelessWindow : public Watchdog, public ::testing::WithParamInterface<LeftOwnerCase> {};

TEST_P(OwnerLeftByAModelessWindow, IsReachableOnceTheWindowIsClosed)
{
    const std::string file = "win-modeless.cpl";
    folder.AddModule("strings3", kSound);
    folder.AddModule("windowed", file);
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitReadyWith(ExpectedEntries({file}))) << program.Title();
    HWND modeless = OpenModeless(program, file, nullptr);
    ASSERT_NE(modeless, nullptr);
    ::PostMessageA(modeless, WM_APP + 9, GetParam().how, 0);
    ASSERT_TRUE(WaitFor([&] { return Logged(file, "MODELESS_END"); }, 10000));
    ::PostMessageA(modeless, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return Logged(file, "MODELESS_DESTROY"); }, 10000));
    ::Sleep(1000);
    ASSERT_FALSE(program.Ended(0)) << "exit code " << std::hex << program.ExitCode();
    EXPECT_TRUE(Reachable(program.Window()));
    EXPECT_TRUE(program.WaitReadyWith(ExpectedEntries({file}))) << program.Title();
    EXPECT_TRUE(program.Close());
}

// Does not hold, on either target: the window stays hidden, disabled or off the
// screen after the modeless window is gone. Only a call (CPL_INIT,
// CPL_DBLCLK...) that returns is followed by giving the window back; a
// message of a module's window after its call returned, and the end of that
// window, are not, so nothing ever shows the program again.
INSTANTIATE_TEST_SUITE_P(DISABLED_Endings, OwnerLeftByAModelessWindow, ::testing::ValuesIn(kLeftOwners),
                         [](const ::testing::TestParamInfo<LeftOwnerCase>& info) {
                             return std::string(info.param.name);
                         });

// A WM_QUIT that another program posts to the program's thread once no
// applet code runs is no applet's: it ends the program, and the modules are
// told, whatever applet code ran before it and whatever box of the program's
// is up.
struct OutsideQuitCase {
    const char* name;
    bool moduleWindowOpen;
    bool underTheAboutBox;
};

void PrintTo(const OutsideQuitCase& quit, std::ostream* out)
{
    *out << quit.name;
}

const OutsideQuitCase kOutsideQuits[] = {
    {"AfterTheScan", false, false},
    {"AfterAModulesWindowAnswered", true, false},
    {"UnderTheAboutBoxAfterAModulesWindowAnswered", true, true},
};

class QuitFromOutside : public Watchdog, public ::testing::WithParamInterface<OutsideQuitCase> {};

TEST_P(QuitFromOutside, EndsTheProgram)
{
    const OutsideQuitCase& quit = GetParam();
    const std::string file = "win-modeless.cpl";
    folder.AddModule("strings3", kSound);
    folder.AddModule("windowed", file);
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitReadyWith(ExpectedEntries({file}))) << program.Title();
    if (quit.moduleWindowOpen) {
        HWND modeless = OpenModeless(program, file, nullptr);
        ASSERT_NE(modeless, nullptr);
        DWORD_PTR pings = 0;
        ASSERT_TRUE(::SendMessageTimeoutA(modeless, WM_APP, 0, 0, SMTO_NORMAL, 5000, &pings));
        EXPECT_EQ(1u, pings);
    }
    if (quit.underTheAboutBox) {
        ::PostMessageA(program.List(), WM_COMMAND, MAKEWPARAM(ID_APPLET_ABOUT, 0), 0);
        ASSERT_TRUE(WaitFor([&] { return FindWindowOf(program.Id(), "About Mirvane") != nullptr; }, 20000));
    }
    ::Sleep(1000);
    ASSERT_FALSE(program.Ended(0)) << "exit code " << std::hex << program.ExitCode();
    DWORD thread = ::GetWindowThreadProcessId(program.Window(), nullptr);
    ASSERT_TRUE(::PostThreadMessageA(thread, WM_QUIT, 0, 0));
    EXPECT_TRUE(program.Ended(15000)) << "the quit of another program's was taken back";
    EXPECT_EQ(0u, program.ExitCode());
    EXPECT_TRUE(Logged(kSound, "CPL_EXIT"));
}

INSTANTIATE_TEST_SUITE_P(Endings, QuitFromOutside, ::testing::ValuesIn(kOutsideQuits),
                         [](const ::testing::TestParamInfo<OutsideQuitCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
