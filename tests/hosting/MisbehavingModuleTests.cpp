// Modules that end, corrupt or break the process they run in, or the pipe to
// it, from inside a call or long after one: Mirvane's process and window go
// on, the module alone is listed by one entry that says what it did, and every
// other module, the one that shared its host included, stays listed and opens.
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
        if (misbehaviour.what) {
            // Its host held another module too, whose thread could have done
            // it: nothing is proven yet. Loaded again alone, with its entries
            // listed as they were, it is named once it does it again.
            size_t opened = log.Read().size();
            ASSERT_TRUE(WaitFor([&] { return Logged(file, "CPL_INIT", opened); }, 20000))
                << "never loaded again: " << Seen(program, file);
            ASSERT_TRUE(program.WaitReadyWith(Expected({}), 20000)) << Seen(program, file);
            size_t before = log.Read().size();
            ASSERT_TRUE(program.Select(base + " 0"));
            program.OpenSelected();
            ASSERT_TRUE(WaitFor([&] { return Logged(file, "CPL_DBLCLK", before); }, 15000)) << "never opened again";
        }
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
    EXPECT_TRUE(::IsWindowEnabled(window));
    EXPECT_TRUE(watch.AnsweredThroughout());
    EXPECT_TRUE(program.Close());
    EXPECT_EQ(program.ExitCode(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Modules, Misbehaving, ::testing::ValuesIn(kMisbehaviours),
                         [](const ::testing::TestParamInfo<MisbehaviourCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
}  // namespace hosting
