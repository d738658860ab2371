/*
 * Watches and drives a running Mirvane from a second process, through process and module
 * snapshots, window enumeration, posted or real input, the registry and the applet log. A case's
 * SetUp readies the registry key and the environment, which a program inherits when it starts, so
 * both must come before the start. AddModules then fills the folder, and its search order decides
 * the entries Expected lists and the host HostIndex gives. An open is proved by a new line in the
 * log, not by what the window shows. A snapshot or a window search tells only of its own moment,
 * so what takes time is polled with WaitFor.
 */
#include "HostingFixture.h"

#include <tlhelp32.h>

#include <algorithm>
#include <cstdio>
#include <map>

#include "RealInput.h"
#include "WindowTesting.h"
#include "containment/AppletHosts.h"
#include "resource.h"

using namespace testing_support;

namespace hosting {

// The parts are appended to a file name and to one another, so each begins with its own space:
// "x.cpl", kEndedItsProcess and this one give "x.cpl ended its process while Mirvane asked about
// it. Delete disables it."
const char kAskedAbout[] = " while Mirvane asked about it. Delete disables it.";
const char kWhileOpen[] = " while it was open. Delete disables it.";
const char kEndedItsProcess[] = " ended its process";
const char kBrokeMessages[] = " stopped working (it broke its host's messages)";
// Complete after the file name; no part saying when it happened follows it.
const char kStoppedAnswering[] =
    " stopped answering and was ended; it is not loaded. Open tries it again; Delete disables it.";

namespace {

#if defined(_WIN64)
const char kQuarantineKey[] = "Software\\Mirvane Project\\Mirvane\\x64\\Quarantined";
#else
const char kQuarantineKey[] = "Software\\Mirvane Project\\Mirvane\\x86\\Quarantined";
#endif

// The cast to unsigned char matters: tolower is undefined for the negative values a plain char can
// hold.
std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(), [](char c) { return char(::tolower((unsigned char)c)); });
    return text;
}

// The entries of each module that behaves, by file name.
const std::map<std::string, std::vector<std::string>>& OwnEntries()
{
    // Keys must be in lower case, since EntriesOf lowers the name before it looks here.
    static const std::map<std::string, std::vector<std::string>> entries = {
        {"strings3.cpl", {"Fixture Alpha", "Fixture Beta", "Fixture Gamma"}},
        {"single.cpl", {"Fixture Single"}},
        {"noicon.cpl", {"Fixture No Icon"}},
        {"dyna.cpl", {"Fixture Narrow 0", "Fixture Narrow 1"}},
        {"dynw.cpl", {"Fixture Wide 0", "Fixture Wide 1"}},
        {"modal.cpl", {"Fixture Modal"}},
        {"ldata.cpl", {"Fixture lData 0", "Fixture lData 1", "Fixture lData 2"}},
        {"owned-centred.cpl", {"owned-centred"}},
        {"owned-modeless.cpl", {"owned-modeless"}},
    };
    return entries;
}

// Entries of a copy of faulty: "<name without .cpl> <n>".
std::vector<std::string> EntriesOf(const std::string& fileName)
{
    auto own = OwnEntries().find(Lower(fileName));
    if (own != OwnEntries().end()) return own->second;
    // Drops the last four characters without looking at them, so the name must end in ".cpl" or
    // another extension of that length.
    std::string base = fileName.substr(0, fileName.size() - 4);
    // Every copy of the owned-window module lists its one applet by its name.
    if (Lower(base).rfind("owned-", 0) == 0) return {base};
    // "fault-init-av.cpl" gives "fault-init-av 0", "fault-init-av 1" and "fault-init-av 2".
    return {base + " 0", base + " 1", base + " 2"};
}

// Carried through EnumWindows as its LPARAM: the process id goes in, and found stays null unless a
// window passes every test of MatchBox.
struct BoxSearch {
    DWORD processId;
    HWND found;
};

