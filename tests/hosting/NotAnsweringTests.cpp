// Modules that stop answering, in a call, in DllMain or while Mirvane is idle:
// a window of Mirvane's own process names the module, the real keyboard's
// Enter ends it and it is remembered; Wait puts the question off. Meanwhile
// the list is Mirvane's and works. Modules that are only slow, or keep a
// dialog of their own open, bring up nothing.
//
// Every hang ends when the test removes its flag file, and every host with
// Mirvane's job.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <ostream>
#include <string>
#include <vector>

#include "AppletLog.h"
#include "HostingFixture.h"
#include "RunningProgram.h"
#include "RealInput.h"
#include "WindowTesting.h"
#include "resource.h"

using namespace testing_support;

namespace hosting {
namespace {

const char kModalWindow[] = "Fixture Modal Window";

class NotAnswering : public HostingCase {
protected:
    void ExpectEnded(Program& program, const std::string& file)
    {
        const std::string base = file.substr(0, file.size() - 4);
        EXPECT_TRUE(program.WaitReadyWith(Expected({file}), 20000)) << Seen(program, file);
        EXPECT_TRUE(Describes(program, base, file + kStoppedAnswering));
        EXPECT_TRUE(WaitFor([&] { return Quarantined(file); }, 5000)) << "not remembered";
        EXPECT_TRUE(WaitFor([&] { return HostsHolding(program.Id(), file).empty(); }, 5000))
            << "a host still holds the module";
    }

