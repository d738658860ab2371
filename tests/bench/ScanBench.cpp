// ScanBench: what the program's scan of a full table costs against the floor,
// the work that any scan of the same folder must do, measured side by side
// and in turns in one run; what the program costs to start and to hold
// 2,500 entries; and that start against the floor's loop run once in a fresh
// process (ColdFloor.exe). Prints one table.
//
//   ScanBench [--turns N] [--redraw-turns N] [--launches N]
//
// Turns of the scan and the floor (7), turns of the loop that redraws the list
// for every entry (3, some seconds each), starts of the program for each of
// the three folders and of ColdFloor.exe (5).
//
// It fills the prefix's system32 with 50 copies of bench\benchapplets.cpl
// (50 applets each) and moves the prefix's own .cpl files aside meanwhile, so
// it belongs in a throwaway prefix: scripts/bench.sh makes one.
#include <windows.h>
#include <psapi.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <iterator>
#include <map>
#include <stdexcept>
#include <string>
#include <vector>

#include "FloorLoop.h"
#include "SystemFolder.h"
#include "WindowTesting.h"
#include "catalogue/AppletInterface.h"
#include "catalogue/AppletTable.h"
#include "containment/AppletCode.h"
#include "containment/AppletGuard.h"
#include "containment/AppletThreadState.h"
#include "containment/AppletWindows.h"
#include "ui/AppletViewerDlg.h"

