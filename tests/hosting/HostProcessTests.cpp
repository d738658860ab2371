// The hosts as processes: Mirvane's own process never holds an applet module,
// an applet's dialog is owned by a window of its host's own, no host
// outlives Mirvane however it ends, one that does not answer at close is
// ended, and a host started by hand does nothing.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <string>
#include <vector>

#include "AppletLog.h"
#include "HostingFixture.h"
#include "RunningProgram.h"
#include "WindowTesting.h"
#include "resource.h"

using namespace testing_support;

namespace hosting {
namespace {

// MatchModal compares whole titles with this, so it must equal the caption of the modal module's
// box exactly.
const char kModalWindow[] = "Fixture Modal Window";

// The module files that the process has loaded.
std::vector<std::string> AppletModulesOf(DWORD processId)
{
    std::vector<std::string> applets;
    for (const std::string& name : ModulesOf(processId)) {
        // The length test keeps size() - 4 from wrapping on a short name, and leaves out a bare
        // ".cpl". "modal.cpl" has 9 characters and is compared from position 5.
        if (name.size() > 4 && name.compare(name.size() - 4, 4, ".cpl") == 0) applets.push_back(name);
    }
    return applets;
}

// Used for failure messages: {"a.cpl", "b.cpl"} gives "a.cpl, b.cpl", and an empty list gives
// "none", so that the message is never blank.
std::string Joined(const std::vector<std::string>& names)
{
    std::string text;
    for (const std::string& name : names) text += (text.empty() ? "" : ", ") + name;
    return text.empty() ? "none" : text;
}

// The modal module's box, in whichever process shows it.
struct ModalSearch {
    HWND found;
};

BOOL CALLBACK MatchModal(HWND hwnd, LPARAM context)
{
    // TRUE goes on to the next window. A hidden window with the right title is passed over, so a
    // box counts only once it shows.
    if (WindowTitle(hwnd) != kModalWindow || !::IsWindowVisible(hwnd)) return TRUE;
    reinterpret_cast<ModalSearch*>(context)->found = hwnd;
    // FALSE stops the walk at the first match. It also makes EnumWindows itself return FALSE,
    // which is why ModalBox reads the search and not that result.
    return FALSE;
}

HWND ModalBox()
{
    // The null stays when nothing matches, so callers can poll ModalBox until it gives a window.
    ModalSearch search{nullptr};
    ::EnumWindows(&MatchModal, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

// Carries the process to look for into MatchShown and the answer back out; found must start as
// false, since the callback only ever sets it.
struct ShownSearch {
    DWORD processId;
    bool found;
};

BOOL CALLBACK MatchShown(HWND hwnd, LPARAM context)
{
    auto* search = reinterpret_cast<ShownSearch*>(context);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(hwnd, &processId);
    if (processId != search->processId || !::IsWindowVisible(hwnd)) return TRUE;
    search->found = true;
    return FALSE;
}

// A visible top-level window of the process.
bool ShowsAWindow(DWORD processId)
{
    ShownSearch search{processId, false};
    ::EnumWindows(&MatchShown, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

class HostProcesses : public HostingCase {};

TEST_F(HostProcesses, MirvanesOwnProcessHoldsNoAppletModuleAndAnAppletsDialogIsOwnedByAWindowOfItsHost)
{
    const std::string file = "fault-none-none.cpl";
    AddModules("faulty", file);
    ::SetEnvironmentVariableA(kAppletDblClkVariable, "60000");
    // Started after the variable is set: a new process gets its environment when it is created,
    // and a later change here would not reach it.
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitReadyWith(Expected({}))) << Seen(program, file);
    // The snapshot sees the modules: the hosts hold them.
    EXPECT_FALSE(HostsHolding(program.Id(), "strings3.cpl").empty()) << "no host holds strings3.cpl";
    EXPECT_EQ(AppletModulesOf(program.Id()), std::vector<std::string>{}) << Joined(AppletModulesOf(program.Id()));

    ASSERT_TRUE(Opens(program, "modal.cpl"));
    HWND box = nullptr;
    // The predicate keeps the handle it found in box, which every check below uses; hence ASSERT,
    // which ends the test if none came.
    ASSERT_TRUE(WaitFor([&] { return (box = ModalBox()) != nullptr; }, 15000)) << "modal's box never came";
    DWORD boxProcess = 0;
    ::GetWindowThreadProcessId(box, &boxProcess);
    EXPECT_NE(boxProcess, program.Id()) << "the applet's box is in Mirvane's own process";
    // Listed only now that the box is up: opening can put the module into a host that was not
    // running before.
    std::vector<DWORD> hosts = HostsOf(program.Id());
    EXPECT_NE(std::find(hosts.begin(), hosts.end(), boxProcess), hosts.end()) << "the box is in no host of Mirvane's";
    // GetWindow gives null for a window without an owner. ownerProcess then stays 0 and differs
    // from boxProcess, so an unowned box fails as well.
    HWND owner = ::GetWindow(box, GW_OWNER);
    DWORD ownerProcess = 0;
    ::GetWindowThreadProcessId(owner, &ownerProcess);
    EXPECT_EQ(ownerProcess, boxProcess) << "the box is owned by a window of another process";
    EXPECT_FALSE(::IsWindowVisible(owner)) << "the host's window that owns it shows";
    // Polled, since the box and the disabling happen in different processes and may be seen in
    // either order.
    EXPECT_TRUE(WaitFor([&] { return !::IsWindowEnabled(program.Window()); }, 3000))
        << "Mirvane's window is not disabled under the applet's box";
    // Asked again with the dialog open, because the first look came before any module had been
    // opened.
    EXPECT_EQ(AppletModulesOf(program.Id()), std::vector<std::string>{}) << Joined(AppletModulesOf(program.Id()));

    // Taken before the box is told to close, so that the wait is for an end logged after this
    // point.
    size_t before = log.Read().size();
    ::PostMessageA(box, WM_CLOSE, 0, 0);
    EXPECT_TRUE(WaitFor([&] { return Logged("modal.cpl", "CPL_DBLCLK_END", before); }, 10000));
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowEnabled(program.Window()) != FALSE; }, 5000));
    EXPECT_TRUE(program.Close());
    EXPECT_EQ(program.ExitCode(), 0u);
}

TEST_F(HostProcesses, AHostThatDiesUnderItsAppletsDialogGivesMirvaneItsWindowBack)
{
    const std::string file = "fault-none-none.cpl";
    AddModules("faulty", file);
    ::SetEnvironmentVariableA(kAppletDblClkVariable, "60000");
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitReadyWith(Expected({}))) << Seen(program, file);
    AnswerWatch watch(program.Window());
    ASSERT_TRUE(Opens(program, "modal.cpl"));
    HWND box = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (box = ModalBox()) != nullptr; }, 15000)) << "modal's box never came";
    // Must be seen disabled before the host is killed; otherwise the check for an enabled window
    // below could pass without anything having been given back.
    ASSERT_TRUE(WaitFor([&] { return !::IsWindowEnabled(program.Window()); }, 3000));
    DWORD boxProcess = 0;
    ::GetWindowThreadProcessId(box, &boxProcess);
    // SYNCHRONIZE is for the wait: TerminateProcess returns before the process is necessarily
    // gone, and the time allowed below should count from its real end.
    HANDLE host = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, boxProcess);
    ASSERT_NE(host, nullptr);
    ::TerminateProcess(host, 1);
    ::WaitForSingleObject(host, 5000);
    ::CloseHandle(host);

    EXPECT_TRUE(WaitFor([&] { return ::IsWindowEnabled(program.Window()) != FALSE; }, 3000))
        << "Mirvane's window stayed disabled";
    // Opened, the module was alone in its host: it is the one named, and the
    // module it shared a host with during the scan is left alone.
    EXPECT_TRUE(program.WaitReadyWith(Expected({"modal.cpl"}), 20000)) << Seen(program, file);
    EXPECT_TRUE(Describes(program, "modal", std::string("modal.cpl") + kEndedItsProcess + kWhileOpen));
    ExpectOthersOpen(program, "modal.cpl");
    EXPECT_TRUE(watch.AnsweredThroughout());
    EXPECT_TRUE(program.Close());
}