    // A visible top-level window of a host of the program titled title.
    static HWND HostWindow(Program& program, const char* title)
    {
        for (DWORD host : HostsOf(program.Id())) {
            HWND found = FindWindowOf(host, title);
            if (found && ::IsWindowVisible(found)) return found;
        }
        return nullptr;
    }
};

TEST_F(NotAnswering, AModuleHangingInDllMainIsNamedAndTheRealEnterKeyEndsItForThisRunAndLaterOnes)
{
    const std::string file = "fault-dllmain-hang.cpl";
    AddModules("faulty", file);
    {
        Program program;
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(WaitFor([&] { return program.Window() != nullptr; }, 20000));
        AnswerWatch watch(program.Window());
        ASSERT_TRUE(WaitFor([&] { return Logged(file, "attach"); }, 20000));
        HWND box = WaitForBox(program, file);
        ASSERT_NE(box, nullptr) << "no window named the module";
        EXPECT_EQ(WindowTitle(box), "Mirvane");
        EXPECT_EQ(WindowTitle(::GetDlgItem(box, IDOK)), "End it");
        EXPECT_EQ(WindowTitle(::GetDlgItem(box, IDCANCEL)), "Wait");
        EXPECT_TRUE(::GetWindowLongW(::GetDlgItem(box, IDOK), GWL_STYLE) & BS_DEFPUSHBUTTON);
        // Where a real key goes: the foreground window's focus.
        EXPECT_EQ(::GetForegroundWindow(), box);
        GUITHREADINFO focus{};
        focus.cbSize = sizeof focus;
        ASSERT_TRUE(::GetGUIThreadInfo(::GetWindowThreadProcessId(box, nullptr), &focus));
        EXPECT_EQ(focus.hwndFocus, ::GetDlgItem(box, IDOK));

        ASSERT_TRUE(PressRealKey("Return")) << "xdotool could not press the key";
        EXPECT_TRUE(WaitFor([&] { return ShownBox(program.Id()) == nullptr; }, 5000)) << "Enter did not end it";
        ExpectEnded(program, file);
        ExpectOthersOpen(program);
        EXPECT_TRUE(watch.AnsweredThroughout());
        EXPECT_TRUE(program.Close());
        EXPECT_EQ(program.ExitCode(), 0u);
    }
    size_t before = log.Read().size();
    Program next;
    ASSERT_TRUE(next.Started());
    EXPECT_TRUE(next.WaitReadyWith(Expected({file}))) << Seen(next, file);
    EXPECT_TRUE(Describes(next, file.substr(0, file.size() - 4), file + kStoppedAnswering));
    EXPECT_FALSE(Logged(file, "attach", before)) << "loaded again at the next start";
    EXPECT_TRUE(Logged("strings3.cpl", "attach", before));
    EXPECT_TRUE(next.Close());
}

TEST_F(NotAnswering, WaitHidesTheWindowWhichComesBackTenSecondsLaterAndGoesWhenTheModuleAnswers)
{
    const std::string file = "fault-init-hang.cpl";
    AddModules("faulty", file);
    Program program;
    ASSERT_TRUE(program.Started());
    HWND box = WaitForBox(program, file);
    ASSERT_NE(box, nullptr);
    ASSERT_TRUE(Click(box, IDCANCEL)) << "the input tool could not click";
    ASSERT_TRUE(WaitFor([&] { return ShownBox(program.Id()) == nullptr; }, 3000)) << "Wait did not hide the window";
    DWORD hidden = ::GetTickCount();
    ASSERT_TRUE(WaitFor([&] { return ShownBox(program.Id()) != nullptr; }, 25000)) << "the window never came back";
    DWORD away = ::GetTickCount() - hidden;
    EXPECT_GE(away, 9000u);
    EXPECT_LE(away, 14000u);
    EndHang();
    EXPECT_TRUE(WaitFor([&] { return ShownBox(program.Id()) == nullptr; }, 5000)) << "the window stayed";
    EXPECT_TRUE(program.WaitReadyWith(Expected({}), 20000)) << Seen(program, file);
    EXPECT_FALSE(Quarantined(file));
    EXPECT_TRUE(program.Close());
    EXPECT_EQ(program.ExitCode(), 0u);
}

// Code that the system calls for the module while its host waits for work.
struct IdleHang {
    const char* name;
    const char* fileName;
    const char* event;
};

void PrintTo(const IdleHang& hang, std::ostream* out)
{
    *out << hang.name;
}

const IdleHang kIdleHangs[] = {
    {"TimerProcedure", "fault-init-timerhang.cpl", "TIMER_HANG"},
    {"MessageHook", "fault-init-hookhang.cpl", "HOOK_HANG"},
};

class HangingWhileIdle : public NotAnswering, public ::testing::WithParamInterface<IdleHang> {};

TEST_P(HangingWhileIdle, IsNoticedWithoutAnyUserActionAndEndItEndsIt)
{
    const IdleHang& hang = GetParam();
    const std::string file = hang.fileName;
    AddModules("faulty", file);
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitFor([&] { return program.Window() != nullptr; }, 20000));
    AnswerWatch watch(program.Window());
    ASSERT_TRUE(WaitFor([&] { return Logged(file, hang.event); }, 20000)) << "the module never hung";
    HWND box = WaitForBox(program, file);
    ASSERT_NE(box, nullptr) << "the hang was never noticed";
    // Nobody clicked anything: the box came to the front by itself, so the
    // keyboard's Enter reaches its default button.
    ASSERT_TRUE(PressRealKey("Return")) << "xdotool could not press the key";
    EXPECT_TRUE(WaitFor([&] { return ShownBox(program.Id()) == nullptr; }, 5000)) << "Enter did not end it";
    ExpectEnded(program, file);
    ExpectOthersOpen(program);
    EXPECT_TRUE(watch.AnsweredThroughout());
    EXPECT_TRUE(program.Close());
}

INSTANTIATE_TEST_SUITE_P(Hangs, HangingWhileIdle, ::testing::ValuesIn(kIdleHangs),
                         [](const ::testing::TestParamInfo<IdleHang>& info) { return std::string(info.param.name); });

// The module that hangs once another module's box is up: the box's module is
// innocent, whatever the timing says.
TEST_F(NotAnswering, AModuleThatHangsOnceAnotherModulesBoxIsOpenIsTheOneNamedAndTheOtherIsLeftAlone)
{
    const std::string file = "fault-init-boxhang.cpl";
    AddModules("faulty", file);
    ::SetEnvironmentVariableA(kAppletDblClkVariable, "120000");

    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitFor([&] { return program.Window() != nullptr; }, 20000));
    AnswerWatch watch(program.Window());
    ASSERT_TRUE(program.WaitReadyWith(Expected({}))) << Seen(program, file);
    ASSERT_TRUE(program.Select("Fixture Modal"));
    program.OpenSelected();
    HWND modal = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (modal = HostWindow(program, kModalWindow)) != nullptr; }, 15000))
        << "modal's box never came";
    // Opened in a host of its own: the box's host is not the one that hangs.
    std::vector<DWORD> boxHost = HostsHolding(program.Id(), "modal.cpl");
    ASSERT_EQ(boxHost.size(), 1u);
    std::vector<DWORD> hanging = HostsHolding(program.Id(), file);
    ASSERT_EQ(std::find(hanging.begin(), hanging.end(), boxHost.front()), hanging.end());
    ASSERT_TRUE(WaitFor([&] { return Logged(file, "BOX_HANG"); }, 10000)) << "the module never hung";

    HWND box = WaitForBox(program, file);
    ASSERT_NE(box, nullptr) << "the hang was never noticed";
    EXPECT_EQ(BoxText(box).find("modal.cpl"), std::string::npos) << BoxText(box);
    EXPECT_TRUE(Click(box, IDOK)) << "the input tool could not click";
    EXPECT_TRUE(WaitFor([&] { return ShownBox(program.Id()) == nullptr; }, 5000));
    // Written once the host is ended, a moment after the box has gone.
    EXPECT_TRUE(WaitFor([&] { return Quarantined(file); }, 5000)) << "not remembered";
    EXPECT_FALSE(Quarantined("modal.cpl")) << "the module whose box was open was remembered";

    // The box's module was neither ended nor named; its box may have gone.
    size_t before = log.Read().size();
    if (::IsWindow(modal)) {
        ::PostMessageA(modal, WM_CLOSE, 0, 0);
        EXPECT_TRUE(WaitFor([&] { return Logged("modal.cpl", "CPL_DBLCLK_END", before); }, 10000))
            << "modal's call did not come back";
    }
    ::SetEnvironmentVariableA(kAppletDblClkVariable, nullptr);
    std::vector<std::string> expected = Expected({file});
    EXPECT_TRUE(program.WaitReadyWith(expected, 20000)) << Seen(program, file);
    EXPECT_TRUE(Describes(program, "Fixture Modal", "Applet of modal with a window of its own"));
    EXPECT_TRUE(Opens(program, "modal.cpl"));
    EXPECT_TRUE(watch.AnsweredThroughout());
    EXPECT_TRUE(program.Close());
}

