// Icons that crash or stall whoever decodes them, and the largest a scan can
// bring: Mirvane.exe decodes none of them, goes on answering while their
// entries are selected again and again, and ends no host over them.
#include <gtest/gtest.h>

#include <windows.h>
#include <psapi.h>

#include <cstdio>
#include <string>
#include <vector>

#include "AppletLog.h"
#include "HostingFixture.h"
#include "RunningProgram.h"
#include "WindowTesting.h"
#include "containment/AppletHosts.h"
#include "resource.h"

using namespace testing_support;

namespace hosting {
namespace {

bool Running(DWORD processId)
{
    HANDLE process = ::OpenProcess(SYNCHRONIZE, FALSE, processId);
    if (!process) return false;
    bool running = ::WaitForSingleObject(process, 0) == WAIT_TIMEOUT;
    ::CloseHandle(process);
    return running;
}

// Every host Mirvane started is still running: none was ended.
::testing::AssertionResult NoHostEnded(DWORD parent, size_t expected)
{
    std::vector<DWORD> hosts = HostsOf(parent);
    size_t running = 0;
    for (DWORD host : hosts) running += Running(host) ? 1 : 0;
    if (hosts.size() == expected && running == expected) return ::testing::AssertionSuccess();
    return ::testing::AssertionFailure() << hosts.size() << " hosts started, " << running << " running, " << expected
                                         << " expected";
}

double PrivateMegabytes(DWORD processId)
{
    HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, processId);
    PROCESS_MEMORY_COUNTERS_EX counters{};
    counters.cb = sizeof counters;
    bool read = process &&
                ::GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters);
    if (process) ::CloseHandle(process);
    // Wine reports private memory as the commit charge.
    SIZE_T bytes = counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
    return read ? static_cast<double>(bytes) / (1024.0 * 1024.0) : -1.0;
}

// The list's count, asked as another program asks it.
size_t EntryCount(Program& program)
{
    DWORD_PTR count = 0;
    if (!program.List() || !::SendMessageTimeoutW(program.List(), LB_GETCOUNT, 0, 0, SMTO_NORMAL, 5000, &count))
        return 0;
    return count;
}

// Selects entry index as a click does; reading 2,500 entries to find one by
// its text would take longer than the scan.
void SelectIndex(Program& program, size_t index)
{
    DWORD_PTR ignored = 0;
    ::SendMessageTimeoutA(program.List(), LB_SETCURSEL, index, 0, SMTO_NORMAL, 5000, &ignored);
    ::SendMessageTimeoutA(program.Window(), WM_COMMAND, MAKEWPARAM(IDC_APPLET_LIST, LBN_SELCHANGE),
                          reinterpret_cast<LPARAM>(program.List()), SMTO_NORMAL, 5000, &ignored);
}

class Icons : public HostingCase {};

TEST_F(Icons, IconsThatNoDecoderShouldBeGivenCostMirvaneNothingWhileTheyAreSelectedAgainAndAgain)
{
    folder.AddModule("icons", "icons.cpl");
    const std::vector<std::string> entries = {"Icon Large PNG", "Icon Huge Interlaced PNG", "Icon Broken PNG",
                                              "Icon Lying PNG", "Icon Lying Bitmap",        "Icon Plain",
                                              "Icon Halves"};
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitFor([&] { return program.Window() != nullptr; }, 20000)) << "no window";
    AnswerWatch watch(program.Window());
    ASSERT_TRUE(program.WaitReadyWith(entries, 30000)) << program.Title();
    for (int round = 0; round < 10; ++round) {
        for (const std::string& entry : entries) {
            ASSERT_TRUE(program.Select(entry)) << entry;
            EXPECT_EQ(entry, program.Title()) << "round " << round;
        }
    }
    ::Sleep(500);
    EXPECT_FALSE(program.Ended(0)) << "Mirvane's process ended";
    EXPECT_TRUE(watch.AnsweredThroughout());
    // Its host, and the one kept ready for the next first open.
    EXPECT_TRUE(NoHostEnded(program.Id(), 2));
    EXPECT_EQ(entries, program.Entries());
}

// 50 modules of 50 applets, each icon a 32-bit bitmap of 256 x 256 (some
// 270 KB, the largest an icon directory describes), over the hosts that 50
// modules are given.
TEST_F(Icons, FiftyModulesOfFiftyAppletsWithTheLargestIconsAreListedWithoutEndingAHost)
{
    for (int n = 0; n < 50; ++n) {
        char name[32];
        std::snprintf(name, sizeof name, "big%02d.cpl", n);
        folder.AddModule("bigicons", name);
    }
    Program program;
    ASSERT_TRUE(program.Started());
    ASSERT_TRUE(WaitFor([&] { return program.Window() != nullptr; }, 20000)) << "no window";
    AnswerWatch watch(program.Window());
    DWORD start = ::GetTickCount();
    ASSERT_TRUE(WaitFor([&] { return program.Title() == "Mirvane - Ready" && EntryCount(program) == 2500; }, 120000))
        << program.Title() << ", " << EntryCount(program) << " entries";
    DWORD readyMs = ::GetTickCount() - start;
    // Each module's applets in their order, whichever order the files came in.
    for (size_t i = 0; i < 2500; i += 97) {
        char entry[32];
        std::snprintf(entry, sizeof entry, "Big Icon %02u", static_cast<unsigned>(i % 50));
        SelectIndex(program, i);
        EXPECT_EQ(entry, program.Title());
    }
    EXPECT_TRUE(watch.AnsweredThroughout());
    // The shared hosts that 50 modules are given, and the one kept ready for
    // the next first open.
    EXPECT_TRUE(NoHostEnded(program.Id(), static_cast<size_t>(AppletHosts::SharedHostsFor(50)) + 1));
    double megabytes = PrivateMegabytes(program.Id());
    EXPECT_GT(megabytes, 0.0);
    RecordProperty("MirvanePrivateMB", std::to_string(megabytes));
    std::printf("[ MEASURED ] Ready %lu ms after the window; Mirvane's private bytes %.1f MB\n",
                static_cast<unsigned long>(readyMs), megabytes);
}

}  // namespace
}  // namespace hosting
