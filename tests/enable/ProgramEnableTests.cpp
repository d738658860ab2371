// Enable through Mirvane.exe itself, in processes of its own: what one run
// disabled, the next run offers and enables, and a start forgets what was
// enabled by hand in between.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <functional>
#include <string>
#include <vector>

#include "AppletLog.h"
#include "RealInput.h"
#include "SystemFolder.h"
#include "WindowTesting.h"
#include "resource.h"

using namespace testing_support;

namespace {

#if defined(_WIN64)
// The two names swap with the bitness of the build, so the tests can check that a record lands
// under the key of their own target and not under the other one.
const char kOwnKey[] = "Software\\Mirvane Project\\Mirvane\\x64\\Disabled";
const char kOtherKey[] = "Software\\Mirvane Project\\Mirvane\\x86\\Disabled";
#else
const char kOwnKey[] = "Software\\Mirvane Project\\Mirvane\\x86\\Disabled";
const char kOtherKey[] = "Software\\Mirvane Project\\Mirvane\\x64\\Disabled";
#endif
// What the list shows while both modules are in place: the first three entries come from
// strings3.cpl, the last from single.cpl.
const std::vector<std::string> kAll = {"Fixture Alpha", "Fixture Beta", "Fixture Gamma", "Fixture Single"};

// The condition is tested before the clock, so it runs at least once and a success found late
// still counts. Callers also use it to store what it found, such as a window handle or the last
// text read.
bool WaitFor(const std::function<bool()>& condition, DWORD milliseconds)
{
    DWORD start = ::GetTickCount();
    while (!condition()) {
        // Unsigned subtraction stays right when the tick count wraps: a start of 0xFFFFFFF0 and a
        // present count of 0x10 give 0x20, that is 32 ms.
        if (::GetTickCount() - start > milliseconds) return false;
        ::Sleep(20);
    }
    return true;
}

// The program's records, in the machine's key in its 64-bit view.
bool HasRecord(const char* keyPath, const std::string& path)
{
    HKEY key = nullptr;
    // The 64-bit view is asked for by name, since a 32-bit test would otherwise be redirected to
    // another part of the registry. A key that isn't there counts as no record.
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, keyPath, 0, KEY_QUERY_VALUE | KEY_WOW64_64KEY, &key) != ERROR_SUCCESS) {
        return false;
    }
    // The full path of the disabled file is the name of the value. Only its existence is asked
    // for, so no buffer is passed.
    bool found = ::RegQueryValueExA(key, path.c_str(), nullptr, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return found;
}

void ClearRecords()
{
    // An absent key is the usual case, so the results are ignored. The user's key is cleared too,
    // because one test writes records there.
    for (const char* key : {kOwnKey, kOtherKey}) {
        ::RegDeleteKeyExA(HKEY_LOCAL_MACHINE, key, KEY_WOW64_64KEY, 0);
        ::RegDeleteKeyA(HKEY_CURRENT_USER, key);
    }
}

// A list box of another process read through the wide calls, which Wine
// answers across processes.
std::vector<std::string> LinesOf(HWND list)
{
    std::vector<std::string> lines;
    DWORD_PTR count = 0;
    // A null list, or one that gives no answer within five seconds, yields no lines, so a caller
    // that polls for entries simply tries again.
    if (!list || !::SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_NORMAL, 5000, &count)) return lines;
    for (DWORD_PTR i = 0; i < count; ++i) {
        wchar_t text[1024] = L"";
        DWORD_PTR length = 0;
        // The buffer holds 1023 characters and the terminator. The test also skips LB_ERR, which
        // is -1 and becomes a huge unsigned value, for instance when the list shrank after it was
        // counted.
        if (!::SendMessageTimeoutW(list, LB_GETTEXTLEN, i, 0, SMTO_NORMAL, 5000, &length) || length >= 1024) continue;
        ::SendMessageTimeoutW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, nullptr);
        // Converted to the ANSI code page so that the lines compare with the narrow literals of
        // the tests.
        char narrow[1024] = "";
        ::WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
        lines.push_back(narrow);
    }
    return lines;
}

// Carries the question into the window enumeration and the answer out of it; found stays null when
// nothing matches.
struct TitleSearch {
    DWORD processId;
    const char* title;
    HWND found;
};