TEST_F(NotAnswering, WhileAModuleHangsTheOthersAreDescribedOpenedAndDeleted)
{
    const std::string file = "fault-init-hang.cpl";
    AddModules("faulty", file);
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitFor([&] { return program.Window() != nullptr; }, 20000));
    AnswerWatch watch(program.Window());
    ASSERT_TRUE(WaitFor([&] { return Logged(file, "CPL_INIT"); }, 20000));
    // Every other module's entries, while the module still does not answer.
    std::vector<std::string> others;
    for (const std::string& entry : Expected({})) {
        if (entry.rfind("fault-init-hang ", 0) != 0) others.push_back(entry);
    }
    auto othersListed = [&] {
        std::vector<std::string> entries = program.Entries();
        for (const std::string& entry : others) {
            if (std::find(entries.begin(), entries.end(), entry) == entries.end()) return false;
        }
        return true;
    };
    ASSERT_TRUE(WaitFor(othersListed, 30000)) << "the others were not listed while the module hung";
    EXPECT_NE(program.Title(), "Mirvane - Ready");

    EXPECT_TRUE(Describes(program, "Fixture Alpha", "Alpha applet of strings3"));
    EXPECT_TRUE(Opens(program, "single.cpl"));
    ASSERT_TRUE(program.Select("Fixture No Icon"));
    ASSERT_TRUE(program.DeleteSelected());
    EXPECT_TRUE(WaitFor([&] { return !folder.Exists("noicon.cpl"); }, 10000)) << "the Delete did not go through";
    EXPECT_TRUE(WaitFor([&] { return program.IndexOf("Fixture No Icon") < 0; }, 10000));
    EXPECT_TRUE(Logged(file, "CPL_INIT"));
    EXPECT_FALSE(Logged(file, "CPL_GETCOUNT")) << "the module answered: the case proves nothing";
    EXPECT_NE(program.Title(), "Mirvane - Ready");

    // Once it answers, Mirvane is ready with every module.
    HWND box = ShownBox(program.Id());
    if (box) Click(box, IDCANCEL);
    EndHang();
    EXPECT_TRUE(program.WaitReadyWith(Expected({}), 30000)) << Seen(program, file);
    EXPECT_TRUE(watch.AnsweredThroughout());
    EXPECT_TRUE(program.Close());
}