// TRUE passes on to the next window; FALSE ends the enumeration at the first match.
BOOL CALLBACK MatchBox(HWND hwnd, LPARAM context)
{
    auto* search = reinterpret_cast<BoxSearch*>(context);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(hwnd, &processId);
    if (processId != search->processId || WindowTitle(hwnd) != "Mirvane") return TRUE;
    if (!(::GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE)) return TRUE;
    // A window kept ready off the screen is not the box coming up.
    RECT place{};
    if (!::GetWindowRect(hwnd, &place) || place.right <= 0 || place.bottom <= 0) return TRUE;
    // The title alone does not settle it: a window with the applet list is the main window, and
    // the box must have an OK button.
    if (::GetDlgItem(hwnd, IDC_APPLET_LIST) || !::GetDlgItem(hwnd, IDOK)) return TRUE;
    search->found = hwnd;
    return FALSE;
}

}  // namespace

std::vector<DWORD> HostsOf(DWORD parent)
{
    std::vector<DWORD> found;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return found;
    PROCESSENTRY32 entry{};
    // Process32First fails unless dwSize is set beforehand.
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32First(snapshot, &entry); more; more = ::Process32Next(snapshot, &entry)) {
        if (entry.th32ParentProcessID == parent && lstrcmpiA(entry.szExeFile, "Mirvane.exe") == 0)
            found.push_back(entry.th32ProcessID);
    }
    ::CloseHandle(snapshot);
    return found;
}

std::vector<std::string> ModulesOf(DWORD processId)
{
    std::vector<std::string> names;
    // The second flag lets a 64-bit caller see a 32-bit process's modules too. No snapshot can be
    // taken of a process that has ended, so it yields an empty list, and HostsHolding passes over
    // the ended hosts that HostsOf may still return.
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPMODULE | TH32CS_SNAPMODULE32, processId);
    if (snapshot == INVALID_HANDLE_VALUE) return names;
    MODULEENTRY32 entry{};
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Module32First(snapshot, &entry); more; more = ::Module32Next(snapshot, &entry))
        names.push_back(Lower(entry.szModule));
    ::CloseHandle(snapshot);
    return names;
}

bool HoldsModule(DWORD processId, const std::string& fileName)
{
    std::vector<std::string> names = ModulesOf(processId);
    return std::find(names.begin(), names.end(), Lower(fileName)) != names.end();
}

std::vector<DWORD> HostsHolding(DWORD parent, const std::string& fileName)
{
    std::vector<DWORD> holding;
    for (DWORD host : HostsOf(parent)) {
        if (HoldsModule(host, fileName)) holding.push_back(host);
    }
    return holding;
}

AnswerWatch::AnswerWatch(HWND window) : m_window(window), m_start(::GetTickCount())
{
    // Started in the body, once all the members the loop uses have their values.
    m_thread = std::thread([this] {
        while (!m_stop) {
            DWORD_PTR ignored = 0;
            // WM_NULL asks nothing of the window but to take the message. A window that has been
            // destroyed counts as a miss as well, not just a slow one.
            if (!::SendMessageTimeoutW(m_window, WM_NULL, 0, 0, SMTO_NORMAL, 1000, &ignored)) {
                // Taken after the wait has run out: a window that falls silent at 3000 ms is
                // recorded at about 4000.
                if (m_missed++ == 0) m_firstMissMs = ::GetTickCount() - m_start;
            }
            ++m_asked;
            ::Sleep(100);
        }
    });
}

AnswerWatch::~AnswerWatch()
{
    // The flag must be set before the join, or the loop would never end. The join can take a
    // little over a second, for one unanswered message and one sleep.
    m_stop = true;
    m_thread.join();
}

::testing::AssertionResult AnswerWatch::AnsweredThroughout() const
{
    // Without this, a watch that had not yet finished its first question would pass as answered.
    if (m_asked == 0) return ::testing::AssertionFailure() << "the window was never asked";
    if (m_missed != 0)
        return ::testing::AssertionFailure() << "the window did not answer within a second " << m_missed << " times of "
                                             << m_asked << ", first " << m_firstMissMs << " ms after the watch began";
    return ::testing::AssertionSuccess();
}

HWND ShownBox(DWORD processId)
{
    BoxSearch search{processId, nullptr};
    ::EnumWindows(&MatchBox, reinterpret_cast<LPARAM>(&search));
    // EnumWindows returns FALSE when MatchBox stops it, so the result is read from here and not
    // from its return value.
    return search.found;
}

// Joins the texts in child order with nothing between them; WaitForBox relies on the question
// coming first.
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

