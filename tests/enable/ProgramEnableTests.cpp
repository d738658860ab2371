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
#include "SystemFolder.h"
#include "WindowTesting.h"
#include "resource.h"

using namespace testing_support;

namespace {

#if defined(_WIN64)
// The key follows the target this test is built for, so a 64-bit test must be run against a 64-bit
// Mirvane.exe. The other target's key is named only so that the tests can clear it and check that
// it gains no record.
const char kOwnKey[] = "Software\\Mirvane Project\\Mirvane\\x64\\Disabled";
const char kOtherKey[] = "Software\\Mirvane Project\\Mirvane\\x86\\Disabled";
#else
const char kOwnKey[] = "Software\\Mirvane Project\\Mirvane\\x86\\Disabled";
const char kOtherKey[] = "Software\\Mirvane Project\\Mirvane\\x64\\Disabled";
#endif
// What the program lists while both fixture modules are enabled: strings3.cpl supplies Alpha, Beta
// and Gamma, single.cpl supplies Single.
const std::vector<std::string> kAll = {"Fixture Alpha", "Fixture Beta", "Fixture Gamma", "Fixture Single"};

// Polls every 20 ms. The condition is tested before the clock, so it runs at least once, and
// whatever it stores through its captures is the state of the last try.
bool WaitFor(const std::function<bool()>& condition, DWORD milliseconds)
{
    DWORD start = ::GetTickCount();
    while (!condition()) {
        // The unsigned difference stays right when the tick count wraps: from 0xFFFFFFF0 to 0x10
        // it gives 32.
        if (::GetTickCount() - start > milliseconds) return false;
        ::Sleep(20);
    }
    return true;
}

// The full path is the name of a registry value, not of a subkey. No data is requested, so a value
// of any type counts as a record.
bool HasRecord(const char* keyPath, const std::string& path)
{
    return ::RegGetValueA(HKEY_CURRENT_USER, keyPath, path.c_str(), RRF_RT_ANY, nullptr, nullptr, nullptr) ==
           ERROR_SUCCESS;
}

// A list box of another process read through the wide calls, which Wine
// answers across processes.
std::vector<std::string> LinesOf(HWND list)
{
    std::vector<std::string> lines;
    DWORD_PTR count = 0;
    // The timeouts keep a program that stopped answering from hanging the test. A null list or a
    // count that times out gives the same empty result as a list without lines.
    if (!list || !::SendMessageTimeoutW(list, LB_GETCOUNT, 0, 0, SMTO_NORMAL, 5000, &count)) return lines;
    for (DWORD_PTR i = 0; i < count; ++i) {
        wchar_t text[1024] = L"";
        DWORD_PTR length = 0;
        // The buffer holds 1023 characters and the terminator, so a longer line is left out.
        // LB_ERR, read as an unsigned number, is huge and is left out by the same test.
        if (!::SendMessageTimeoutW(list, LB_GETTEXTLEN, i, 0, SMTO_NORMAL, 5000, &length) || length >= 1024) continue;
        ::SendMessageTimeoutW(list, LB_GETTEXT, i, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, nullptr);
        char narrow[1024] = "";
        ::WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
        lines.push_back(narrow);
    }
    return lines;
}

// Carries the search's inputs in and its result out, because EnumWindows passes its callback a
// single LPARAM.
struct TitleSearch {
    DWORD processId;
    const char* title;
    HWND found;
};

BOOL CALLBACK MatchTitledWindow(HWND hwnd, LPARAM context)
{
    auto* search = reinterpret_cast<TitleSearch*>(context);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(hwnd, &processId);
    char text[256] = "";
    ::GetWindowTextA(hwnd, text, sizeof text);
    // TRUE means go on to the next window. The process id keeps out a window with the same title
    // that belongs to another program.
    if (processId != search->processId || std::string(text) != search->title || !::IsWindowVisible(hwnd)) return TRUE;
    // FALSE stops EnumWindows, so the first match is the one kept.
    search->found = hwnd;
    return FALSE;
}

// Mirvane.exe as a user starts it, steered with the messages its own
// controls send.
class Program {
public:
    Program()
    {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        std::string path = SystemFolder::BuildFolder() + "Mirvane.exe";
        std::string commandLine = "\"" + path + "\"";
        // CreateProcess takes the command line as a writable buffer, hence the pointer into the
        // string. If the start fails, m_started stays false, Window() stays null and WaitReadyWith
        // reports the failure once its time is up.
        m_started = ::CreateProcessA(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                     &startup, &m_process) != FALSE;
    }
    // Ends a program that a failed assertion left running. TerminateProcess returns before the
    // process is gone, so the wait comes before the handles are closed and the test goes on.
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
    // A copy would terminate the process and close its handles a second time.
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    HWND Window()
    {
        // The dialog does not exist yet right after the start, so a failed lookup is repeated at
        // the next call and only a window that was found is kept.
        if (!m_window && m_started) m_window = FindDialogOfProcess(m_process.dwProcessId, IDC_APPLET_LIST);
        return m_window;
    }
    HWND List() { return Window() ? ::GetDlgItem(Window(), IDC_APPLET_LIST) : nullptr; }
    HWND FindWindowTitled(const char* title)
    {
        // Searched anew at each call, unlike the main window, because boxes come and go during a
        // run.
        TitleSearch search{m_process.dwProcessId, title, nullptr};
        ::EnumWindows(&MatchTitledWindow, reinterpret_cast<LPARAM>(&search));
        return search.found;
    }