namespace {

using bench::Anatomy;
using bench::Now;
using bench::RunFloor;

class BenchApplication : public CWinApp {};
BenchApplication application;

constexpr int kModuleCount = MAX_APPLET_FILES;
constexpr int kEntryCount = MAX_APPLET_FILES * MAX_APPLETS_PER_FILE;
static_assert(BENCH_APPLET_COUNT == MAX_APPLETS_PER_FILE, "the bench module fills a row of the table");
constexpr double kTarget = 1.10;
// Time for paints and other messages left over from a run, so that no run
// pays for the one before.
constexpr DWORD kSettleMs = 150;

class Samples {
public:
    void Add(double value) { m_values.push_back(value); }
    bool Empty() const { return m_values.empty(); }
    size_t Count() const { return m_values.size(); }
    double Last() const { return m_values.empty() ? 0 : m_values.back(); }
    double Median() const
    {
        if (m_values.empty()) return 0;
        std::vector<double> sorted = m_values;
        std::sort(sorted.begin(), sorted.end());
        size_t middle = sorted.size() / 2;
        return sorted.size() % 2 ? sorted[middle] : (sorted[middle - 1] + sorted[middle]) / 2;
    }
    double Min() const { return m_values.empty() ? 0 : *std::min_element(m_values.begin(), m_values.end()); }
    double Max() const { return m_values.empty() ? 0 : *std::max_element(m_values.begin(), m_values.end()); }

private:
    std::vector<double> m_values;
};

// ---------------------------------------------------------------------------
// Whether entries appear module by module: every WM_PAINT sent to the watched
// list box (UpdateWindow sends it) is counted when it shows more entries than
// the one before. A run that paints after each of its 50 rows shows 50 such
// steps. The hook makes every message sent on the thread dearer, so it
// watches extra runs only, never a timed one.

struct PaintWatch {
    HWND list = nullptr;
    int steps = 0;
    LRESULT shown = 0;
};

PaintWatch* activeWatch = nullptr;

LRESULT CALLBACK WatchPaints(int code, WPARAM wParam, LPARAM lParam)
{
    const auto* message = reinterpret_cast<const CWPSTRUCT*>(lParam);
    if (code == HC_ACTION && activeWatch && message->hwnd == activeWatch->list && message->message == WM_PAINT) {
        LRESULT count = ::SendMessageA(activeWatch->list, LB_GETCOUNT, 0, 0);
        if (count > activeWatch->shown) ++activeWatch->steps;
        activeWatch->shown = count;
    }
    return ::CallNextHookEx(nullptr, code, wParam, lParam);
}

// The steps that run() shows in list, from a hook on this thread meanwhile.
template <class Run>
int CountSteps(HWND list, Run&& run)
{
    PaintWatch watch;
    watch.list = list;
    activeWatch = &watch;
    HHOOK hook = ::SetWindowsHookExA(WH_CALLWNDPROC, &WatchPaints, nullptr, ::GetCurrentThreadId());
    run();
    ::UnhookWindowsHookEx(hook);
    activeWatch = nullptr;
    testing_support::PumpMessages(kSettleMs);
    return watch.steps;
}

// The seconds that run() takes; then the leftovers settle.
template <class Run>
double Measure(Run&& run)
{
    double start = Now();
    run();
    double seconds = Now() - start;
    testing_support::PumpMessages(kSettleMs);
    return seconds;
}

// ---------------------------------------------------------------------------
// The program as a user starts it: Mirvane.exe as a child process, watched
// from here.

struct Launch {
    double shown = 0;  // seconds from CreateProcess to the window's becoming visible
    bool painted = false;
    double firstPaint = 0;  // seconds from CreateProcess to the first paint
    double scanBegan = 0;   // seconds from CreateProcess to the scan's first title, 0 if not seen
    bool ready = false;
    double readyAt = 0;  // seconds from CreateProcess to "Mirvane - Ready" after the scan
    LRESULT entries = 0;
    SIZE_T peakWorkingSet = 0;
};

HWND ProgramWindow(DWORD processId)
{
    return testing_support::FindDialogOfProcess(processId, IDC_APPLET_LIST);
}

bool Exited(HANDLE process, DWORD waitMs)
{
    return ::WaitForSingleObject(process, waitMs) == WAIT_OBJECT_0;
}

// The first paint: the window is visible and neither it nor its list box has
// anything left to paint (both update regions empty), polled about every
// millisecond. Showing the window gives it an update region, so the paint is
// the moment that region empties, a few milliseconds after the window shows.
// "Mirvane - Ready" after the scan: the list box answers a sent LB_GETCOUNT,
// which the program's thread takes only between messages and so only after a
// scan, with entries in it and that title. Without modules there is no entry
// to wait for: that title and an answer half a second after the first paint,
// when the 50 ms timer's scan is long over, give the memory figure only.
Launch LaunchProgram(const std::string& program, bool expectEntries)
{
    Launch launch;
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    std::string commandLine = "\"" + program + "\"";
    const double limit = 180;
    double start = Now();
    if (!::CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        return launch;
    }
    HWND window = nullptr;
    HWND list = nullptr;
    // Waiting a millisecond on the process is the poll's pause.
    while (Now() - start < limit && !Exited(process.hProcess, 1)) {
        if (!window && (window = ProgramWindow(process.dwProcessId)) != nullptr) {
            list = ::GetDlgItem(window, IDC_APPLET_LIST);
        }
        if (!window || !list || !::IsWindowVisible(window)) continue;
        if (launch.shown <= 0) launch.shown = Now() - start;
        if (!::GetUpdateRect(window, nullptr, FALSE) && !::GetUpdateRect(list, nullptr, FALSE)) {
            launch.painted = true;
            launch.firstPaint = Now() - start;
            break;
        }
    }
    // The scan's start: its first title replaces "Mirvane - Ready". Read
    // without a message, the program's thread is not asked. A scan of no
    // module may come and go between two looks; a second is given to it.
    while (launch.painted && expectEntries && Now() - start < limit && Now() - start < launch.firstPaint + 1) {
        char title[256] = "";
        ::GetWindowTextA(window, title, sizeof title);
        if (title[0] && std::strcmp(title, "Mirvane - Ready") != 0) {
            launch.scanBegan = Now() - start;
            break;
        }
        if (Exited(process.hProcess, 1)) break;
    }
    while (launch.painted && Now() - start < limit && !Exited(process.hProcess, 1)) {
        DWORD_PTR count = 0;
        if (!::SendMessageTimeoutA(list, LB_GETCOUNT, 0, 0, SMTO_NORMAL, 60000, &count)) break;
        double answered = Now() - start;
        char title[256] = "";
        ::GetWindowTextA(window, title, sizeof title);
        bool scanned = expectEntries ? count > 0 : answered > launch.firstPaint + 0.5;
        if (std::strcmp(title, "Mirvane - Ready") == 0 && scanned) {
            launch.ready = true;
            launch.readyAt = answered;
            launch.entries = static_cast<LRESULT>(count);
            break;
        }
    }
    PROCESS_MEMORY_COUNTERS memory;
    std::memset(&memory, 0, sizeof memory);
    memory.cb = sizeof memory;
    if (::GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory))
        launch.peakWorkingSet = memory.PeakWorkingSetSize;