bool PressRealKey(const char* key)
{
    // A program of the system Wine runs on, started through Wine's own way of
    // running one; it hands back no process, so the shell leaves a file when
    // the key went.
    char done[64];
    // Process id and tick count keep one press from taking another's file for its own.
    std::snprintf(done, sizeof done, "/tmp/mirvane-key-%lu-%lu", static_cast<unsigned long>(::GetCurrentProcessId()),
                  static_cast<unsigned long>(::GetTickCount()));
    // The file is written only if xdotool succeeded, while the keyup after the semicolon runs
    // either way, so a press cut short leaves no key held down.
    std::string command = std::string("/bin/sh -c \"timeout 20 xdotool search --name 'Wine desktop' windowfocus ") +
                          "--sync key " + key + " && : > " + done + "; xdotool keyup " + key + "\"";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(nullptr, &command[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process))
        return false;
    if (process.hProcess) ::CloseHandle(process.hProcess);
    if (process.hThread) ::CloseHandle(process.hThread);
    // Wine shows the Unix root as drive Z:, so "/tmp/a" is looked for as "Z:\tmp\a".
    std::string windowsPath = std::string("Z:") + done;
    std::replace(windowsPath.begin(), windowsPath.end(), '/', '\\');
    // Waits 25 s, longer than the 20 s the shell allows xdotool, so a late success is still seen.
    bool went = WaitFor([&] { return ::GetFileAttributesA(windowsPath.c_str()) != INVALID_FILE_ATTRIBUTES; }, 25000);
    ::DeleteFileA(windowsPath.c_str());
    // The key can still be on its way through Wine's desktop when xdotool
    // has ended: a program started at once would take it as its own Enter,
    // which closes its window.
    if (went) ::Sleep(2000);
    return went;
}

void HostingCase::SetUp()
{
    ClearProgramKey();
    char folderPath[MAX_PATH];
    ::GetTempPathA(MAX_PATH, folderPath);
    // With 0 as its number, GetTempFileNameA also creates the file, so the flag exists from the
    // start until EndHang deletes it.
    char file[MAX_PATH];
    ::GetTempFileNameA(folderPath, "hng", 0, file);
    m_hangFlag = file;
    ::SetEnvironmentVariableA(kAppletHangFlagVariable, m_hangFlag.c_str());
}

void HostingCase::TearDown()
{
    // The double-click variable is cleared too, though SetUp does not set it: a value set by one
    // case would otherwise reach the programs of the next, which run from the same test process.
    EndHang();
    ::SetEnvironmentVariableA(kAppletHangFlagVariable, nullptr);
    ::SetEnvironmentVariableA(kAppletDblClkVariable, nullptr);
    ClearProgramKey();
}

const std::vector<std::string>& HostingCase::WellBehaved()
{
    // Each name needs its row in OwnEntries; without one, EntriesOf would expect three numbered
    // entries.
    static const std::vector<std::string> names = {"strings3.cpl", "single.cpl", "noicon.cpl", "dyna.cpl",
                                                   "dynw.cpl",     "modal.cpl",  "ldata.cpl"};
    return names;
}

void HostingCase::AddModules(const std::string& module, const std::string& fileName)
{
    // The fixture module is the file name without its extension: "single.cpl" is a copy of
    // "single".
    for (const std::string& name : WellBehaved()) folder.AddModule(name.substr(0, name.size() - 4), name);
    folder.AddModule(module, fileName);
}

// With eight modules over four hosts, the file at position 5 goes to host 5 % 4 = 1, beside the
// one at position 1. Positions follow the search order, so adding a file can move others. A file
// not in the folder gives -1.
int HostingCase::HostIndex(const std::string& fileName) const
{
    std::vector<std::string> order = folder.SearchOrder();
    for (size_t i = 0; i < order.size(); ++i) {
        if (SameModuleName(order[i], fileName))
            return int(i) % AppletHosts::SharedHostsFor(static_cast<int>(order.size()));
    }
    return -1;
}

std::vector<std::string> HostingCase::Expected(const std::vector<std::string>& single) const
{
    std::vector<std::string> entries;
    for (const std::string& name : folder.SearchOrder()) {
        bool one = false;
        for (const std::string& file : single) one = one || SameModuleName(name, file);
        if (one) {
            // A module in single shrinks to one entry: "fault-init-av" stands in place of its
            // three numbered ones.
            entries.push_back(name.substr(0, name.size() - 4));
        } else {
            std::vector<std::string> own = EntriesOf(name);
            entries.insert(entries.end(), own.begin(), own.end());
        }
    }
    return entries;
}

