// The windows an applet opens from its host: owned by a window of that host's
// own, never by one of Mirvane's, so that no two threads of the two processes
// share their input; above Mirvane's window, in front, and placed over it;
// Mirvane's window kept from input while the applet's call runs, and given
// back, in front and taking keys, once it has returned or the host is gone.
#include <gtest/gtest.h>

#include <windows.h>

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
        ASSERT_TRUE(Opens(program, "owned-centred.cpl"));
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
    EXPECT_TRUE(gone) << "a host outside the job outlived Mirvane";
    for (HANDLE host : hosts) {
        ::TerminateProcess(host, 1);
        ::CloseHandle(host);
    }
}

}  // namespace
}  // namespace hosting