// Closes the program, whose module file hangs in CPL_EXIT: its host is ended
// after 5 seconds, and the program exits with 0, every host with it.
void CloseHanging(Program& program, const std::string& file, const ScopedAppletLog& log)
{
    // Read while the program still runs, as its hosts are looked up by this id after it has ended.
    DWORD pid = program.Id();
    DWORD start = ::GetTickCount();
    ::PostMessageA(program.Window(), WM_CLOSE, 0, 0);
    // A failed ASSERT leaves only this helper, not the test that called it, whose own checks still
    // run.
    ASSERT_TRUE(WaitFor(
        [&] {
            for (const AppletLogLine& line : log.Read()) {
                if (SameModuleName(line.module, file) && line.event == "CPL_EXIT") return true;
            }
            return false;
        },
        10000));
    EXPECT_TRUE(program.Ended(15000)) << "Mirvane did not end";
    // Unsigned subtraction stays right when the tick count wraps: from 0xFFFFFF00 to 0x00001388 is
    // 256 + 5000 = 5256 ms.
    DWORD took = ::GetTickCount() - start;
    // The range leaves room around the 5 seconds: 5200 ms passes, while 300 ms would mean that the
    // host was not waited for.
    EXPECT_GE(took, 4500u) << "ended before the module had its 5 seconds";
    EXPECT_LE(took, 9000u);
    EXPECT_EQ(program.ExitCode(), 0u);
    EXPECT_TRUE(WaitFor(
        [&] {
            for (DWORD host : HostsOf(pid)) {
                HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, host);
                // A process that has ended can still be opened while something holds a handle to
                // it, so opening proves nothing; only a wait of 0 that times out shows that it
                // runs.
                bool running = process && ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
                if (process) ::CloseHandle(process);
                if (running) return false;
            }
            return true;
        },
        3000))
        << "a host outlived Mirvane";
}

