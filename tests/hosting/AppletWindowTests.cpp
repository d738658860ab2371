// The windows an applet opens from its host: owned by a window of that host's
// own, never by one of Mirvane's, so that no two threads of the two processes
// share their input; above Mirvane's window, in front, and placed over it;
// Mirvane's window kept from input while the applet's call runs, and given
// back, in front and taking keys, once it has returned or the host is gone.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AppletLog.h"
#include "HostingFixture.h"
#include "RunningProgram.h"
#include "WindowTesting.h"

using namespace testing_support;

namespace hosting {
namespace {

const char kOwnedDialog[] = "Fixture Owned Dialog";

DWORD ProcessOf(HWND window)
{
    DWORD process = 0;
    if (window) ::GetWindowThreadProcessId(window, &process);
    return process;
}

struct WindowWalk {
    std::vector<DWORD> hosts;
    DWORD mirvane;
    std::vector<std::string> wrong;  // what ties a host's window to Mirvane's process
    int seen;
};

bool IsHost(const WindowWalk& walk, DWORD process)
{
    for (DWORD host : walk.hosts) {
        if (host == process) return true;
    }
    return false;
}

BOOL CALLBACK LookAtChild(HWND child, LPARAM context)
{
    auto* walk = reinterpret_cast<WindowWalk*>(context);
    if (ProcessOf(child) == walk->mirvane) walk->wrong.push_back("a child of a host's window is Mirvane's");
    return TRUE;
}

BOOL CALLBACK LookAtMirvanesChild(HWND child, LPARAM context)
{
    auto* walk = reinterpret_cast<WindowWalk*>(context);
    if (IsHost(*walk, ProcessOf(child))) walk->wrong.push_back("a child of Mirvane's window is a host's");
    return TRUE;
}

BOOL CALLBACK LookAtTopLevel(HWND window, LPARAM context)
{
    auto* walk = reinterpret_cast<WindowWalk*>(context);
    DWORD process = ProcessOf(window);
    if (IsHost(*walk, process)) {
        ++walk->seen;
        const std::string name = "\"" + WindowTitle(window) + "\" of host " + std::to_string(process);
        if (ProcessOf(::GetWindow(window, GW_OWNER)) == walk->mirvane) walk->wrong.push_back(name + " is owned by it");
        if (ProcessOf(::GetAncestor(window, GA_PARENT)) == walk->mirvane) walk->wrong.push_back(name + " is its child");
        ::EnumChildWindows(window, &LookAtChild, context);
    } else if (process == walk->mirvane) {
        // Mirvane's own windows hold nothing of a host's either.
        if (IsHost(*walk, ProcessOf(::GetWindow(window, GW_OWNER))))
            walk->wrong.push_back("\"" + WindowTitle(window) + "\" of Mirvane's is owned by a host's window");
        ::EnumChildWindows(window, &LookAtMirvanesChild, context);
    }
    return TRUE;
}

// Whatever ties a window of a host to one of Mirvane's process, as text; and
// how many top-level windows the hosts have.
std::vector<std::string> TiesToMirvane(Program& program, int* hostWindows)
{
    WindowWalk walk{HostsOf(program.Id()), program.Id(), {}, 0};
    ::EnumWindows(&LookAtTopLevel, reinterpret_cast<LPARAM>(&walk));
    *hostWindows = walk.seen;
    return walk.wrong;
}

BOOL CALLBACK MatchOwnedDialog(HWND window, LPARAM context)
{
    if (WindowTitle(window) == kOwnedDialog && ::IsWindowVisible(window))
        reinterpret_cast<std::vector<HWND>*>(context)->push_back(window);
    return TRUE;
}

// The visible dialogs of the module's, in whichever host shows them.
std::vector<HWND> OwnedDialogs()
{
    std::vector<HWND> found;
    ::EnumWindows(&MatchOwnedDialog, reinterpret_cast<LPARAM>(&found));
    return found;
}

// Whether upper comes before lower in the desktop's order of top-level windows.
bool Above(HWND upper, HWND lower)
{
    for (HWND at = ::GetWindow(lower, GW_HWNDPREV); at; at = ::GetWindow(at, GW_HWNDPREV)) {
        if (at == upper) return true;
    }
    return false;
}

class AppletWindows : public HostingCase {
protected:
    // Opens the entry with the user's own double-click on it.
    static ::testing::AssertionResult DoubleClicks(Program& program, const std::string& entry)
    {
        int index = program.IndexOf(entry);
        RECT item{};
        if (index < 0 || ::SendMessageA(program.List(), LB_GETITEMRECT, static_cast<WPARAM>(index),
                                        reinterpret_cast<LPARAM>(&item)) == LB_ERR)
            return ::testing::AssertionFailure() << "no entry " << entry;
        POINT at{(item.left + item.right) / 2, (item.top + item.bottom) / 2};
        ::ClientToScreen(program.List(), &at);
        char arguments[128];
        std::snprintf(arguments, sizeof arguments, "mousemove %ld %ld sleep 0.2 click --repeat 2 --delay 80 1",
                      static_cast<long>(at.x), static_cast<long>(at.y));
        if (!RealInputNow(arguments)) return ::testing::AssertionFailure() << "xdotool could not click";
        return ::testing::AssertionSuccess();
    }

