// Modules that end, corrupt or break the process they run in, or the pipe to
// it, from inside a call or long after one: Mirvane's process and window go
// on, the module alone is listed by one entry that says what it did, and every
// other module, the one that shared its host included, stays listed and opens.
// One that does it while open is named the first time: it runs in a host of
// its own from its first Open on.
#include <gtest/gtest.h>

#include <windows.h>

#include <ostream>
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

const char kAnyWay[] = "";
const char kStoppedWorkingAv[] = " stopped working (access violation)";
const char kOutsideAnyCall[] = ". Delete disables it.";

struct MisbehaviourCase {
    const char* name;
    const char* fileName;
    bool opened;       // misbehaves in Open (CPL_DBLCLK), not in the scan
    const char* what;  // the description after the file name; null when the module comes to no harm
    const char* when;  // and after what: when it happened; for no harm, the event logged once it is done
    bool mayHang;      // what it does may leave its host hanging, which the user then ends
};

void PrintTo(const MisbehaviourCase& misbehaviour, std::ostream* out)
{
    *out << misbehaviour.name;
}

const MisbehaviourCase kMisbehaviours[] = {
    {"EndsItsProcessWhenInitialised", "fault-init-exit.cpl", false, kEndedItsProcess, kAskedAbout, false},
    {"EndsItsProcessWhenInquired", "fault-inquire-exit.cpl", false, kEndedItsProcess, kAskedAbout, false},
    {"TerminatesItsProcessWhenInitialised", "fault-init-terminate.cpl", false, kEndedItsProcess, kAskedAbout, false},
    {"TerminatesItsProcessWhenOpened", "fault-dblclk-terminate.cpl", true, kEndedItsProcess, kWhileOpen, false},
    {"EndsItsProcessFromItsOwnDialog", "fault-dlgtimer-exit.cpl", true, kEndedItsProcess, kWhileOpen, false},
    {"FaultsWhenInitialised", "fault-init-av.cpl", false, kStoppedWorkingAv, kAskedAbout, false},
    {"FaultsWhenOpened", "fault-dblclk-av.cpl", true, kStoppedWorkingAv, kWhileOpen, false},
    {"FaultsInItsDialogWhenOpened", "fault-dlginit-av.cpl", true, kStoppedWorkingAv, kWhileOpen, false},
    {"HangsWhenOpened", "fault-dblclk-hang.cpl", true, kStoppedAnswering, kAnyWay, true},
    {"OverwritesTheProgramsData", "fault-init-smash.cpl", false, kAnyWay, kAnyWay, true},
    {"OverwritesItsCallersStack", "fault-init-stack.cpl", false, kAnyWay, kAnyWay, true},
    {"FaultsOnAThreadOfItsOwn", "fault-init-thread.cpl", false, kStoppedWorkingAv, kOutsideAnyCall, false},
    // Wine swallows a fault in a hook procedure, as it does in a timer
    // procedure: the host goes on, and so does the module.
    {"FaultsInAMessageHook", "fault-init-hook.cpl", false, nullptr, "HOOK_FAULT", false},
    {"WritesGarbageIntoThePipe", "fault-init-garbage.cpl", false, kBrokeMessages, kAskedAbout, false},
    {"FloodsThePipeWithOneHugeMessage", "fault-init-flood.cpl", false, kBrokeMessages, kAskedAbout, false},
    {"FloodsThePipeWithEndlessHeaders", "fault-init-chatter.cpl", false, kBrokeMessages, kAskedAbout, false},
    {"WritesHalfAMessageAndHangs", "fault-init-half.cpl", false, kBrokeMessages, kAskedAbout, false},
    // DestroyWindow on another process's window fails, and the host takes a
    // quit back: nothing to name, and the module goes on working.
    {"DestroysTheWindowItIsGiven", "fault-dblclk-destroy.cpl", true, nullptr, "CPL_DBLCLK_END", false},
    {"PostsQuitFromATimerProcedure", "fault-init-timerquit.cpl", false, nullptr, "TIMER_QUIT", false},
};

class Misbehaving : public HostingCase, public ::testing::WithParamInterface<MisbehaviourCase> {};