// Three runs in order, each building on what the one before left: the hang in a shared host blames
// no one, the hang alone is remembered, and the last start lists the module as faulty without
// loading it. The blocks end each Program's life before the next begins.
TEST_F(HostProcesses, AHostThatDoesNotAnswerItsExitAtCloseIsEndedAndItsModuleRememberedOnceItHangsAlone)
{
    const std::string file = "fault-exit-hang.cpl";
    AddModules("faulty", file);
    {
        // In a shared host: which of its modules hung is not known.
        Program program;
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(program.WaitReadyWith(Expected({}))) << Seen(program, file);
        CloseHanging(program, file, log);
        EXPECT_FALSE(Quarantined(file)) << "remembered on what a shared host did";
        for (const std::string& name : WellBehaved()) {
            // A module in the hung one's host may have been waiting behind it, so its CPL_EXIT is
            // not demanded, only that it is not blamed.
            if (HostIndex(name) == HostIndex(file)) {
                EXPECT_FALSE(Quarantined(name)) << name << " shared the host";
                continue;
            }
            // Every module in another host was told, with no window.
            std::vector<std::string> calls = AppletLogCalls(log.Read(), name);
            EXPECT_NE(std::find(calls.begin(), calls.end(), "CPL_EXIT 0 0 0"), calls.end())
                << name << " in host " << HostIndex(name) << " of the hung one's " << HostIndex(file) << ": "
                << Joined(calls);
        }
    }
    {
        // Loaded alone, it is listed as ever, and proves itself at the close.
        Program second;
        ASSERT_TRUE(second.Started());
        ASSERT_TRUE(second.WaitReadyWith(Expected({}))) << Seen(second, file);
        std::vector<DWORD> holding = HostsHolding(second.Id(), file);
        // Exactly one, which also makes front() below valid.
        ASSERT_EQ(holding.size(), 1u);
        for (const std::string& module : ModulesOf(holding.front())) {
            bool applet = module.size() > 4 && module.compare(module.size() - 4, 4, ".cpl") == 0;
            // Libraries that are not applets may be loaded beside it; only another .cpl breaks the
            // rule.
            EXPECT_TRUE(!applet || SameModuleName(module, file)) << file << " shares its host with " << module;
        }
        CloseHanging(second, file, log);
        EXPECT_TRUE(Quarantined(file)) << "not remembered";
    }
    // The earlier runs logged their own loading of the file; only an "attach" after this point
    // would come from the next start.
    size_t before = log.Read().size();
    Program next;
    ASSERT_TRUE(next.Started());
    EXPECT_TRUE(next.WaitReadyWith(Expected({file}))) << Seen(next, file);
    EXPECT_TRUE(Describes(next, file.substr(0, file.size() - 4), file + kStoppedAnswering));
    EXPECT_FALSE(Logged(file, "attach", before)) << "loaded again at the next start";
    for (const std::string& name : WellBehaved()) EXPECT_FALSE(Quarantined(name)) << name;
    EXPECT_TRUE(next.Close());
}