// The entries of every module but file, all listed.
::testing::AssertionResult OthersListed(Program& program, const std::vector<std::string>& expected,
                                        const std::string& file)
{
    const std::string own = file.substr(0, file.size() - 4) + " ";
    std::vector<std::string> entries = program.Entries();
    for (const std::string& entry : expected) {
        if (entry.rfind(own, 0) == 0) continue;
        if (std::find(entries.begin(), entries.end(), entry) == entries.end())
            return ::testing::AssertionFailure() << entry << " is not listed";
    }
    return ::testing::AssertionSuccess();
}

TEST_F(NotAnswering, ACallOfTheScanThatLoopsOnMessagesIsNamedWithinSecondsOfItsCallWhileTheOthersAreListed)
{
    const std::string file = "fault-init-pump.cpl";
    AddModules("faulty", file);
    // It takes messages, and so answers every probe, for as long as the test runs.
    ::SetEnvironmentVariableA(kAppletPumpFlagVariable, m_hangFlag.c_str());
    Program program;
    ::SetEnvironmentVariableA(kAppletPumpFlagVariable, nullptr);
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitFor([&] { return program.Window() != nullptr; }, 20000));
    AnswerWatch watch(program.Window());
    ASSERT_TRUE(WaitFor([&] { return OthersListed(program, Expected({}), file); }, 20000))
        << "the modules behind it were held up: " << Seen(program, file);
    // Its last CPL_INIT is in a host that holds it alone, which proves it.
    int inits = 0;
    DWORD lastInit = ::GetTickCount();
    HWND box = nullptr;
    WaitFor(
        [&] {
            int now = Count(file, "CPL_INIT");
            if (now != inits) {
                inits = now;
                lastInit = ::GetTickCount();
            }
            return (box = ShownBox(program.Id())) != nullptr;
        },
        30000);
    ASSERT_NE(box, nullptr) << "never named: " << Seen(program, file);
    DWORD after = ::GetTickCount() - lastInit;
    EXPECT_LE(after, 8000u) << "named " << after << " ms after its CPL_INIT";
    EXPECT_EQ(BoxText(box).rfind(file + " is not answering. End it?", 0), 0u) << BoxText(box);
    EXPECT_NE(program.Title(), "Mirvane - Ready");
    ASSERT_TRUE(Click(box, IDOK)) << "the input tool could not click";
    ExpectEnded(program, file);
    EXPECT_TRUE(watch.AnsweredThroughout());
    EXPECT_TRUE(program.Close());
    EXPECT_EQ(program.ExitCode(), 0u);
}