::testing::AssertionResult HostingCase::Describes(Program& program, const std::string& entry, const std::string& part)
{
    if (!program.Select(entry)) return ::testing::AssertionFailure() << "no entry " << entry;
    std::string title;
    // The title is polled because it may change some time after the selection; the last one read
    // is kept for the failure message.
    if (WaitFor([&] { return (title = program.Title()).find(part) != std::string::npos; }, 3000))
        return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the title of " << entry << " says \"" << title << "\", not \"" << part
                                         << "\"";
}

::testing::AssertionResult HostingCase::Opens(Program& program, const std::string& fileName)
{
    std::string first = EntriesOf(fileName).front();
    // Counted before the open, as earlier opens stay in the log: a second open must take the count
    // from 1 to 2.
    int before = Count(fileName, "CPL_DBLCLK");
    if (!program.Select(first)) return ::testing::AssertionFailure() << "no entry " << first;
    program.OpenSelected();
    if (!WaitFor([&] { return Count(fileName, "CPL_DBLCLK") > before; }, 15000))
        return ::testing::AssertionFailure() << first << " of " << fileName << " was not opened";
    return ::testing::AssertionSuccess();
}

void HostingCase::ExpectOthersOpen(Program& program, const std::string& except)
{
    for (const std::string& name : WellBehaved()) {
        // Modules absent from the folder are skipped, so a case that added only some of them can
        // call this.
        if (name == except || !folder.Exists(name)) continue;
        EXPECT_TRUE(Opens(program, name));
    }
}

std::string HostingCase::Seen(Program& program, const std::string& fileName)
{
    if (program.Ended(0)) return "the program has ended, with exit code " + std::to_string(program.ExitCode());
    if (!program.Window()) return "the program shows no window";
    std::string seen = "the title says \"" + program.Title() + "\"; the entries are";
    for (const std::string& entry : program.Entries()) seen += " [" + entry + "]";
    const std::string base = fileName.substr(0, fileName.size() - 4);
    // Moves the list's selection, so call it where that no longer matters, as in a failure's
    // message.
    if (program.Select(base)) seen += "; " + base + " is described as \"" + program.Title() + "\"";
    return seen;
}

HWND HostingCase::WaitForBox(Program& program, const std::string& fileName, DWORD milliseconds)
{
    HWND box = nullptr;
    WaitFor([&] { return (box = ShownBox(program.Id())) != nullptr; }, milliseconds);
    if (box) {
        std::string text = BoxText(box);
        // rfind from position 0 tests for a prefix. A box with another text fails the case but is
        // still returned, so the caller can go on to answer it.
        EXPECT_EQ(text.rfind(fileName + " is not answering. End it?", 0), 0u) << "the box says: " << text;
    } else {
        ADD_FAILURE() << "no box named " << fileName << " within " << milliseconds << " ms; "
                      << Seen(program, fileName);
    }
    return box;
}

bool HostingCase::Click(HWND box, int id)
{
    return RealInputNow(RealInput::Click(::GetDlgItem(box, id)));
}

void HostingCase::PostClick(HWND box, int id)
{
    ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(id, BN_CLICKED), reinterpret_cast<LPARAM>(::GetDlgItem(box, id)));
}

bool HostingCase::Logged(const std::string& fileName, const std::string& event, size_t from) const
{
    return Count(fileName, event, from) > 0;
}

int HostingCase::Count(const std::string& fileName, const std::string& event, size_t from) const
{
    std::vector<AppletLogLine> lines = log.Read();
    int count = 0;
    // from is a position in the whole log, not among this module's lines: 5 skips the first five
    // lines, whichever module wrote them. One past the end counts 0.
    for (size_t i = from; i < lines.size(); ++i)
        count += SameModuleName(lines[i].module, fileName) && lines[i].event == event;
    return count;
}

bool HostingCase::Quarantined(const std::string& fileName)
{
    // A missing key, a missing value, another type or a number other than 1 all read as not
    // quarantined.
    DWORD value = 0;
    DWORD size = sizeof value;
    return ::RegGetValueA(HKEY_CURRENT_USER, kQuarantineKey, fileName.c_str(), RRF_RT_REG_DWORD, nullptr, &value,
                          &size) == ERROR_SUCCESS &&
           value == 1;
}

}  // namespace hosting
