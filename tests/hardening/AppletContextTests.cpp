// What an applet runs in: its own activation context, from the manifest it
// carries where the Control Panel reads one, or none; and what it changes on
// the program's thread goes back when its call is abandoned.
#include "HardeningFixture.h"

#include <map>
#include <set>

using namespace testing_support;

namespace {

const char kOwnAssembly[] = "Mirvane.Fixture.ContextOwn";

// The context modules' lines, "<what>@<assembly>", by module.
struct ContextLine {
    std::string what;
    std::string assembly;
};

std::vector<ContextLine> ContextLines(const LogView& view, const std::string& module)
{
    std::vector<ContextLine> lines;
    for (const AppletLogLine& line : view.Lines()) {
        if (lstrcmpiA(line.module.c_str(), module.c_str()) != 0) continue;
        size_t at = line.event.find('@');
        if (at == std::string::npos) continue;
        lines.push_back({line.event.substr(0, at), line.event.substr(at + 1)});
    }
    return lines;
}

class AppletContexts : public HardeningCase {
protected:
    // Opens the entry and waits until its dialog has logged its timer.
    void OpenAndWaitForDialog(const std::string& entry, const std::string& module)
    {
        Select(entry);
        DoubleClick();
        bool timed = PumpUntil(
            [&] {
                for (const ContextLine& line : ContextLines(ReadLog(), module)) {
                    if (line.what == "WM_TIMER") return true;
                }
                return false;
            },
            10000);
        EXPECT_TRUE(timed) << module << "'s dialog never logged its timer";
    }

    // Every line of module names expected; and the calls and messages that
    // must have come are among them.
    void ExpectEveryLineIn(const LogView& view, const std::string& module, const std::string& expected,
                           const std::set<std::string>& required)
    {
        SCOPED_TRACE(module);
        std::set<std::string> seen;
        for (const ContextLine& line : ContextLines(view, module)) {
            EXPECT_EQ(expected, line.assembly) << "in " << line.what;
            seen.insert(line.what);
        }
        for (const std::string& what : required) EXPECT_EQ(1u, seen.count(what)) << what << " never came";
    }
};

const std::set<std::string> kEveryCall = {"CPL_INIT",      "CPL_GETCOUNT", "CPL_INQUIRE", "CPL_DBLCLK",
                                          "WM_INITDIALOG", "WM_TIMER",     "CPL_EXIT"};

TEST_F(AppletContexts, AModuleRunsInItsOwnManifestsContextAndOneWithoutRunsInNone)
{
    folder.AddModule("ctxown", "ctxown.cpl");
    folder.AddModule("ctxnone", "ctxnone.cpl");
    StartAndScan();
    ASSERT_EQ(2u, Entries().size());
    // The dialog's first message comes during the open call, its timer from
    // the program's own loop once the call has returned.
    OpenAndWaitForDialog("ctxown", "ctxown.cpl");
    OpenAndWaitForDialog("ctxnone", "ctxnone.cpl");
    dialog.DestroyWindow();

    LogView view = ReadLog();
    ExpectEveryLineIn(view, "ctxown.cpl", kOwnAssembly, kEveryCall);
    ExpectEveryLineIn(view, "ctxnone.cpl", "none", kEveryCall);
    // The program's own code runs in no applet's context afterwards.
    HANDLE current = nullptr;
    ASSERT_TRUE(GetCurrentActCtx(&current));
    EXPECT_EQ(nullptr, current);
    if (current) ReleaseActCtx(current);
}

TEST_F(AppletContexts, AFaultAfterMeddlingWithTheThreadLeavesItAsItWasForTheProgramAndTheNextModules)
{
    HANDLE token = nullptr;
    ASSERT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) << "the test thread impersonates";
    const UINT errorMode = GetThreadErrorMode();
    const LCID locale = GetThreadLocale();
    HANDLE contextBefore = nullptr;
    ASSERT_TRUE(GetCurrentActCtx(&contextBefore));

    folder.AddModule("ctxfault", "ctxfault.cpl");
    folder.AddModule("ctxown", "ctxown.cpl");
    folder.AddModule("ctxnone", "ctxnone.cpl");
    StartAndScan();
    // Scanned again, so that both sound modules are called after the fault
    // whatever the search's order, then opened.
    dialog.SetTimer(SCAN_TIMER_ID, SCAN_DELAY_MS, nullptr);
    WaitForScan();
    OpenAndWaitForDialog("ctxown", "ctxown.cpl");
    OpenAndWaitForDialog("ctxnone", "ctxnone.cpl");

    // The thread as it was before the faulting call.
    token = nullptr;
    EXPECT_FALSE(OpenThreadToken(GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) << "still impersonating";
    EXPECT_EQ(static_cast<DWORD>(ERROR_NO_TOKEN), GetLastError());
    if (token) CloseHandle(token);
    EXPECT_EQ(errorMode, GetThreadErrorMode());
    EXPECT_EQ(locale, GetThreadLocale());
    HANDLE contextAfter = nullptr;
    ASSERT_TRUE(GetCurrentActCtx(&contextAfter));
    EXPECT_EQ(contextBefore, contextAfter);
    if (contextAfter) ReleaseActCtx(contextAfter);

    dialog.DestroyWindow();
    LogView view = ReadLog();
    std::vector<ContextLine> faulted = ContextLines(view, "ctxfault.cpl");
    ASSERT_EQ(1u, faulted.size()) << "the faulted module was called again";
    EXPECT_EQ("CPL_INIT", faulted[0].what);
    EXPECT_EQ("Mirvane.Fixture.ContextFault", faulted[0].assembly);
    ExpectEveryLineIn(view, "ctxown.cpl", kOwnAssembly, kEveryCall);
    ExpectEveryLineIn(view, "ctxnone.cpl", "none", kEveryCall);
    if (contextBefore) ReleaseActCtx(contextBefore);
}

}  // namespace