TEST_F(NotAnswering, AModuleAskingTheUserInItsScanIsLeftToAskAndListedOnceAnswered)
{
    const std::string file = "fault-init-question.cpl";
    AddModules("faulty", file);
    Program program;
    ASSERT_TRUE(program.Started());
    HWND question = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (question = HostWindow(program, "Fixture Question")) != nullptr; }, 20000))
        << "the module's question never came: " << Seen(program, file);
    DWORD asked = ::GetTickCount();
    bool boxSeen = false;
    ASSERT_TRUE(WaitFor(
        [&] {
            boxSeen = boxSeen || ShownBox(program.Id()) != nullptr;
            return OthersListed(program, Expected({}), file);
        },
        20000))
        << "the modules behind it were held up: " << Seen(program, file);
    // Well past the time a call may take: the user is being asked.
    WaitFor([&] { return (boxSeen = boxSeen || ShownBox(program.Id()) != nullptr) || ::GetTickCount() - asked > 9000; },
            15000);
    EXPECT_FALSE(boxSeen) << "the module was taken for one that does not answer";
    EXPECT_NE(program.Title(), "Mirvane - Ready");
    EXPECT_FALSE(Logged(file, "CPL_GETCOUNT"));

    ASSERT_TRUE(Click(question, IDOK)) << "the input tool could not click";
    EXPECT_TRUE(program.WaitReadyWith(Expected({}), 20000)) << Seen(program, file);
    EXPECT_FALSE(boxSeen || ShownBox(program.Id()) != nullptr);
    EXPECT_FALSE(Quarantined(file));
    EXPECT_TRUE(program.Close());
}

// Whether the window is in front of Mirvane's main window where it matters:
// the point at the middle of its End it button is the button's.
::testing::AssertionResult InFront(HWND box)
{
    HWND endIt = ::GetDlgItem(box, IDOK);
    RECT place{};
    ::GetWindowRect(endIt, &place);
    POINT middle{(place.left + place.right) / 2, (place.top + place.bottom) / 2};
    HWND there = ::WindowFromPoint(middle);
    if (there == endIt) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << "the window at End it is \"" << WindowTitle(there) << "\"";
}