    // The program in front, enabled, and taking the real keyboard: Down moves
    // its list's selection.
    ::testing::AssertionResult InFrontAndTakingKeys(Program& program)
    {
        if (!WaitFor([&] { return ::IsWindowEnabled(program.Window()) != FALSE; }, 5000))
            return ::testing::AssertionFailure() << "Mirvane's window stayed disabled";
        if (!WaitFor([&] { return ::GetForegroundWindow() == program.Window(); }, 5000))
            return ::testing::AssertionFailure()
                   << "the foreground window is \"" << WindowTitle(::GetForegroundWindow()) << "\", not Mirvane's";
        std::vector<std::string> entries = program.Entries();
        if (entries.size() < 2 || !program.Select(entries[0])) return ::testing::AssertionFailure() << "no entries";
        if (!PressRealKey("Down")) return ::testing::AssertionFailure() << "xdotool could not press the key";
        LRESULT selected = ::SendMessageA(program.List(), LB_GETCURSEL, 0, 0);
        if (selected != 1) return ::testing::AssertionFailure() << "Down left the selection at " << selected;
        return ::testing::AssertionSuccess();
    }
};

TEST_F(AppletWindows, AModalAndAModelessAppletOwnedByTheirHostsWindowsComeInFrontOverMirvanesWindow)
{
    AddModules("owned", "owned-centred.cpl");
    folder.AddModule("owned", "owned-modeless.cpl");
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitReadyWith(Expected({}))) << Seen(program, "owned-centred.cpl");
    AnswerWatch watch(program.Window());
    int hostWindows = 0;
    EXPECT_EQ(TiesToMirvane(program, &hostWindows), std::vector<std::string>{});

    // The modeless one's call returns with its dialog open, which stays in front.
    ASSERT_TRUE(Opens(program, "owned-modeless.cpl"));
    ASSERT_TRUE(WaitFor([&] { return Logged("owned-modeless.cpl", "CPL_DBLCLK_END"); }, 10000));
    HWND modeless = nullptr;
    ASSERT_TRUE(WaitFor([&] { return OwnedDialogs().size() == 1 && (modeless = OwnedDialogs().front()); }, 10000));
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowEnabled(program.Window()) != FALSE; }, 5000))
        << "Mirvane's window stayed disabled after the call returned";
    EXPECT_NE(ProcessOf(modeless), program.Id());
    EXPECT_EQ(WindowTitle(::GetWindow(modeless, GW_OWNER)), "Mirvane");
    EXPECT_EQ(ProcessOf(::GetWindow(modeless, GW_OWNER)), ProcessOf(modeless)) << "owned by another process's window";
    ::Sleep(500);
    EXPECT_EQ(::GetForegroundWindow(), modeless) << "Mirvane took the front from the applet's modeless window";

    // The modal one's dialog centres itself on its owner: over Mirvane's window.
    ASSERT_TRUE(Opens(program, "owned-centred.cpl"));
    HWND modal = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] {
            for (HWND dialog : OwnedDialogs()) {
                if (dialog != modeless) modal = dialog;
            }
            return modal != nullptr;
        },
        10000))
        << "the centred dialog never came";
    EXPECT_TRUE(WaitFor([&] { return !::IsWindowEnabled(program.Window()); }, 3000))
        << "Mirvane's window is not disabled while the applet's call runs";
    EXPECT_TRUE(WaitFor([&] { return ::GetForegroundWindow() == modal; }, 3000))
        << "the applet's dialog is not the active window";
    EXPECT_TRUE(Above(modal, program.Window())) << "the applet's dialog is below Mirvane's window";
    EXPECT_TRUE(::GetWindowLongW(modal, GWL_EXSTYLE) & WS_EX_TOPMOST) << "the dialog is not above a topmost Mirvane";
    RECT main{};
    RECT dialog{};
    ::GetWindowRect(program.Window(), &main);
    ::GetWindowRect(modal, &dialog);
    EXPECT_NEAR((dialog.left + dialog.right) / 2, (main.left + main.right) / 2, 2);
    EXPECT_NEAR((dialog.top + dialog.bottom) / 2, (main.top + main.bottom) / 2, 2);
    EXPECT_EQ(TiesToMirvane(program, &hostWindows), std::vector<std::string>{});
    EXPECT_GE(hostWindows, 2);

    size_t before = log.Read().size();
    ::PostMessageA(modal, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return Logged("owned-centred.cpl", "CPL_DBLCLK_END", before); }, 10000));
    ::PostMessageA(modeless, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return OwnedDialogs().empty(); }, 10000));
    // What the applet's dialog took, the user has back once it has gone.
    ::SetForegroundWindow(program.Window());
    EXPECT_TRUE(InFrontAndTakingKeys(program));
    EXPECT_TRUE(watch.AnsweredThroughout());
    EXPECT_TRUE(program.Close());
    EXPECT_EQ(program.ExitCode(), 0u);
}