// Returning FALSE ends the enumeration, so the first match wins. The caller reads the found field
// and not the result of EnumWindows.
BOOL CALLBACK MatchTitledWindow(HWND hwnd, LPARAM context)
{
    auto* search = reinterpret_cast<TitleSearch*>(context);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(hwnd, &processId);
    char text[256] = "";
    ::GetWindowTextA(hwnd, text, sizeof text);
    // The title must match exactly, and the window must be visible and belong to the started
    // process, so a box of the same title in another program isn't taken for ours.
    if (processId != search->processId || std::string(text) != search->title || !::IsWindowVisible(hwnd)) return TRUE;
    search->found = hwnd;
    return FALSE;
}

// Mirvane.exe as a user starts it, steered with the messages its own
// controls send.
class Program {
public:
    // Nothing is asserted here. If the process can't be started, Window() stays null and the first
    // WaitReadyWith fails after its minute.
    Program()
    {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        std::string path = SystemFolder::BuildFolder() + "Mirvane.exe";
        // The quotes keep a path with spaces in one piece, and the string gives CreateProcessA the
        // writable buffer that its parameter asks for.
        std::string commandLine = "\"" + path + "\"";
        m_started = ::CreateProcessA(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                     &startup, &m_process) != FALSE;
    }
    // A failed ASSERT leaves the test body with the program still running. It is ended and waited
    // for here, before TearDown clears the records, because the object is local to the body.
    ~Program()
    {
        if (!m_started) return;
        if (::WaitForSingleObject(m_process.hProcess, 0) != WAIT_OBJECT_0) {
            ::TerminateProcess(m_process.hProcess, 1);
            ::WaitForSingleObject(m_process.hProcess, 30000);
        }
        ::CloseHandle(m_process.hThread);
        ::CloseHandle(m_process.hProcess);
    }
    // A copy would close the same process handles twice.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    // The window appears some time after the start, so each call looks again until it is found;
    // from then on the handle is kept.
    HWND Window()
    {
        if (!m_window && m_started) m_window = FindDialogOfProcess(m_process.dwProcessId, IDC_APPLET_LIST);
        return m_window;
    }
    HWND List() { return Window() ? ::GetDlgItem(Window(), IDC_APPLET_LIST) : nullptr; }
    HWND FindWindowTitled(const char* title)
    {
        TitleSearch search{m_process.dwProcessId, title, nullptr};
        ::EnumWindows(&MatchTitledWindow, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // Ready, with these entries in any order: the folder's search decides it.
    ::testing::AssertionResult WaitReadyWith(std::vector<std::string> expected)
    {
        // Both sides are sorted, so order doesn't matter, but an extra, missing or repeated entry
        // still does.
        std::sort(expected.begin(), expected.end());
        std::string title;
        std::vector<std::string> entries;
        // The title and entries live outside the lambda so that the state of the last poll can go
        // into the failure message.
        bool ready = WaitFor(
            [&] {
                char text[256] = "";
                if (Window()) ::GetWindowTextA(Window(), text, sizeof text);
                title = text;
                entries = LinesOf(List());
                std::sort(entries.begin(), entries.end());
                // The title alone would not do after a delete or an enable, when the old list may
                // still be showing.
                return title == "Mirvane - Ready" && entries == expected;
            },
            60000);
        if (ready) return ::testing::AssertionSuccess();
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << "title \"" << title << "\", " << entries.size() << " entries:";
        for (const std::string& entry : entries) failure << " \"" << entry << "\"";
        return failure;
    }

    // Selects the entry and asks for its Delete as the menu does; the box
    // that asks, or null.
    HWND AskToDelete(const std::string& entry)
    {
        // Read in the list's own order and left unsorted, because the position found is the index
        // that gets selected.
        std::vector<std::string> entries = LinesOf(List());
        size_t index = 0;
        while (index < entries.size() && entries[index] != entry) ++index;
        if (index == entries.size()) return nullptr;
        // The selection is sent and answered first, so that the command finds it in place. The
        // command is posted, which lets the test go on while the question is open.
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutA(List(), LB_SETCURSEL, index, 0, SMTO_NORMAL, 5000, &ignored);
        ::PostMessageA(List(), WM_COMMAND, MAKEWPARAM(ID_APPLET_DELETE, 0), 0);
        HWND confirm = nullptr;
        // The assignment inside the condition keeps the handle; it is still null if no box shows
        // up within 20 seconds.
        WaitFor([&] { return (confirm = FindWindowTitled("Confirm")) != nullptr; }, 20000);
        return confirm;
    }

    // Delete from the entry's menu, confirmed with the user's own click on Yes.
    bool Delete(const std::string& entry)
    {
        HWND confirm = AskToDelete(entry);
        // Real input is needed here: the ProgramBoxes tests below expect the box to ignore an
        // answer that arrives as a message from another process.
        return confirm && RealInputNow(RealInput::Click(::GetDlgItem(confirm, IDYES)));
    }

    // The box that "Enable..." opens.
    HWND OpenEnableBox()
    {
        ::PostMessageA(List(), WM_COMMAND, MAKEWPARAM(ID_APPLET_ENABLE, 0), 0);
        HWND box = nullptr;
        WaitFor([&] { return (box = FindWindowTitled("Enable applets")) != nullptr; }, 20000);
        return box;
    }

    // True only if the process ends by itself within 30 seconds. After a false result the
    // destructor still terminates it.
    bool Close()
    {
        if (Window()) ::PostMessageA(Window(), WM_CLOSE, 0, 0);
        return ::WaitForSingleObject(m_process.hProcess, 30000) == WAIT_OBJECT_0;
    }

private:
    // The handles in here are valid only while m_started is true.
    PROCESS_INFORMATION m_process{};
    bool m_started = false;
    HWND m_window = nullptr;
};

class ProgramEnable : public ::testing::Test {
protected:
    void SetUp() override
    {
        // Cleared before as well as after each test, since records left by a run that was cut
        // short would be offered by the next one.
        ClearRecords();
        folder.AddModule("strings3", "strings3.cpl");
        folder.AddModule("single", "single.cpl");
    }
    void TearDown() override { ClearRecords(); }

    // One run that disables strings3 and ends.
    void DeleteSoundModuleInARun()
    {
        // The process has ended before this returns, so a later Program can know of the disabled
        // module only through what was stored.
        Program program;
        ASSERT_TRUE(program.WaitReadyWith(kAll));
        ASSERT_TRUE(program.Delete("Fixture Beta"));
        // Deleting one applet disables its whole module: Alpha and Gamma disappear along with
        // Beta.
        ASSERT_TRUE(program.WaitReadyWith({"Fixture Single"}));
        ASSERT_TRUE(program.Close());
        // Disabling keeps the file and only takes off its extension, strings3.cpl becoming
        // strings3.
        ASSERT_TRUE(folder.Exists("strings3"));
    }

    // Serves both as the path of the renamed file and as the name of its record.
    std::string Disabled() const { return SystemFolder::Path() + "strings3"; }

    SystemFolder folder;
    ScopedAppletLog log;
};

TEST_F(ProgramEnable, ADeleteInOneRunIsEnabledInTheNext)
{
    DeleteSoundModuleInARun();
    EXPECT_TRUE(HasRecord(kOwnKey, Disabled()));
    EXPECT_FALSE(HasRecord(kOtherKey, Disabled())) << "kept under this target's own key";

    Program program;
    ASSERT_TRUE(program.WaitReadyWith({"Fixture Single"}));
    HWND box = program.OpenEnableBox();
    ASSERT_TRUE(box) << "no Enable box";
    HWND lines = ::GetDlgItem(box, IDC_DISABLED_LIST);
    // A line shows the module under its enabled name, with the extension back, followed by its
    // applets.
    EXPECT_EQ(std::vector<std::string>{"strings3.cpl: Fixture Alpha, Fixture Beta, Fixture Gamma"}, LinesOf(lines));
    // The test selects no line first, so Enter alone has to enable the one shown.
    EXPECT_TRUE(RealInputNow(RealInput::Key(box, "Return")));
    EXPECT_TRUE(WaitFor([&] { return LinesOf(lines).empty(); }, 20000)) << "the line stayed";
    ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_TRUE(program.WaitReadyWith(kAll)) << "the applets are back after the rescan";
    EXPECT_TRUE(folder.Exists("strings3.cpl"));
    EXPECT_FALSE(folder.Exists("strings3"));
    EXPECT_FALSE(HasRecord(kOwnKey, Disabled()));
    EXPECT_TRUE(program.Close());
}

TEST_F(ProgramEnable, ARecordWhoseFileWasRenamedBackByHandIsForgottenAtTheNextStart)
{
    DeleteSoundModuleInARun();
    ASSERT_TRUE(HasRecord(kOwnKey, Disabled()));
    // The same rename that enabling does, made between two runs, so the record now names a file
    // that no longer exists.
    ASSERT_TRUE(::MoveFileA(Disabled().c_str(), (Disabled() + ".cpl").c_str()));

    Program program;
    ASSERT_TRUE(program.WaitReadyWith(kAll));
    // Looked up only once the program is ready, which gives the start time to drop the stale
    // record.
    EXPECT_FALSE(HasRecord(kOwnKey, Disabled()));
    HWND box = program.OpenEnableBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(std::vector<std::string>{}, LinesOf(::GetDlgItem(box, IDC_DISABLED_LIST)));
    ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_TRUE(program.Close());
}

// What any program the user runs may write: records in the user's key, in
// the form the program wrote there before, for a file of the folder and for
// the folder itself and its parent. The program offers none of them.
TEST_F(ProgramEnable, RecordsInTheUsersKeyAreNotOffered)
{
    folder.AddFile("victim.dll", "a file of the folder");
    const std::string path = SystemFolder::Path();
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegCreateKeyExA(HKEY_CURRENT_USER, kOwnKey, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr));
    // The written zero and the literal's own one together end the REG_MULTI_SZ list, and sizeof
    // counts both: 16 characters and 2 zeros make 18 bytes.
    const char names[] = "Game Controllers\0";
    for (const std::string& planted : {path + "victim.dll", path + ".", path + ".."}) {
        ::RegSetValueExA(key, planted.c_str(), 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(names), sizeof names);
    }
    ::RegCloseKey(key);

    Program program;
    ASSERT_TRUE(program.WaitReadyWith(kAll));
    HWND box = program.OpenEnableBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(std::vector<std::string>{}, LinesOf(::GetDlgItem(box, IDC_DISABLED_LIST)));
    // With nothing listed, Enter must rename nothing. The pause after it gives a wrong rename time
    // to show before the files are checked.
    EXPECT_TRUE(RealInputNow(RealInput::Key(box, "Return")));
    ::Sleep(500);
    EXPECT_TRUE(folder.Exists("victim.dll"));
    // The name the file would get if it were enabled like a module, by adding the extension.
    EXPECT_FALSE(folder.Exists("victim.dll.cpl"));
    ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_TRUE(program.Close());
}

// Answers that another process gives the program's boxes, each on its own:
// none renames a file, and the box waits on for the user.
struct Meddling {
    // Becomes the last part of the test's name, so it must be unique and made of letters, digits
    // or underscores.
    const char* name;
    // The button is a control id, which lets one function serve both the question's Yes and the
    // Enable button. The lambdas capture nothing and so convert to this plain pointer.
    void (*give)(HWND box, int button);
};

// GoogleTest finds this overload by the argument's type and prints the name instead of the raw
// bytes.
void PrintTo(const Meddling& m, std::ostream* out)
{
    *out << m.name;
}

// The routes differ in where they enter: a command handed to the box as if its button had reported
// a click, a click message to the button itself, or key and mouse messages below that.
const Meddling kMeddlings[] = {
    {"PostedCommand",
     [](HWND box, int button) {
         ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                        reinterpret_cast<LPARAM>(::GetDlgItem(box, button)));
     }},
    {"SentCommand",
     [](HWND box, int button) {
         // Sent messages wait for the box to handle them, and the timeout keeps the test from
         // hanging if it doesn't.
         DWORD_PTR ignored = 0;
         ::SendMessageTimeoutA(box, WM_COMMAND, MAKEWPARAM(button, BN_CLICKED),
                               reinterpret_cast<LPARAM>(::GetDlgItem(box, button)), SMTO_NORMAL, 5000, &ignored);
     }},
    {"PostedClickMessage", [](HWND box, int button) { ::PostMessageA(::GetDlgItem(box, button), BM_CLICK, 0, 0); }},
    {"SentClickMessage",
     [](HWND box, int button) {
         DWORD_PTR ignored = 0;
         ::SendMessageTimeoutA(::GetDlgItem(box, button), BM_CLICK, 0, 0, SMTO_NORMAL, 5000, &ignored);
     }},
    {"PostedEnterAndSpace",
     [](HWND box, int button) {
         // The keys go to the button first and then Enter to the box itself, so both possible
         // receivers are tried.
         PostKey(::GetDlgItem(box, button), VK_RETURN);
         PostKey(::GetDlgItem(box, button), VK_SPACE);
         PostKey(box, VK_RETURN);
     }},
    {"PostedMouseClick",
     [](HWND box, int button) {
         HWND control = ::GetDlgItem(box, button);
         ::PostMessageA(control, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
         ::PostMessageA(control, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
     }},
    // The key state the check reads, set through a shared input state.
    {"PostedEnterWithTheKeyStateSet",
     [](HWND box, int button) {
         // Attaching makes the two threads share one keyboard state, so what is set here is also
         // what the box's thread reads.
         DWORD thread = ::GetWindowThreadProcessId(box, nullptr);
         ::AttachThreadInput(::GetCurrentThreadId(), thread, TRUE);
         BYTE keys[256] = {};
         ::GetKeyboardState(keys);
         // The high bit of an entry means that the key is down.
         keys[VK_RETURN] = 0x80;
         ::SetKeyboardState(keys);
         PostKey(::GetDlgItem(box, button), VK_RETURN);
         ::Sleep(300);
         // Released only after the pause, so the posted key is handled while Enter still seems
         // held, and before detaching, so that it doesn't stay down for the real input that
         // follows.
         keys[VK_RETURN] = 0;
         ::SetKeyboardState(keys);
         ::AttachThreadInput(::GetCurrentThreadId(), thread, FALSE);
     }},
};

class ProgramBoxes : public ProgramEnable, public ::testing::WithParamInterface<Meddling> {};

// Each box gets the foreign answer first and the real one after it. The second half matters as
// much: a box that ignored everything would pass the first.
TEST_P(ProgramBoxes, AnotherProcesssAnswerRenamesNothingAndTheUsersOwnStillDoes)
{
    const Meddling& m = GetParam();
    Program program;
    ASSERT_TRUE(program.WaitReadyWith(kAll));
    HWND confirm = program.AskToDelete("Fixture Single");
    ASSERT_TRUE(confirm) << "the list box's Delete command, posted, opens the question";
    // There is no event to poll for when nothing should happen, so a fixed pause gives a wrong
    // rename time to show.
    m.give(confirm, IDYES);
    ::Sleep(800);
    EXPECT_TRUE(folder.Exists("single.cpl")) << "renamed without the user";
    EXPECT_TRUE(::IsWindow(confirm) && ::IsWindowVisible(confirm)) << "the question stopped waiting";
    // The user's own Enter on Yes, the default button.
    ASSERT_TRUE(RealInputNow(RealInput::Key(confirm, "Return")));
    ASSERT_TRUE(program.WaitReadyWith({"Fixture Alpha", "Fixture Beta", "Fixture Gamma"}));
    EXPECT_TRUE(folder.Exists("single"));

    HWND box = program.OpenEnableBox();
    ASSERT_TRUE(box);
    HWND lines = ::GetDlgItem(box, IDC_DISABLED_LIST);
    EXPECT_EQ(std::vector<std::string>{"single.cpl: Fixture Single"}, LinesOf(lines));
    m.give(box, IDC_ENABLE_APPLET);
    ::Sleep(800);
    EXPECT_TRUE(folder.Exists("single")) << "enabled without the user";
    // The line must remain too, since the box has to go on offering the module until the user
    // answers.
    EXPECT_EQ(std::vector<std::string>{"single.cpl: Fixture Single"}, LinesOf(lines));
    // The user's own click on Enable.
    ASSERT_TRUE(RealInputNow(RealInput::Click(::GetDlgItem(box, IDC_ENABLE_APPLET))));
    EXPECT_TRUE(WaitFor([&] { return LinesOf(lines).empty(); }, 20000)) << "the user's click did not enable";
    EXPECT_TRUE(folder.Exists("single.cpl"));
    ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_TRUE(program.WaitReadyWith(kAll));
    EXPECT_TRUE(program.Close());
}

// The name function ends each test's name with the route, as in PostedCommand, instead of a bare
// index.
INSTANTIATE_TEST_SUITE_P(FromAnotherProcess, ProgramBoxes, ::testing::ValuesIn(kMeddlings),
                         [](const ::testing::TestParamInfo<Meddling>& info) { return std::string(info.param.name); });

}  // namespace