TEST_F(NotAnswering, TheWindowTakesOnlyTheUsersOwnAnswerAndStaysInFrontOfMirvanesWindow)
{
    const std::string file = "fault-init-hang.cpl";
    AddModules("faulty", file);
    Program program;
    ASSERT_TRUE(program.Started());
    HWND box = WaitForBox(program, file);
    ASSERT_NE(box, nullptr);
    HWND endIt = ::GetDlgItem(box, IDOK);

    // What another program can send or post: each would end the module.
    PostClick(box, IDOK);
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutA(endIt, BM_CLICK, 0, 0, SMTO_NORMAL, 2000, &ignored);
    ::PostMessageA(endIt, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    ::PostMessageA(endIt, WM_KEYUP, VK_RETURN, 0xC01C0001);
    ::PostMessageA(box, WM_KEYDOWN, VK_RETURN, 0x001C0001);
    PostClick(box, IDCANCEL);
    ::Sleep(2000);
    EXPECT_EQ(ShownBox(program.Id()), box) << "the window went without the user";
    EXPECT_FALSE(Quarantined(file));
    EXPECT_FALSE(HostsHolding(program.Id(), file).empty()) << "the module was ended";

    // The user goes on using Mirvane's window meanwhile.
    ASSERT_TRUE(RealInputNow(RealInput::Click(program.List()))) << "the input tool could not click";
    EXPECT_TRUE(WaitFor([&] { return InFront(box); }, 2000)) << InFront(box).message() << " after a click on the list";
    ASSERT_TRUE(program.Select("Fixture Single"));
    ::PostMessageA(program.List(), WM_COMMAND, MAKEWPARAM(ID_APPLET_DELETE, 0), 0);
    HWND confirm = nullptr;
    ASSERT_TRUE(WaitFor([&] { return (confirm = FindWindowOf(program.Id(), "Confirm")) != nullptr; }, 20000));
    ASSERT_TRUE(RealInputNow(RealInput::Click(::GetDlgItem(confirm, IDNO))));
    ASSERT_TRUE(WaitFor([&] { return !::IsWindow(confirm); }, 5000)) << "No did not answer the question";
    EXPECT_TRUE(folder.Exists("single.cpl"));
    EXPECT_TRUE(WaitFor([&] { return InFront(box); }, 2000)) << InFront(box).message() << " after Delete's question";

    ASSERT_TRUE(Click(box, IDOK)) << "the input tool could not click";
    EXPECT_TRUE(WaitFor([&] { return ShownBox(program.Id()) == nullptr; }, 5000)) << "End it did not end it";
    ExpectEnded(program, file);
    EXPECT_FALSE(program.Ended(0));
    EXPECT_TRUE(program.Close());
    EXPECT_EQ(program.ExitCode(), 0u);
}

TEST_F(NotAnswering, AModuleHangingAloneInItsInitWhenMirvaneClosesIsRemembered)
{
    const std::string file = "fault-init-hang.cpl";
    // Fewer modules than hosts: each is alone in its own.
    folder.AddModule("single", "single.cpl");
    folder.AddModule("faulty", file);
    {
        Program program;
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(WaitFor([&] { return Logged(file, "CPL_INIT"); }, 20000));
        DWORD closing = ::GetTickCount();
        ASSERT_TRUE(program.Close());
        EXPECT_LE(::GetTickCount() - closing, 8000u);
        EXPECT_EQ(program.ExitCode(), 0u);
    }
    EXPECT_TRUE(Quarantined(file));
    EXPECT_FALSE(Quarantined("single.cpl"));
    size_t before = log.Read().size();
    Program next;
    ASSERT_TRUE(next.Started());
    EXPECT_TRUE(next.WaitReadyWith(Expected({file}))) << Seen(next, file);
    EXPECT_TRUE(Describes(next, "fault-init-hang", file + kStoppedAnswering));
    EXPECT_FALSE(Logged(file, "attach", before)) << "loaded again at the next start";
    EXPECT_TRUE(next.Close());
}

// A shared host that does not answer at close: which of its modules hung is
// not known, so none is remembered; each is loaded alone at the next start,
// where the one that hangs again is named.
struct CloseHang {
    const char* name;
    const char* fileName;
    const char* event;  // logged once it hangs, or is about to
};

void PrintTo(const CloseHang& hang, std::ostream* out)
{
    *out << hang.name;
}

const CloseHang kCloseHangs[] = {
    {"InItsInit", "fault-init-hang.cpl", "CPL_INIT"},
    {"InATimerProcedureOutsideAnyCall", "fault-init-timerhang.cpl", "TIMER_HANG"},
};

class HangingAtClose : public NotAnswering, public ::testing::WithParamInterface<CloseHang> {};

TEST_P(HangingAtClose, ForgetsNoModuleAndNamesTheOneThatHangsAgainAloneAtTheNextStart)
{
    for (const std::string& name : WellBehaved()) folder.AddModule(name.substr(0, name.size() - 4), name);
    // Behind another module in its host, so that it shares the host: a copy
    // under a name that the search finds fifth or later (the name's first
    // part only tells copies apart).
    auto position = [&](const std::string& fileName) {
        std::vector<std::string> order = folder.SearchOrder();
        for (size_t i = 0; i < order.size(); ++i) {
            if (SameModuleName(order[i], fileName)) return static_cast<int>(i);
        }
        return -1;
    };
    std::string file;
    for (char first = 'z'; first >= 'a' && file.empty(); --first) {
        std::string candidate = std::string(1, first) + GetParam().fileName;
        folder.AddModule("faulty", candidate);
        if (position(candidate) >= 4) {
            file = candidate;
        } else {
            ::DeleteFileA((SystemFolder::Path() + candidate).c_str());
        }
    }
    ASSERT_FALSE(file.empty()) << "no name the search finds late enough";
    const std::string neighbour = folder.SearchOrder()[static_cast<size_t>(position(file) - 4)];
    {
        Program program;
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(WaitFor([&] { return Logged(file, GetParam().event); }, 20000)) << "the module never hung";
        EXPECT_TRUE(Logged(neighbour, "CPL_INIT")) << neighbour << " was not in the host before it";
        DWORD closing = ::GetTickCount();
        ASSERT_TRUE(program.Close());
        EXPECT_LE(::GetTickCount() - closing, 8000u);
        EXPECT_EQ(program.ExitCode(), 0u);
    }
    EXPECT_FALSE(Quarantined(neighbour)) << "the module that waited behind the hang was remembered";
    EXPECT_FALSE(Quarantined(file)) << "remembered on what its shared host did";

    Program next;
    ASSERT_TRUE(next.Started());
    HWND box = WaitForBox(next, file);
    ASSERT_NE(box, nullptr);
    std::vector<DWORD> holding = HostsHolding(next.Id(), neighbour);
    ASSERT_EQ(holding.size(), 1u) << neighbour;
    for (const std::string& module : ModulesOf(holding.front())) {
        bool applet = module.size() > 4 && module.compare(module.size() - 4, 4, ".cpl") == 0;
        EXPECT_TRUE(!applet || SameModuleName(module, neighbour)) << neighbour << " shares its host with " << module;
    }
    ASSERT_TRUE(Click(box, IDOK)) << "the input tool could not click";
    ExpectEnded(next, file);
    EXPECT_FALSE(Quarantined(neighbour));
    EXPECT_TRUE(next.Close());
}

INSTANTIATE_TEST_SUITE_P(Hangs, HangingAtClose, ::testing::ValuesIn(kCloseHangs),
                         [](const ::testing::TestParamInfo<CloseHang>& info) { return std::string(info.param.name); });

// Modules that keep Mirvane waiting without hanging: no window, ever.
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
    {"ThreeSecondsInInit", "fault-init-slow.cpl", false, "CPL_NEWINQUIRE"},
    // Nine seconds in one load, no call longer than three.
    {"ThreeScanCallsOfThreeSecondsEach", "fault-scan-slow.cpl", false, "CPL_NEWINQUIRE"},
    {"ItsOwnDialogOpenFifteenSeconds", "fault-dblclk-dialog.cpl", true, "CPL_DBLCLK_END"},
};