TEST_F(AppletWindows, MirvaneComesBackInFrontTakingKeysWhenTheAppletsCallReturnsAndWhenItsHostDies)
{
    AddModules("owned", "owned-centred.cpl");
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitReadyWith(Expected({}))) << Seen(program, "owned-centred.cpl");

    for (bool killHost : {false, true}) {
        SCOPED_TRACE(killHost ? "the host dies under the dialog" : "the dialog is closed");
        size_t before = log.Read().size();
        // The first time with the user's own double-click, which lets the host take the front.
        if (!killHost) {
            ASSERT_TRUE(DoubleClicks(program, "owned-centred"));
        } else {
            ASSERT_TRUE(Opens(program, "owned-centred.cpl"));
        }
        HWND modal = nullptr;
        ASSERT_TRUE(WaitFor([&] { return !OwnedDialogs().empty() && (modal = OwnedDialogs().front()); }, 10000));
        EXPECT_TRUE(WaitFor([&] { return ::GetForegroundWindow() == modal; }, 3000));
        EXPECT_FALSE(::IsWindowEnabled(program.Window()));
        if (killHost) {
            HANDLE host = ::OpenProcess(PROCESS_TERMINATE | SYNCHRONIZE, FALSE, ProcessOf(modal));
            ASSERT_NE(host, nullptr);
            ::TerminateProcess(host, 1);
            ::WaitForSingleObject(host, 5000);
            ::CloseHandle(host);
        } else {
            ::PostMessageA(modal, WM_CLOSE, 0, 0);
            ASSERT_TRUE(WaitFor([&] { return Logged("owned-centred.cpl", "CPL_DBLCLK_END", before); }, 10000));
        }
        EXPECT_TRUE(InFrontAndTakingKeys(program));
        // Opened, the module is alone in its host: the host's death names it.
        // The title describes the entry the key selected.
        const std::vector<std::string> expected =
            Expected(killHost ? std::vector<std::string>{"owned-centred.cpl"} : std::vector<std::string>{});
        EXPECT_TRUE(WaitFor([&] { return program.Entries() == expected; }, 20000))
            << Seen(program, "owned-centred.cpl");
    }
    EXPECT_TRUE(program.Close());
    EXPECT_EQ(program.ExitCode(), 0u);
}