    // Ready, with these entries in any order: the folder's search decides it.
    ::testing::AssertionResult WaitReadyWith(std::vector<std::string> expected)
    {
        std::sort(expected.begin(), expected.end());
        // Declared outside the condition so that the last title and entries seen can be printed
        // when the wait fails.
        std::string title;
        std::vector<std::string> entries;
        bool ready = WaitFor(
            [&] {
                char text[256] = "";
                if (Window()) ::GetWindowTextA(Window(), text, sizeof text);
                title = text;
                entries = LinesOf(List());
                std::sort(entries.begin(), entries.end());
                // Both must hold in the same poll. After a delete the title can still read as
                // ready while the old entries are listed, and the entries alone do not show that
                // the search is over.
                return title == "Mirvane - Ready" && entries == expected;
            },
            60000);
        if (ready) return ::testing::AssertionSuccess();
        ::testing::AssertionResult failure = ::testing::AssertionFailure();
        failure << "title \"" << title << "\", " << entries.size() << " entries:";
        for (const std::string& entry : entries) failure << " \"" << entry << "\"";
        return failure;
    }

    // Delete from the entry's menu, confirmed with Yes.
    bool Delete(const std::string& entry)
    {
        // The index is looked up in a fresh reading, because the folder's search decides the
        // order. An entry that is not listed gives false before anything is sent.
        std::vector<std::string> entries = LinesOf(List());
        size_t index = 0;
        while (index < entries.size() && entries[index] != entry) ++index;
        if (index == entries.size()) return false;
        // The selection is sent, so it stands before the command is handled. The command itself is
        // posted, which leaves this thread free to look for the box it brings up.
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutA(List(), LB_SETCURSEL, index, 0, SMTO_NORMAL, 5000, &ignored);
        ::PostMessageA(List(), WM_COMMAND, MAKEWPARAM(ID_APPLET_DELETE, 0), 0);
        HWND confirm = nullptr;
        if (!WaitFor([&] { return (confirm = FindWindowTitled("Confirm")) != nullptr; }, 20000)) return false;
        ::PostMessageA(confirm, WM_COMMAND, MAKEWPARAM(IDYES, BN_CLICKED), 0);
        return true;
    }

    // The box that "Enable..." opens.
    HWND OpenEnableBox()
    {
        ::PostMessageA(List(), WM_COMMAND, MAKEWPARAM(ID_APPLET_ENABLE, 0), 0);
        HWND box = nullptr;
        WaitFor([&] { return (box = FindWindowTitled("Enable applets")) != nullptr; }, 20000);
        return box;
    }

    // Posting WM_CLOSE only asks for the end. True means that the process really ended within 30
    // seconds, so the next run cannot overlap with this one.
    bool Close()
    {
        if (Window()) ::PostMessageA(Window(), WM_CLOSE, 0, 0);
        return ::WaitForSingleObject(m_process.hProcess, 30000) == WAIT_OBJECT_0;
    }

private:
    PROCESS_INFORMATION m_process{};
    bool m_started = false;
    HWND m_window = nullptr;
};

class ProgramEnable : public ::testing::Test {
protected:
    // The keys are cleared before the test as well as after it, since a run that was cut short may
    // have left records behind. Deleting a key that does not exist merely fails.
    void SetUp() override
    {
        ::RegDeleteKeyA(HKEY_CURRENT_USER, kOwnKey);
        ::RegDeleteKeyA(HKEY_CURRENT_USER, kOtherKey);
        folder.AddModule("strings3", "strings3.cpl");
        folder.AddModule("single", "single.cpl");
    }
    void TearDown() override
    {
        ::RegDeleteKeyA(HKEY_CURRENT_USER, kOwnKey);
        ::RegDeleteKeyA(HKEY_CURRENT_USER, kOtherKey);
    }

    // One run that disables strings3 and ends.
    void DeleteSoundModuleInARun()
    {
        // The scope ends this process before the caller starts its own Program. Deleting Beta
        // removes Alpha and Gamma too, since a whole module is disabled: its file stays in the
        // folder as "strings3", without the extension.
        Program program;
        ASSERT_TRUE(program.WaitReadyWith(kAll));
        ASSERT_TRUE(program.Delete("Fixture Beta"));
        ASSERT_TRUE(program.WaitReadyWith({"Fixture Single"}));
        ASSERT_TRUE(program.Close());
        ASSERT_TRUE(folder.Exists("strings3"));
    }

    // The disabled file's full path, which is also the name of its record; with ".cpl" added it is
    // the enabled file again. It is joined without a separator, so Path() has to end in one.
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
    // The line names the file as it was called while enabled, followed by its applets, although
    // the file on disk has no extension at this point.
    EXPECT_EQ(std::vector<std::string>{"strings3.cpl: Fixture Alpha, Fixture Beta, Fixture Gamma"}, LinesOf(lines));
    ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDC_ENABLE_APPLET, BN_CLICKED),
                   reinterpret_cast<LPARAM>(::GetDlgItem(box, IDC_ENABLE_APPLET)));
    // The click was only posted, so the line's removal is awaited before the box is closed.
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
    // Renamed while no program is running, so only the next start can notice that the record is
    // out of date.
    ASSERT_TRUE(::MoveFileA(Disabled().c_str(), (Disabled() + ".cpl").c_str()));

    Program program;
    ASSERT_TRUE(program.WaitReadyWith(kAll));
    // Checked only after the program is ready, when the work done at the start is over.
    EXPECT_FALSE(HasRecord(kOwnKey, Disabled()));
    HWND box = program.OpenEnableBox();
    ASSERT_TRUE(box);
    EXPECT_EQ(std::vector<std::string>{}, LinesOf(::GetDlgItem(box, IDC_DISABLED_LIST)));
    ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED), 0);
    EXPECT_TRUE(program.Close());
}

}  // namespace