class StillAnswering : public HostingCase, public ::testing::WithParamInterface<WaitCase> {};

TEST_P(StillAnswering, BringsUpNoWindow)
{
    const WaitCase& wait = GetParam();
    const std::string file = wait.fileName;
    AddModules("faulty", file);
    Program program;
    ASSERT_TRUE(program.Started());
    if (wait.opened) {
        ASSERT_TRUE(program.WaitReadyWith(Expected({}))) << Seen(program, file);
        ASSERT_TRUE(program.Select(file.substr(0, file.size() - 4) + " 0"));
        program.OpenSelected();
    }
    bool boxSeen = false;
    ASSERT_TRUE(WaitFor(
        [&] {
            boxSeen = boxSeen || ShownBox(program.Id()) != nullptr;
            return Logged(file, wait.lastEvent);
        },
        60000));
    EXPECT_TRUE(program.WaitReadyWith(Expected({}))) << Seen(program, file);
    // A window noticed late would come within a few seconds more.
    WaitFor([&] { return (boxSeen = boxSeen || ShownBox(program.Id()) != nullptr); }, 3000);
    EXPECT_FALSE(boxSeen);
    EXPECT_FALSE(Quarantined(file));
    EXPECT_TRUE(program.Close());
}

INSTANTIATE_TEST_SUITE_P(Waits, StillAnswering, ::testing::ValuesIn(kWaits),
                         [](const ::testing::TestParamInfo<WaitCase>& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace hosting