// One module a host: the one whose dialog hangs is named at once.
TEST_F(AppletWindows, AnAppletsDialogThatHangsLeavesMirvaneAnsweringAndItsNoticeTakesTheRealEnter)
{
    const std::string file = "fault-dlgtimer-hang.cpl";
    for (const char* name : {"strings3", "single", "modal"}) folder.AddModule(name, std::string(name) + ".cpl");
    folder.AddModule("faulty", file);
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitReadyWith(Expected({}))) << Seen(program, file);
    AnswerWatch watch(program.Window());
    ASSERT_TRUE(Opens(program, file));
    ASSERT_TRUE(WaitFor([&] { return Logged(file, "WM_TIMER"); }, 10000)) << "the dialog did not hang";
    HWND box = WaitForBox(program, file, 15000);
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(WaitFor([&] { return ::GetForegroundWindow() == box; }, 3000)) << "the notice is not in front";
    ASSERT_TRUE(PressRealKey("Return")) << "xdotool could not press the key";
    EXPECT_TRUE(WaitFor([&] { return ShownBox(program.Id()) == nullptr; }, 5000)) << "Enter did not end it";
    EXPECT_TRUE(program.WaitReadyWith(Expected({file}), 20000)) << Seen(program, file);
    EXPECT_TRUE(WaitFor([&] { return Quarantined(file); }, 5000)) << "not remembered";
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowEnabled(program.Window()) != FALSE; }, 5000))
        << "Mirvane's window stayed disabled";
    for (const char* name : {"strings3.cpl", "single.cpl", "modal.cpl"}) EXPECT_TRUE(Opens(program, name)) << name;
    EXPECT_TRUE(watch.AnsweredThroughout());
    EXPECT_TRUE(program.Close());
}

// A job that may not take the hosts, as on a Windows before 8 that runs
// Mirvane in a job already: the hosts run outside it, list and open, and
// still end with a Mirvane that is killed while one hangs in a call.
TEST_F(AppletWindows, HostsThatTheJobRefusesListOpenAndEndWithAKilledMirvane)
{
    const std::string file = "fault-dblclk-hang.cpl";
    AddModules("faulty", file);
    ::SetEnvironmentVariableA("MIRVANE_TRY_JOB_REFUSAL", "1");
    ::SetEnvironmentVariableA(kAppletDblClkVariable, "300");
    Program program;
    ::SetEnvironmentVariableA("MIRVANE_TRY_JOB_REFUSAL", nullptr);
    ASSERT_TRUE(program.Started());
    const DWORD pid = program.Id();
    ASSERT_TRUE(program.WaitReadyWith(Expected({}))) << Seen(program, file);
    std::vector<HANDLE> hosts;
    for (DWORD id : HostsOf(pid)) {
        HANDLE host = ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, id);
        if (host) hosts.push_back(host);
    }
    ASSERT_FALSE(hosts.empty()) << "no hosts";
    for (HANDLE host : hosts) {
        BOOL inJob = TRUE;
        EXPECT_TRUE(::IsProcessInJob(host, nullptr, &inJob));
        EXPECT_FALSE(inJob) << "a host is in a job: the refusal was not tried";
    }
    size_t before = log.Read().size();
    ASSERT_TRUE(Opens(program, "modal.cpl"));
    EXPECT_TRUE(WaitFor([&] { return Logged("modal.cpl", "CPL_DBLCLK_END", before); }, 10000));
    ASSERT_TRUE(Opens(program, file));

    program.Kill();
    bool gone = WaitFor(
        [&] {
            for (HANDLE host : hosts) {
                if (::WaitForSingleObject(host, 0) == WAIT_TIMEOUT) return false;
            }
            for (DWORD id : HostsOf(pid)) {
                HANDLE host = ::OpenProcess(SYNCHRONIZE, FALSE, id);
                bool running = host && ::WaitForSingleObject(host, 0) == WAIT_TIMEOUT;
                if (host) ::CloseHandle(host);
                if (running) return false;
            }
            return true;
        },
        3000);
    std::string outlived;
    for (DWORD id : HostsOf(pid)) {
        HANDLE host = ::OpenProcess(SYNCHRONIZE, FALSE, id);
        if (host && ::WaitForSingleObject(host, 0) == WAIT_TIMEOUT) {
            outlived += " [host " + std::to_string(id) + ":";
            for (const std::string& module : ModulesOf(id)) {
                if (module.size() > 4 && module.compare(module.size() - 4, 4, ".cpl") == 0) outlived += " " + module;
            }
            outlived += "]";
        }
        if (host) ::CloseHandle(host);
    }
    EXPECT_TRUE(gone) << "a host outside the job outlived Mirvane:" << outlived;
    for (HANDLE host : hosts) {
        ::TerminateProcess(host, 1);
        ::CloseHandle(host);
    }
}

// What an applet may do to the window its host gave it, or to Mirvane's main
// window once it has found it; each row a copy of the owned-window module.
struct Meddling {
    const char* file;
    bool showsDialog;  // CPL_DBLCLK shows the module's modal dialog, closed here
    bool endsHost;     // what it does puts a window of its host's into Mirvane's, or under its
                       // ownership, which ends the host
};