TEST_P(Misbehaving, CostsOnlyTheModuleItselfWhileMirvanesWindowGoesOnAnswering)
{
    const MisbehaviourCase& misbehaviour = GetParam();
    const std::string file = misbehaviour.fileName;
    const std::string base = file.substr(0, file.size() - 4);
    AddModules("faulty", file);
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitFor([&] { return program.Window() != nullptr; }, 20000)) << "no window";
    const HWND window = program.Window();
    AnswerWatch watch(window);

    if (misbehaviour.opened) {
        ASSERT_TRUE(program.WaitReadyWith(Expected({}))) << Seen(program, file);
        ASSERT_TRUE(program.Select(base + " 0"));
        program.OpenSelected();
        ASSERT_TRUE(WaitFor([&] { return Logged(file, "CPL_DBLCLK"); }, 15000)) << "never opened";
    }

    const bool named = misbehaviour.what != nullptr;
    bool ended = false;
    const std::vector<std::string> expected = named ? Expected({file}) : Expected({});
    const bool listed = WaitFor(
        [&] {
            HWND box = misbehaviour.mayHang ? ShownBox(program.Id()) : nullptr;
            if (box) {
                ended = true;
                Click(box, IDOK);
            }
            return (named || Logged(file, misbehaviour.when)) && program.WaitReadyWith(expected, 0);
        },
        60000);
    EXPECT_TRUE(listed) << Seen(program, file);

    if (misbehaviour.opened && named) {
        // Named at the first open, in the host it was moved into for it.
        EXPECT_EQ(Count(file, "CPL_DBLCLK"), 1);
        EXPECT_EQ(Count(file, "CPL_INIT"), 2) << "loaded once for the scan and once alone";
    }
    if (named && ended) {
        EXPECT_TRUE(Describes(program, base, file + kStoppedAnswering));
    } else if (named && *misbehaviour.what) {
        EXPECT_TRUE(Describes(program, base, file + misbehaviour.what + misbehaviour.when));
    } else if (named) {
        EXPECT_TRUE(Describes(program, base, file + " "));
        EXPECT_TRUE(Describes(program, base, "Delete disables it."));
    }
    if (named) {
        EXPECT_TRUE(WaitFor([&] { return HostsHolding(program.Id(), file).empty(); }, 5000))
            << "a host of Mirvane's still holds the module";
    } else {
        // Its host is there for it still.
        ::Sleep(500);
        EXPECT_TRUE(Opens(program, file));
        EXPECT_TRUE(program.WaitReadyWith(expected, 5000)) << Seen(program, file);
    }

    ExpectOthersOpen(program);
    EXPECT_FALSE(program.Ended(0));
    EXPECT_EQ(FindDialogOfProcess(program.Id(), IDC_APPLET_LIST), window) << "not the window Mirvane started with";
    EXPECT_TRUE(WaitFor([&] { return ::IsWindowEnabled(window) != FALSE; }, 5000)) << Seen(program, file);
    EXPECT_TRUE(watch.AnsweredThroughout());
    EXPECT_TRUE(program.Close());
    EXPECT_EQ(program.ExitCode(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modules, Misbehaving, ::testing::ValuesIn(kMisbehaviours),
                         [](const ::testing::TestParamInfo<MisbehaviourCase>& info) {
                             return std::string(info.param.name);
                         });

// A process an applet started, in Mirvane's job, puts a window into Mirvane's
// window and then takes no message: the system would have Mirvane's thread
// wait for that process at the close.
struct IntruderCase {
    const char* name;
    bool closeAtOnce;  // closed as soon as the window is in, before the check has run
};

void PrintTo(const IntruderCase& intruder, std::ostream* out)
{
    *out << intruder.name;
}

const IntruderCase kIntruders[] = {
    {"EndedByTheCheck", false},
    {"EndedByTheClose", true},
};

class ChildProcessWindow : public HostingCase, public ::testing::WithParamInterface<IntruderCase> {};

TEST_P(ChildProcessWindow, IsEndedWithItsProcessAndMirvaneStillClosesWithinFiveSeconds)
{
    const std::string file = "fault-dblclk-spawn.cpl";
    const std::string base = file.substr(0, file.size() - 4);
    AddModules("faulty", file);
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(program.WaitReadyWith(Expected({}))) << Seen(program, file);
    const HWND window = program.Window();
    ASSERT_TRUE(program.Select(base + " 0"));
    program.OpenSelected();
    HWND child = nullptr;
    ASSERT_TRUE(WaitFor(
        [&] { return (child = ::FindWindowExA(window, nullptr, "Static", "Fixture Intruder")) != nullptr; }, 20000))
        << "the child process's window never came: " << Seen(program, file);
    DWORD childId = 0;
    ::GetWindowThreadProcessId(child, &childId);
    ASSERT_NE(childId, program.Id());
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, childId);
    ASSERT_NE(process, nullptr);

    if (!GetParam().closeAtOnce) {
        EXPECT_EQ(::WaitForSingleObject(process, 5000), WAIT_OBJECT_0) << "the process that intruded still runs";
        EXPECT_TRUE(program.WaitReadyWith(Expected({file}), 10000)) << Seen(program, file);
        EXPECT_TRUE(Describes(program, base, file + " stopped working (it put a window of its own into Mirvane's)"));
        ExpectOthersOpen(program);
    }
    DWORD closing = ::GetTickCount();
    ASSERT_TRUE(program.Close());
    EXPECT_LE(::GetTickCount() - closing, 5000u) << "the close waited for the other process";
    EXPECT_EQ(program.ExitCode(), 0u);
    EXPECT_EQ(::WaitForSingleObject(process, 5000), WAIT_OBJECT_0) << "the process that intruded outlived Mirvane";
    ::CloseHandle(process);
}

INSTANTIATE_TEST_SUITE_P(Intruders, ChildProcessWindow, ::testing::ValuesIn(kIntruders),
                         [](const ::testing::TestParamInfo<IntruderCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace hosting