TEST_F(HostProcesses, NoHostOutlivesMirvaneKilledWhileOneHostHangsInACall)
{
    const std::string file = "fault-init-hang.cpl";
    AddModules("faulty", file);
    Program program;
    ASSERT_TRUE(program.Started());
    const DWORD pid = program.Id();
    // Waits until one host is inside the call that hangs while another module has been asked about
    // itself, so that the kill meets both a stuck host and a working one.
    ASSERT_TRUE(WaitFor([&] { return Logged(file, "CPL_INIT") && Logged("strings3.cpl", "CPL_INQUIRE"); }, 30000));
    std::vector<DWORD> hosts = HostsOf(pid);
    ASSERT_GE(hosts.size(), 2u) << "the modules are not in hosts";
    std::vector<HANDLE> handles;
    for (DWORD host : hosts) {
        // Opened before the kill: a handle goes on meaning the same process, whereas an id can be
        // given to another once its process is gone. PROCESS_TERMINATE is for the clearing up at
        // the end.
        HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE, FALSE, host);
        if (process) handles.push_back(process);
    }
    program.Kill();
    DWORD start = ::GetTickCount();
    bool gone = WaitFor(
        [&] {
            for (HANDLE process : handles) {
                if (::WaitForSingleObject(process, 0) == WAIT_TIMEOUT) return false;
            }
            // A host started after the list above was taken counts as well.
            for (DWORD host : HostsOf(pid)) {
                HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, host);
                bool running = process && ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
                if (process) ::CloseHandle(process);
                if (running) return false;
            }
            return true;
        },
        2000);
    // EXPECT and not ASSERT, so that the loop below still ends the hosts and closes their handles
    // after a failure.
    EXPECT_TRUE(gone) << "hosts still ran " << (::GetTickCount() - start) << " ms after Mirvane was killed";
    // Nothing of the case may reach the next one.
    for (HANDLE process : handles) {
        ::TerminateProcess(process, 1);
        ::CloseHandle(process);
    }
}

// Nothing that a user can start by hand: no window, no wait, a failure code.
TEST(HostStartedByHand, EndsAtOnceShowingNothing)
{
    std::string path = ProgramPath();
    // Quoted, so that a path with spaces stays one argument and the switch is the next.
    std::string commandLine = "\"" + path + "\" /applet-host";
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    // The command line goes in as a writable buffer, since the parameter is not const. With FALSE
    // for inheritance the host gets no inheritable handles from the test.
    ASSERT_TRUE(::CreateProcessA(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                                 &process));
    bool shown = false;
    bool ended = WaitFor(
        [&] {
            // Looked at before the exit is tested, and kept once true, so a window seen at one
            // poll still counts after it has gone.
            shown = shown || ShowsAWindow(process.dwProcessId);
            return ::WaitForSingleObject(process.hProcess, 0) == WAIT_OBJECT_0;
        },
        5000);
    EXPECT_TRUE(ended) << "the host waits for a Mirvane that is not there";
    EXPECT_FALSE(shown);
    // Starting from 0 makes a failed query fail the check below too.
    DWORD code = 0;
    ::GetExitCodeProcess(process.hProcess, &code);
    // Comes after the code has been read, so that the 1 given here cannot pass for the host's own
    // failure code.
    if (!ended) ::TerminateProcess(process.hProcess, 1);
    EXPECT_NE(code, 0u);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
}

}  // namespace
}  // namespace hosting