BOOL CALLBACK CollectVisibleOf(HWND window, LPARAM context)
{
    auto* found = reinterpret_cast<std::pair<std::vector<DWORD>, std::vector<std::string>>*>(context);
    DWORD process = ProcessOf(window);
    for (DWORD host : found->first) {
        if (host == process && ::IsWindowVisible(window)) found->second.push_back("\"" + WindowTitle(window) + "\"");
    }
    return TRUE;
}

// The visible top-level windows of the program's hosts, by title.
std::vector<std::string> VisibleHostWindows(Program& program)
{
    std::pair<std::vector<DWORD>, std::vector<std::string>> found{HostsOf(program.Id()), {}};
    ::EnumWindows(&CollectVisibleOf, reinterpret_cast<LPARAM>(&found));
    return found.second;
}

class MeddlingApplets : public AppletWindows, public ::testing::WithParamInterface<Meddling> {};

TEST_P(MeddlingApplets, LeaveMirvaneAnsweringAndGiveItBackEnabledShownInFrontAndTakingKeys)
{
    const Meddling& meddling = GetParam();
    const std::string file = meddling.file;
    AddModules("owned", file);
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitReadyWith(Expected({}))) << Seen(program, file);
    AnswerWatch watch(program.Window());

    ASSERT_TRUE(Opens(program, file));
    if (meddling.endsHost) {
        // Ended by the next look at Mirvane's windows, before or after its
        // dialog has come; its call never returns.
        EXPECT_TRUE(WaitFor([&] { return Logged(file, "CPL_DBLCLK") && OwnedDialogs().empty(); }, 10000))
            << "the host was not ended";
        ::Sleep(500);
        EXPECT_TRUE(OwnedDialogs().empty()) << "the applet's dialog came after its host was ended";
        EXPECT_FALSE(Logged(file, "CPL_DBLCLK_END")) << "the host went on";
    } else {
        if (meddling.showsDialog) {
            HWND modal = nullptr;
            ASSERT_TRUE(WaitFor([&] { return !OwnedDialogs().empty() && (modal = OwnedDialogs().front()); }, 10000))
                << "the dialog never came";
            EXPECT_FALSE(::IsWindowEnabled(program.Window())) << "Mirvane's window takes input under the dialog";
            ::PostMessageA(modal, WM_CLOSE, 0, 0);
        }
        ASSERT_TRUE(WaitFor([&] { return Logged(file, "CPL_DBLCLK_END"); }, 10000));
    }
    EXPECT_TRUE(InFrontAndTakingKeys(program));
    EXPECT_TRUE(::IsWindowVisible(program.Window())) << "Mirvane's window stayed hidden";
    EXPECT_EQ(VisibleHostWindows(program), std::vector<std::string>{}) << "a host's window is left showing";
    // One that was ended is named: it was alone in its host once opened.
    const std::vector<std::string> expected = meddling.endsHost ? Expected({file}) : Expected({});
    EXPECT_TRUE(WaitFor([&] { return program.Entries() == expected; }, 20000)) << Seen(program, file);
    EXPECT_TRUE(Opens(program, "modal.cpl"));
    EXPECT_TRUE(watch.AnsweredThroughout());
    DWORD start = ::GetTickCount();
    EXPECT_TRUE(program.Close());
    EXPECT_LT(::GetTickCount() - start, 5000u) << "Mirvane took long to close";
    EXPECT_EQ(program.ExitCode(), 0u);
    EXPECT_FALSE(Quarantined(file));
}

INSTANTIATE_TEST_SUITE_P(
    WindowsTheyWereGivenOrFound, MeddlingApplets,
    ::testing::Values(Meddling{"owned-shown.cpl", false, false}, Meddling{"owned-destroyed.cpl", true, false},
                      Meddling{"owned-grabbed.cpl", true, true}, Meddling{"owned-hider.cpl", true, false},
                      Meddling{"owned-adopted.cpl", true, true}, Meddling{"owned-reowned.cpl", true, true},
                      Meddling{"owned-locker.cpl", true, false}),
    [](const ::testing::TestParamInfo<Meddling>& info) {
        std::string name = info.param.file + 6;
        return name.substr(0, name.size() - 4);
    });