    if (window) ::PostMessageA(window, WM_CLOSE, 0, 0);
    if (!Exited(process.hProcess, 30000)) ::TerminateProcess(process.hProcess, 1);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);
    return launch;
}

struct LaunchFigures {
    Samples shown;
    Samples firstPaint;
    // By part, of the starts that were seen to begin their scan.
    Samples beforeWindow, toFirstPaint, toScan, scanToReady;
    Samples ready;
    Samples peakWorkingSet;
    LRESULT entries = -1;  // entries the program listed; -1 when it never got ready
};

void AddLaunch(LaunchFigures& figures, const Launch& launch, bool expectEntries)
{
    if (launch.painted) {
        figures.shown.Add(launch.shown);
        figures.firstPaint.Add(launch.firstPaint);
    }
    if (launch.ready) {
        // Without entries the wait is a fixed half second, no figure.
        if (expectEntries) figures.ready.Add(launch.readyAt);
        if (expectEntries && launch.painted && launch.scanBegan > 0) {
            figures.beforeWindow.Add(launch.shown);
            figures.toFirstPaint.Add(launch.firstPaint - launch.shown);
            figures.toScan.Add(launch.scanBegan - launch.firstPaint);
            figures.scanToReady.Add(launch.readyAt - launch.scanBegan);
        }
        figures.entries = launch.entries;
    }
    if (launch.peakWorkingSet) figures.peakWorkingSet.Add(static_cast<double>(launch.peakWorkingSet));
}

LaunchFigures LaunchSeveral(const std::string& program, int launches, bool expectEntries)
{
    LaunchFigures figures;
    for (int i = 0; i < launches; ++i) AddLaunch(figures, LaunchProgram(program, expectEntries), expectEntries);
    return figures;
}

// ---------------------------------------------------------------------------
// The reference for the program's cold start: ColdFloor.exe, the floor's loop
// once in a fresh process, started as LaunchProgram starts the program. It
// writes the performance counter's seconds, which all processes share, to a
// result file.

struct ColdFloorRun {
    bool done = false;
    double began = 0;      // seconds from CreateProcess to the loop's start
    double repainted = 0;  // seconds from CreateProcess to the last row's repaint
    Anatomy parts;         // with byPart only
};

ColdFloorRun LaunchColdFloor(const std::string& program, const std::string& resultPath, bool byPart)
{
    ColdFloorRun run;
    ::DeleteFileA(resultPath.c_str());
    STARTUPINFOA startup;
    std::memset(&startup, 0, sizeof startup);
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process;
    std::string commandLine = "\"" + program + "\" \"" + resultPath + "\"" + (byPart ? " --by-part" : "");
    double start = Now();
    if (!::CreateProcessA(program.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup,
                          &process)) {
        return run;
    }
    if (!Exited(process.hProcess, 180000)) ::TerminateProcess(process.hProcess, 1);
    ::CloseHandle(process.hThread);
    ::CloseHandle(process.hProcess);

    std::ifstream file(resultPath);
    std::map<std::string, double> values;
    std::string key;
    double value = 0;
    while (file >> key >> value) values[key] = value;
    if (values["entries"] != kEntryCount || values["repainted"] <= 0) return run;
    run.done = true;
    run.began = values["began"] - start;
    run.repainted = values["repainted"] - start;
    run.parts.find = values["find"];
    run.parts.load = values["load"];
    run.parts.calls = values["calls"];
    run.parts.strings = values["strings"];
    run.parts.icons = values["icons"];
    run.parts.entries = values["entries-time"];
    run.parts.repaint = values["repaint"];
    run.parts.unload = values["unload"];
    return run;
}

// ---------------------------------------------------------------------------

struct Options {
    int turns = 7;
    int redrawTurns = 3;
    int launches = 5;
};

Options ParseOptions(int argc, char** argv)
{
    Options options;
    for (int i = 1; i + 1 < argc; i += 2) {
        char* end = nullptr;
        long value = std::strtol(argv[i + 1], &end, 10);
        if (*end || value < 0 || value > 1000) throw std::runtime_error(std::string("not a count: ") + argv[i + 1]);
        if (std::strcmp(argv[i], "--turns") == 0) {
            options.turns = static_cast<int>(value);
        } else if (std::strcmp(argv[i], "--redraw-turns") == 0) {
            options.redrawTurns = static_cast<int>(value);
        } else if (std::strcmp(argv[i], "--launches") == 0) {
            options.launches = static_cast<int>(value);
        } else {
            throw std::runtime_error(std::string("unknown option ") + argv[i]);
        }
    }
    if (argc % 2 == 0 || options.turns < 1)
        throw std::runtime_error("usage: ScanBench [--turns N] [--redraw-turns N] [--launches N], at least 1 turn");
    return options;
}

std::string ProgramFolder()
{
    char path[MAX_PATH] = "";
    DWORD length = ::GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string folder(path, length < MAX_PATH ? length : 0);
    return folder.substr(0, folder.find_last_of("\\/") + 1);
}