// Two opens at once, in two hosts: Mirvane's window stays kept from input
// until the last of them has returned.
TEST_F(AppletWindows, MirvaneStaysDisabledUntilTheLastOfTwoOpensThatRunAtOnceHasReturned)
{
    AddModules("owned", "owned-centred.cpl");
    folder.AddModule("owned", "owned-threaded.cpl");
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitReadyWith(Expected({}))) << Seen(program, "owned-centred.cpl");

    ASSERT_TRUE(Opens(program, "owned-centred.cpl"));
    HWND modal = nullptr;
    ASSERT_TRUE(WaitFor([&] { return OwnedDialogs().size() == 1 && (modal = OwnedDialogs().front()); }, 10000));
    // The window takes no input from the user now; the second open comes as
    // another program's message would.
    ASSERT_TRUE(Opens(program, "owned-threaded.cpl"));
    ASSERT_TRUE(WaitFor([&] { return Logged("owned-threaded.cpl", "CPL_DBLCLK_END"); }, 10000));
    ASSERT_TRUE(WaitFor([&] { return OwnedDialogs().size() == 2; }, 10000));
    // Each opened in a host of its own.
    std::vector<DWORD> centred = HostsHolding(program.Id(), "owned-centred.cpl");
    std::vector<DWORD> threadedHosts = HostsHolding(program.Id(), "owned-threaded.cpl");
    ASSERT_EQ(centred.size(), 1u);
    ASSERT_EQ(threadedHosts.size(), 1u);
    ASSERT_NE(centred.front(), threadedHosts.front());
    ::Sleep(500);
    EXPECT_FALSE(::IsWindowEnabled(program.Window())) << "enabled while the first applet's call still runs";

    ::PostMessageA(modal, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return Logged("owned-centred.cpl", "CPL_DBLCLK_END"); }, 10000));
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowEnabled(program.Window()) != FALSE; }, 5000));
    // The threaded applet's dialog, whose call has returned, stays in front.
    ASSERT_EQ(OwnedDialogs().size(), 1u);
    HWND threaded = OwnedDialogs().front();
    EXPECT_EQ(ProcessOf(::GetWindow(threaded, GW_OWNER)), ProcessOf(threaded));
    ::PostMessageA(threaded, WM_CLOSE, 0, 0);
    ASSERT_TRUE(WaitFor([&] { return Logged("owned-threaded.cpl", "THREAD_DIALOG_END"); }, 10000));
    ::SetForegroundWindow(program.Window());
    EXPECT_TRUE(InFrontAndTakingKeys(program));
    EXPECT_TRUE(program.Close());
    EXPECT_EQ(program.ExitCode(), 0u);
}

// Closed by another program (or the session's end) while an applet's dialog
// is open: Mirvane ends within the time a user waits, and the applet, which
// only waited for its user, is not taken for one that hung.
TEST_F(AppletWindows, MirvaneClosedWhileAnAppletsDialogIsOpenEndsAtOnceAndBlamesNoOne)
{
    AddModules("owned", "owned-centred.cpl");
    folder.AddModule("owned", "owned-stuck.cpl");
    for (const char* file : {"owned-centred.cpl", "owned-stuck.cpl"}) {
        SCOPED_TRACE(file);
        ClearProgramKey();
        Program program;
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(program.WaitReadyWith(Expected({}))) << Seen(program, file);
        const DWORD pid = program.Id();
        ASSERT_TRUE(Opens(program, file));
        ASSERT_TRUE(WaitFor([&] { return !OwnedDialogs().empty(); }, 10000));
        DWORD start = ::GetTickCount();
        EXPECT_TRUE(program.Close());
        EXPECT_LT(::GetTickCount() - start, 3000u) << "Mirvane took long to close";
        EXPECT_EQ(program.ExitCode(), 0u);
        // Nor a module that shares its host, whose CPL_EXIT waited behind it.
        for (const std::string& name : folder.SearchOrder())
            EXPECT_FALSE(Quarantined(name)) << name << " was remembered as one that hung";
        EXPECT_TRUE(WaitFor(
            [&] {
                for (DWORD id : HostsOf(pid)) {
                    HANDLE host = ::OpenProcess(SYNCHRONIZE, FALSE, id);
                    bool running = host && ::WaitForSingleObject(host, 0) == WAIT_TIMEOUT;
                    if (host) ::CloseHandle(host);
                    if (running) return false;
                }
                return true;
            },
            3000))
            << "a host outlived Mirvane";
        EXPECT_TRUE(OwnedDialogs().empty());
    }
}

}  // namespace
}  // namespace hosting