std::string ReadWholeFile(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    if (!file) throw std::runtime_error("cannot read " + path);
    return std::string(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

bool TableFull()
{
    if (appletTable.fileCount != kModuleCount) return false;
    for (int row = 0; row < kModuleCount; ++row) {
        if (!appletTable.files[row].pfnApplet || appletTable.files[row].appletCount != MAX_APPLETS_PER_FILE)
            return false;
    }
    return true;
}

bool ScanEnded(CAppletViewerDlg& dialog)
{
    return dialog.m_list.GetCount() == kEntryCount && testing_support::WindowTitle(dialog.m_hWnd) == "Mirvane - Ready";
}

// The scan exactly as the program runs it: the scan timer's message.
void Scan(CAppletViewerDlg& dialog)
{
    dialog.SendMessage(WM_TIMER, SCAN_TIMER_ID, 0);
}

volatile int lookupSink;
constexpr int kLookupsPerBatch = 2000;

// One FindAppletByName of a name that no slot holds: the walk over every slot.
Samples TimeLookups()
{
    Samples perLookup;
    for (int batch = 0; batch < 9; ++batch) {
        double start = Now();
        for (int i = 0; i < kLookupsPerBatch; ++i) {
            int matches = 0;
            FindAppletByName("Bench Applet Nowhere", [&](AppletMatch) {
                ++matches;
                return true;
            });
            lookupSink = matches;
        }
        perLookup.Add((Now() - start) / kLookupsPerBatch);
    }
    return perLookup;
}

volatile LONG callSink;
constexpr int kCallsPerBatch = 20000;

// What the guard and the watchdog's slot add to one call into an applet:
// CPL_GETCOUNT to a loaded bench module, through the catalogue's guarded call
// (the guard, the applet's windows and the watchdog's slot), through the guard
// as the call is less the watchdog's slot (the guard, the windows, the
// module's activation context and the thread's state), and straight.
struct GuardCost {
    Samples guarded, unwatched, direct;
};

// The catalogue's call as it is, less the watchdog's note.
LONG CallUnwatched(HMODULE module, APPLET_PROC applet)
{
    WatchWindowChain(nullptr);
    EnterAppletCode(module, AppletEntry::Call);
    uintptr_t result = 0;
    AppletFault fault{};
    AppletThreadState thread(module);
    bool returned = RunGuarded(reinterpret_cast<const void*>(applet), 0, CPL_GETCOUNT, 0, 0, 0, &result, &fault);
    thread.Leave(returned);
    GuardNewProcedures();
    ExitAppletFrame();
    NotifyIfNoAppletCode();
    return static_cast<LONG>(result);
}

GuardCost TimeGuard()
{
    GuardCost cost;
    const AppletFileRecord& file = appletTable.files[0];
    for (int batch = 0; batch < 9; ++batch) {
        double start = Now();
        for (int i = 0; i < kCallsPerBatch; ++i) {
            callSink = CallApplet(file.hModule, file.pfnApplet, nullptr, CPL_GETCOUNT, 0, 0).result;
        }
        cost.guarded.Add((Now() - start) / kCallsPerBatch);
        start = Now();
        for (int i = 0; i < kCallsPerBatch; ++i) callSink = CallUnwatched(file.hModule, file.pfnApplet);
        cost.unwatched.Add((Now() - start) / kCallsPerBatch);
        start = Now();
        for (int i = 0; i < kCallsPerBatch; ++i) callSink = file.pfnApplet(nullptr, CPL_GETCOUNT, 0, 0);
        cost.direct.Add((Now() - start) / kCallsPerBatch);
    }
    return cost;
}

struct Report {
    Options options;
    Samples scan, floor, perEntry;
    Samples turnRatio;  // scan / floor of the same turn
    // Paints that showed more entries, in one watched run of each.
    int scanSteps = 0;
    int floorSteps = 0;
    Anatomy anatomy;
    Samples lookup;
    GuardCost guard;
    LaunchFigures own, empty, full;
    // ColdFloor.exe's starts, in turns with those of the full folder.
    Samples coldBegan, coldRepainted, coldLoop;
    Samples startRatio;  // start to Ready / cold floor, of the same turn
    ColdFloorRun coldParts;
};

std::string Format(const char* format, double value)
{
    char text[64];
    std::snprintf(text, sizeof text, format, value);
    return text;
}

std::string Counted(size_t count, const std::string& noun)
{
    return std::to_string(count) + " " + noun + (count == 1 ? "" : noun.back() == 'h' ? "es" : "s");
}

std::string Range(const Samples& samples, double scale, const char* format)
{
    return Format(format, samples.Min() * scale) + " .. " + Format(format, samples.Max() * scale);
}

void Row(const std::string& what, const std::string& value, const std::string& note = "")
{
    std::printf("  %-54s %11s   %s\n", what.c_str(), value.c_str(), note.c_str());
}

void TimeRow(const std::string& what, const Samples& samples)
{
    Row(what, Format("%.3f s", samples.Median()), Range(samples, 1, "%.3f") + " s, " + Counted(samples.Count(), "run"));
}

void LaunchRow(const char* what, const Samples LaunchFigures::*figure, const Report& r, double scale,
               const char* format)
{
    std::printf("  %-40s", what);
    for (const LaunchFigures* figures : {&r.own, &r.empty, &r.full}) {
        const Samples& samples = figures->*figure;
        std::printf(" %17s", samples.Empty() ? "-" : Format(format, samples.Median() * scale).c_str());
    }
    std::printf("\n");
}

void PrintReport(const Report& r)
{
    const double mb = 1.0 / (1024.0 * 1024.0);
    const double ratio = r.floor.Median() > 0 ? r.scan.Median() / r.floor.Median() : 0;
    std::printf("\nMirvane scan benchmark: %d modules x %d applets = %d entries, the table full\n", kModuleCount,
                MAX_APPLETS_PER_FILE, kEntryCount);
    std::printf("  %-54s %11s   %s\n", "", "median", "range");
    TimeRow("scan: ScanApplets on the visible main dialog", r.scan);
    TimeRow("floor: the work any scan must do, 1 repaint a row", r.floor);
    TimeRow("the floor's loop with the list redrawn for every entry", r.perEntry);
    Row("scan / floor, ratio of the medians", Format("%.3f", ratio),
        ratio <= kTarget ? "target <= 1.10: met" : "target <= 1.10: NOT met");
    Row("scan / floor, within each turn", Format("%.3f", r.turnRatio.Median()), Range(r.turnRatio, 1, "%.3f"));
    Row("redraw per entry / floor", Format("%.1f", r.floor.Median() > 0 ? r.perEntry.Median() / r.floor.Median() : 0));
    Row("rows shown by a repaint of their own, scan / floor",
        std::to_string(r.scanSteps) + " / " + std::to_string(r.floorSteps),
        r.scanSteps == kModuleCount && r.floorSteps == kModuleCount ? "of 50, in a watched run: module by module"
                                                                    : "of 50, in a watched run: NOT module by module");
    const Anatomy& a = r.anatomy;
    std::printf(
        "  one floor run, untimed, by part: find %.3f, load %.3f, calls %.3f, strings %.3f, icons %.3f,\n"
        "    entries %.3f, row repaints %.3f, free %.3f s\n",
        a.find, a.load, a.calls, a.strings, a.icons, a.entries, a.repaint, a.unload);
    Row("FindAppletByName, a miss over all 2,500 slots", Format("%.1f us", r.lookup.Median() * 1e6),
        Range(r.lookup, 1e6, "%.1f") + " us, " + Counted(r.lookup.Count(), "batch") + " of " +
            std::to_string(kLookupsPerBatch));
    Row("one call into an applet, guarded and watched", Format("%.0f ns", r.guard.guarded.Median() * 1e9),
        Format("guarded without the watchdog's slot %.0f ns, ", r.guard.unwatched.Median() * 1e9) +
            Format("straight %.0f ns, ", r.guard.direct.Median() * 1e9) + Counted(r.guard.guarded.Count(), "batch") +
            " of " + std::to_string(kCallsPerBatch) + ", CPL_GETCOUNT");

    std::printf("\nMirvane.exe started as a child process, %s each, medians\n",
                Counted(static_cast<size_t>(r.options.launches), "start").c_str());
    auto entries = [](const LaunchFigures& figures) {
        return figures.entries < 0 ? std::string("never ready") : std::to_string(figures.entries) + " entries";
    };
    std::printf("  %-40s %17s %17s %17s\n", "system32 holds", "prefix's applets", "no module", "the 50 modules");
    std::printf("  %-40s %17s %17s %17s\n", "", entries(r.own).c_str(), entries(r.empty).c_str(),
                entries(r.full).c_str());
    LaunchRow("start to the window shown", &LaunchFigures::shown, r, 1, "%.3f s");
    LaunchRow("start to its first paint", &LaunchFigures::firstPaint, r, 1, "%.3f s");
    LaunchRow("start to \"Mirvane - Ready\" after the scan", &LaunchFigures::ready, r, 1, "%.3f s");
    LaunchRow("peak working set", &LaunchFigures::peakWorkingSet, r, mb, "%.1f MB");
    if (!r.full.peakWorkingSet.Empty() && !r.empty.peakWorkingSet.Empty()) {
        Row("peak working set, 2,500 entries against an empty list",
            Format("%+.1f MB", (r.full.peakWorkingSet.Median() - r.empty.peakWorkingSet.Median()) * mb));
    }

    std::printf(
        "\nCold start with the 50 modules: the floor's loop once in a fresh process (ColdFloor.exe),\n"
        "started as Mirvane.exe is and in turns with it, %s each\n",
        Counted(static_cast<size_t>(r.options.launches), "start").c_str());
    std::printf("  %-54s %11s   %s\n", "", "median", "range");
    if (r.coldRepainted.Empty() || r.full.ready.Empty()) {
        Row("cold floor", "-", "no run completed");
        return;
    }
    TimeRow("Mirvane.exe: start to \"Mirvane - Ready\" after the scan", r.full.ready);
    TimeRow("cold floor: start to its last row's repaint", r.coldRepainted);
    TimeRow("cold floor: start to its loop's start", r.coldBegan);
    const double startRatio = r.full.ready.Median() / r.coldRepainted.Median();
    Row("start to Ready / cold floor, ratio of the medians", Format("%.3f", startRatio),
        startRatio <= kTarget ? "target <= 1.10: met" : "target <= 1.10: NOT met");
    if (!r.startRatio.Empty())
        Row("start to Ready / cold floor, within each turn", Format("%.3f", r.startRatio.Median()),
            Range(r.startRatio, 1, "%.3f"));
    // What the program's start adds to the floor's loop, part by part.
    if (!r.full.scanToReady.Empty() && !r.coldLoop.Empty()) {
        std::printf(
            "  Mirvane.exe by part, medians: before its window shows %.3f, to its first paint %.3f, to its scan\n"
            "    (the scan timer) %.3f, the scan to Ready %.3f s; cold floor: before its loop %.3f, its loop %.3f s\n",
            r.full.beforeWindow.Median(), r.full.toFirstPaint.Median(), r.full.toScan.Median(),
            r.full.scanToReady.Median(), r.coldBegan.Median(), r.coldLoop.Median());
    }
    if (r.coldParts.done) {
        const Anatomy& c = r.coldParts.parts;
        std::printf(
            "  one cold floor run, untimed, by part: find %.3f, load %.3f, calls %.3f, strings %.3f, icons %.3f,\n"
            "    entries %.3f, row repaints %.3f, free %.3f s\n",
            c.find, c.load, c.calls, c.strings, c.icons, c.entries, c.repaint, c.unload);
    }
}

int RunBench(const Options& options)
{
    Report report;
    report.options = options;
    const std::string folder = ProgramFolder();
    const std::string program = folder + "Mirvane.exe";
    const std::string module = ReadWholeFile(folder + "bench\\benchapplets.cpl");
    if (::GetFileAttributesA(program.c_str()) == INVALID_FILE_ATTRIBUTES) throw std::runtime_error("no " + program);

    // A run that died half-way left the prefix's own modules aside; a folder
    // object made and dropped puts them back before they are measured.
    {
        testing_support::SystemFolder restore;
    }
    std::fprintf(stderr, "starting Mirvane.exe with the prefix's own applets...\n");
    report.own = LaunchSeveral(program, options.launches, true);

    testing_support::SystemFolder system32;
    std::fprintf(stderr, "starting Mirvane.exe with an empty system32...\n");
    report.empty = LaunchSeveral(program, options.launches, false);
    for (int i = 0; i < kModuleCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "bench%02d.cpl", i);
        system32.AddFile(name, module);
    }
    std::fprintf(stderr, "starting Mirvane.exe and ColdFloor.exe with 50 modules of 50 applets...\n");
    const std::string coldFloor = folder + "ColdFloor.exe";
    const std::string coldResult = folder + "bench\\coldfloor.txt";
    if (::GetFileAttributesA(coldFloor.c_str()) == INVALID_FILE_ATTRIBUTES) throw std::runtime_error("no " + coldFloor);
    for (int i = 0; i < options.launches; ++i) {
        size_t ready = report.full.ready.Count();
        auto startProgram = [&] { AddLaunch(report.full, LaunchProgram(program, true), true); };
        bool coldDone = false;
        auto startColdFloor = [&] {
            ColdFloorRun run = LaunchColdFloor(coldFloor, coldResult, false);
            if (!run.done) return;
            coldDone = true;
            report.coldBegan.Add(run.began);
            report.coldRepainted.Add(run.repainted);
            report.coldLoop.Add(run.repainted - run.began);
        };
        // In turns, each first every other time, so that drift falls on both.
        if (i % 2 == 0) {
            startProgram();
            startColdFloor();
        } else {
            startColdFloor();
            startProgram();
        }
        if (coldDone && report.full.ready.Count() > ready)
            report.startRatio.Add(report.full.ready.Last() / report.coldRepainted.Last());
    }
    // Once more, its parts timed, outside the timed starts.
    report.coldParts = LaunchColdFloor(coldFloor, coldResult, true);
    ::DeleteFileA(coldResult.c_str());

    // The main dialog at the left and the floor's window, the same template,
    // beside it: both visible, neither covering the other.
    CAppletViewerDlg dialog;
    AfxGetApp()->m_pMainWnd = &dialog;
    if (!dialog.Create(IDD_MAIN_DIALOG)) throw std::runtime_error("cannot create the main dialog");
    CDialog floorWindow(IDD_MAIN_DIALOG);
    if (!floorWindow.Create(IDD_MAIN_DIALOG)) throw std::runtime_error("cannot create the floor's window");
    floorWindow.SetWindowText("ScanBench - floor");
    CRect frame;
    dialog.GetWindowRect(&frame);
    dialog.SetWindowPos(nullptr, 8, 8, 0, 0, SWP_NOSIZE | SWP_NOZORDER | SWP_NOACTIVATE);
    floorWindow.SetWindowPos(nullptr, 8 + frame.Width() + 16, 8, frame.Width(), frame.Height(),
                             SWP_NOZORDER | SWP_NOACTIVATE);
    HWND floorList = ::GetDlgItem(floorWindow.m_hWnd, IDC_APPLET_LIST);
    CRect listRect;
    dialog.m_list.GetWindowRect(&listRect);
    ::MoveWindow(floorList, 0, 0, listRect.Width(), listRect.Height(), TRUE);

    // The dialog's own timer runs the first scan, which also warms the file cache.
    std::fprintf(stderr, "first scan...\n");
    if (!testing_support::PumpUntil([&] { return ScanEnded(dialog); }, 180000) || !TableFull())
        throw std::runtime_error("the first scan did not fill the table");
    testing_support::PumpMessages(kSettleMs);
    report.lookup = TimeLookups();
    report.guard = TimeGuard();

    HWND owner = floorWindow.m_hWnd;
    // Untimed, as the first scan was: the floor's first run pays for what is loaded once.
    Measure([&] { RunFloor(owner, floorList, true); });

    // A timed scan starts, as every rescan does, with the previous scan's
    // modules loaded and frees them; they are released again before the
    // floor runs, which would otherwise find them loaded. So every turn of the
    // scan follows an untimed scan.
    bool scanModulesLoaded = true;
    auto prepareScan = [&] {
        if (!scanModulesLoaded) Measure([&] { Scan(dialog); });
    };
    auto releaseScan = [&] {
        if (!ScanEnded(dialog) || !TableFull()) throw std::runtime_error("a scan did not fill the table");
        dialog.ReleaseApplets();
        scanModulesLoaded = false;
        testing_support::PumpMessages(kSettleMs);
    };
    auto checkFloor = [&] {
        if (::SendMessageA(floorList, LB_GETCOUNT, 0, 0) != kEntryCount)
            throw std::runtime_error("a floor run did not list every entry");
    };
    auto scanTurn = [&] {
        prepareScan();
        report.scan.Add(Measure([&] { Scan(dialog); }));
        releaseScan();
    };
    auto floorTurn = [&] {
        report.floor.Add(Measure([&] { RunFloor(owner, floorList, true); }));
        checkFloor();
    };
    for (int turn = 0; turn < options.turns; ++turn) {
        std::fprintf(stderr, "turn %d of %d:", turn + 1, options.turns);
        // In turns, each first every other time, so that drift falls on both.
        if (turn % 2 == 0) {
            scanTurn();
            floorTurn();
        } else {
            floorTurn();
            scanTurn();
        }
        report.turnRatio.Add(report.scan.Last() / report.floor.Last());
        std::fprintf(stderr, " scan %.3f s, floor %.3f s", report.scan.Last(), report.floor.Last());
        if (turn < options.redrawTurns) {
            report.perEntry.Add(Measure([&] { RunFloor(owner, floorList, false); }));
            std::fprintf(stderr, ", redraw per entry %.3f s", report.perEntry.Last());
        }
        std::fprintf(stderr, "\n");
    }

    // Runs that are watched or taken apart, after the timed ones.
    prepareScan();
    report.scanSteps = CountSteps(dialog.m_list.m_hWnd, [&] { Scan(dialog); });
    releaseScan();
    report.floorSteps = CountSteps(floorList, [&] { RunFloor(owner, floorList, true); });
    checkFloor();
    Measure([&] { RunFloor(owner, floorList, true, &report.anatomy); });

    floorWindow.DestroyWindow();
    dialog.DestroyWindow();
    AfxGetApp()->m_pMainWnd = nullptr;
    PrintReport(report);
    return 0;
}

}  // namespace

int main(int argc, char** argv)
{
    try {
        return RunBench(ParseOptions(argc, argv));
    } catch (const std::exception& error) {
        std::fprintf(stderr, "ScanBench: %s\n", error.what());
        return 1;
    }
}
