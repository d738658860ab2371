// ScanBench: what the program costs against the floor of the same work, each
// figure beside its floor in one run, in turns:
//   - the scan of a full table through the real main dialog and its applet
//     hosts, against the work that any scan of the same folder must do, in
//     one process (the floor's loop);
//   - the start of Mirvane.exe to "Mirvane - Ready" against the floor's loop
//     run once in a fresh process (ColdFloor.exe), for three folders: the
//     prefix's own applets, 20 modules of two applets, the 50 modules;
//   - what the hosts add to opening an applet, a module's first open (which
//     moves it into a host of its own) and a later one, against CPL_DBLCLK of
//     the same module called in this process;
//   - the private bytes of Mirvane.exe and its hosts with each folder
//     listed, against the cold floor's with the same modules loaded.
// Prints one table.
//
//   ScanBench [--turns N] [--redraw-turns N] [--launches N] [--opens N]
//
// Turns of the scan and the floor (7), turns of the loop that redraws the list
// for every entry (3, some seconds each), starts of the program and of
// ColdFloor.exe for each of the three folders (5), opens of an applet each
// way (9; as many first opens, each of another module).
//
// It fills the prefix's system32 with 20 copies of bench\benchpairs.cpl (two
// applets each), then with 50 copies of bench\benchapplets.cpl (50 applets
// each), and moves the prefix's own .cpl files aside meanwhile, so it
// belongs in a throwaway prefix: scripts/bench.sh makes one.
#include <windows.h>
#include <cpl.h>
#include <psapi.h>
#include <tlhelp32.h>

#include <algorithm>
#include <atomic>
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
#include "catalogue/AppletTable.h"
#include "containment/AppletHosts.h"
#include "ui/AppletViewerDlg.h"

namespace {

using bench::Anatomy;
using bench::Now;
using bench::PrivateBytes;
using bench::RunFloor;

class BenchApplication : public CWinApp {};
BenchApplication application;

constexpr int kModuleCount = MAX_APPLET_FILES;
constexpr int kEntryCount = MAX_APPLET_FILES * MAX_APPLETS_PER_FILE;
static_assert(BENCH_APPLET_COUNT == MAX_APPLETS_PER_FILE, "the bench module fills a row of the table");
constexpr double kScanTarget = 0.50;  // scan / floor
constexpr double kOpenTargetMs = 20;  // what the host adds to a later open
// What a module's first open adds: it is moved into a host of its own.
constexpr double kFirstOpenTargetMs = 60;
// The least time between two first opens of different modules: a user's
// double-click on another entry comes no sooner.
constexpr DWORD kBetweenFirstOpensMs = 300;
// The modules of a pair set: about what a system folder of Windows holds.
constexpr int kPairModules = 20;
constexpr int kPairApplets = 2;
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

// Dispatches one message as the program's own loop does: the framework's
// pre-translation first, which relays the mouse to the tooltip.
void DispatchOne(MSG& msg)
{
    for (HWND hwnd = msg.hwnd; hwnd; hwnd = ::GetParent(hwnd)) {
        CWnd* window = CWnd::FromHandlePermanent(hwnd);
        if (window && window->PreTranslateMessage(&msg)) return;
        if (!(::GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD)) break;
    }
    ::TranslateMessage(&msg);
    ::DispatchMessageA(&msg);
}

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
// Memory: a program and the applet hosts it started. Its hosts are its child
// processes that run the same program file.

bool SameName(const char* path, const char* name)
{
    const char* base = std::strrchr(path, '\\');
    return _stricmp(base ? base + 1 : path, name) == 0;
}

std::vector<DWORD> HostsOf(DWORD parent)
{
    std::vector<DWORD> hosts;
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return hosts;
    PROCESSENTRY32 entry;
    entry.dwSize = sizeof entry;
    for (BOOL more = ::Process32First(snapshot, &entry); more; more = ::Process32Next(snapshot, &entry)) {
        if (entry.th32ParentProcessID == parent && entry.th32ProcessID != parent &&
            SameName(entry.szExeFile, "Mirvane.exe"))
            hosts.push_back(entry.th32ProcessID);
    }
    ::CloseHandle(snapshot);
    return hosts;
}

struct HostMemory {
    size_t hosts = 0;
    SIZE_T privateBytes = 0;  // all hosts together
    SIZE_T workingSet = 0;    // all hosts together; shared pages counted in each
};

HostMemory MemoryOfHosts(DWORD parent)
{
    HostMemory memory;
    for (DWORD id : HostsOf(parent)) {
        HANDLE process = ::OpenProcess(PROCESS_QUERY_INFORMATION | PROCESS_VM_READ, FALSE, id);
        if (!process) continue;
        PROCESS_MEMORY_COUNTERS counters;
        std::memset(&counters, 0, sizeof counters);
        counters.cb = sizeof counters;
        if (::GetProcessMemoryInfo(process, &counters, sizeof counters)) memory.workingSet += counters.WorkingSetSize;
        memory.privateBytes += PrivateBytes(process);
        ++memory.hosts;
        ::CloseHandle(process);
    }
    return memory;
}

// ---------------------------------------------------------------------------
// The program as a user starts it: Mirvane.exe as a child process, watched
// from here.

struct Launch {
    double shown = 0;  // seconds from CreateProcess to the window's becoming visible
    bool painted = false;
    double firstPaint = 0;  // seconds from CreateProcess to the first paint
    double scanBegan = 0;   // seconds from CreateProcess to the scan's first title, 0 if not seen
    double firstEntry = 0;  // seconds from CreateProcess to the list's first entry seen, 0 if none
    bool ready = false;
    double readyAt = 0;  // seconds from CreateProcess to "Mirvane - Ready" after the scan
    LRESULT entries = 0;
    SIZE_T peakWorkingSet = 0;  // the program's own
    SIZE_T privateBytes = 0;    // the program's own
    HostMemory hosts;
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
// "Mirvane - Ready" after the scan: the list box answers a sent LB_GETCOUNT
// with entries in it and the window has that title. The program takes the
// sent message between the hosts' answers, so the poll also sees the first
// entry come.
Launch LaunchProgram(const std::string& program)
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
    // without a message, the program's thread is not asked; a second is
    // given to it.
    while (launch.painted && Now() - start < limit && Now() - start < launch.firstPaint + 1) {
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
        if (count > 0 && launch.firstEntry <= 0) launch.firstEntry = answered;
        char title[256] = "";
        ::GetWindowTextA(window, title, sizeof title);
        if (std::strcmp(title, "Mirvane - Ready") == 0 && count > 0) {
            launch.ready = true;
            launch.readyAt = answered;
            launch.entries = static_cast<LRESULT>(count);
            break;
        }
    }
    // The moment of Ready: every module listed, nothing opened yet.
    PROCESS_MEMORY_COUNTERS memory;
    std::memset(&memory, 0, sizeof memory);
    memory.cb = sizeof memory;
    if (::GetProcessMemoryInfo(process.hProcess, &memory, sizeof memory))
        launch.peakWorkingSet = memory.PeakWorkingSetSize;
    launch.privateBytes = PrivateBytes(process.hProcess);
    launch.hosts = MemoryOfHosts(process.dwProcessId);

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
    Samples beforeWindow, toFirstPaint, toScan, scanToFirstEntry, scanToReady;
    Samples ready;
    Samples peakWorkingSet, privateBytes, hosts, hostsPrivate, hostsWorkingSet, totalPrivate;
    LRESULT entries = -1;  // entries the program listed; -1 when it never got ready
};

void AddLaunch(LaunchFigures& figures, const Launch& launch)
{
    if (launch.painted) {
        figures.shown.Add(launch.shown);
        figures.firstPaint.Add(launch.firstPaint);
    }
    if (launch.ready) {
        figures.ready.Add(launch.readyAt);
        if (launch.painted && launch.scanBegan > 0) {
            figures.beforeWindow.Add(launch.shown);
            figures.toFirstPaint.Add(launch.firstPaint - launch.shown);
            figures.toScan.Add(launch.scanBegan - launch.firstPaint);
            if (launch.firstEntry > 0) figures.scanToFirstEntry.Add(launch.firstEntry - launch.scanBegan);
            figures.scanToReady.Add(launch.readyAt - launch.scanBegan);
        }
        figures.entries = launch.entries;
        figures.hosts.Add(static_cast<double>(launch.hosts.hosts));
        figures.hostsPrivate.Add(static_cast<double>(launch.hosts.privateBytes));
        figures.hostsWorkingSet.Add(static_cast<double>(launch.hosts.workingSet));
        if (launch.privateBytes) {
            figures.privateBytes.Add(static_cast<double>(launch.privateBytes));
            figures.totalPrivate.Add(static_cast<double>(launch.privateBytes + launch.hosts.privateBytes));
        }
    }
    if (launch.peakWorkingSet) figures.peakWorkingSet.Add(static_cast<double>(launch.peakWorkingSet));
}

// ---------------------------------------------------------------------------
// The reference for the program's cold start: ColdFloor.exe, the floor's loop
// once in a fresh process, started as LaunchProgram starts the program. It
// writes the performance counter's seconds, which all processes share, to a
// result file.

struct ColdFloorRun {
    bool done = false;
    double began = 0;         // seconds from CreateProcess to the loop's start
    double repainted = 0;     // seconds from CreateProcess to the last row's repaint
    double privateBytes = 0;  // with every module loaded and listed
    LRESULT entries = 0;
    Anatomy parts;  // with byPart only
};

// expectedEntries 0 takes any run that listed something.
ColdFloorRun LaunchColdFloor(const std::string& program, const std::string& resultPath, LRESULT expectedEntries,
                             bool byPart)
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
    const auto entries = static_cast<LRESULT>(values["entries"]);
    if (entries <= 0 || (expectedEntries > 0 && entries != expectedEntries) || values["repainted"] <= 0) return run;
    run.done = true;
    run.entries = entries;
    run.began = values["began"] - start;
    run.repainted = values["repainted"] - start;
    run.privateBytes = values["private"];
    run.parts.find = values["find"];
    run.parts.load = values["load"];
    run.parts.calls = values["calls"];
    run.parts.strings = values["strings"];
    run.parts.icons = values["icons"];
    run.parts.entries = values["entries-time"];
    run.parts.redraw = values["redraw"];
    run.parts.repaint = values["repaint"];
    run.parts.unload = values["unload"];
    return run;
}

// One set of modules in system32: the program's starts and the cold floor's
// on the same modules, in turns, and the targets the set is held to.
struct ModuleSet {
    ModuleSet(const char* title, double startTarget, double memoryTarget, LRESULT expectedEntries)
        : title(title), startTarget(startTarget), memoryTarget(memoryTarget), expectedEntries(expectedEntries)
    {
    }
    const char* title;
    double startTarget;       // start to Ready / cold floor, at most
    double memoryTarget;      // private bytes / the cold floor's, at most
    LRESULT expectedEntries;  // 0: whatever the prefix's own modules list
    LaunchFigures program;
    Samples coldBegan, coldRepainted, coldLoop, coldPrivate;
    Samples startRatio;  // start to Ready / cold floor, of the same turn
    LRESULT coldEntries = -1;

    double StartRatio() const
    {
        return program.ready.Empty() || coldRepainted.Empty() ? 0 : program.ready.Median() / coldRepainted.Median();
    }
    double MemoryRatio() const
    {
        return program.totalPrivate.Empty() || coldPrivate.Empty() || coldPrivate.Median() <= 0
                   ? 0
                   : program.totalPrivate.Median() / coldPrivate.Median();
    }
};

// Starts the program and the cold floor on what system32 holds now, in turns,
// each first every other time, so that drift falls on both.
void StartSet(ModuleSet& set, const std::string& program, const std::string& coldFloor, const std::string& coldResult,
              int launches)
{
    std::fprintf(stderr, "starting Mirvane.exe and ColdFloor.exe with %s...\n", set.title);
    for (int i = 0; i < launches; ++i) {
        size_t ready = set.program.ready.Count();
        auto startProgram = [&] { AddLaunch(set.program, LaunchProgram(program)); };
        bool coldDone = false;
        auto startColdFloor = [&] {
            ColdFloorRun run = LaunchColdFloor(coldFloor, coldResult, set.expectedEntries, false);
            if (!run.done) return;
            coldDone = true;
            set.coldEntries = run.entries;
            set.coldBegan.Add(run.began);
            set.coldRepainted.Add(run.repainted);
            set.coldLoop.Add(run.repainted - run.began);
            if (run.privateBytes > 0) set.coldPrivate.Add(run.privateBytes);
        };
        if (i % 2 == 0) {
            startProgram();
            startColdFloor();
        } else {
            startColdFloor();
            startProgram();
        }
        std::fprintf(stderr, "  start %d of %d: Ready %.3f s, cold floor %.3f s\n", i + 1, launches,
                     set.program.ready.Last(), set.coldRepainted.Last());
        if (coldDone && set.program.ready.Count() > ready)
            set.startRatio.Add(set.program.ready.Last() / set.coldRepainted.Last());
    }
}

// ---------------------------------------------------------------------------
// The scan through the real main dialog of this process and its hosts.

bool TableFull()
{
    if (appletTable.fileCount != kModuleCount) return false;
    for (int row = 0; row < kModuleCount; ++row) {
        const AppletFileRecord& file = appletTable.files[row];
        if (file.state != RowState::Listed || file.appletCount != MAX_APPLETS_PER_FILE) return false;
    }
    return true;
}

bool ScanEnded(CAppletViewerDlg& dialog)
{
    return dialog.m_list.GetCount() == kEntryCount && testing_support::WindowTitle(dialog.m_hWnd) == "Mirvane - Ready";
}

struct ScanRun {
    double firstEntry = 0;  // seconds to the first entry
    double last = 0;        // seconds to the 2,500th entry
    double busy = 0;        // of those, inside the dialog's handlers on this thread
};

// Where a scan's time on the dialog's thread goes, for a run that is not
// among the timed ones: the scan timer's message (the list emptied, the
// previous modules freed, the files found, the LOADs sent), the hosts'
// messages (their answers read and checked, the rows listed), the rest of
// the thread's messages; and inside those, the list box's own work, seen
// from a procedure put in front of the list's for that run.
struct ScanParts {
    double start = 0;         // the scan timer's message
    double hostMessages = 0;  // WM_APPLET_HOST
    double otherMessages = 0;
    double entries = 0;    // the list's LB_INSERTSTRING and LB_SETITEMDATA
    double redraw = 0;     // the list's WM_SETREDRAW, off and on again at each row
    double repaints = 0;   // the list's WM_PAINT and WM_ERASEBKGND
    double listOther = 0;  // the list's other messages
};

ScanParts* listParts = nullptr;
WNDPROC listProcedure = nullptr;
int listDepth = 0;

LRESULT CALLBACK TimeListMessage(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (!listParts || listDepth > 0) return ::CallWindowProcA(listProcedure, window, message, wParam, lParam);
    ++listDepth;
    double before = Now();
    LRESULT result = ::CallWindowProcA(listProcedure, window, message, wParam, lParam);
    double spent = Now() - before;
    --listDepth;
    if (message == LB_INSERTSTRING || message == LB_SETITEMDATA) {
        listParts->entries += spent;
    } else if (message == WM_SETREDRAW) {
        listParts->redraw += spent;
    } else if (message == WM_PAINT || message == WM_ERASEBKGND) {
        listParts->repaints += spent;
    } else {
        listParts->listOther += spent;
    }
    return result;
}

// The scan exactly as the program runs it: the scan timer's message, which
// sends the hosts their LOADs and returns, then the hosts' answers as the
// program's loop dispatches them, each looked at once it has been handled,
// to the 2,500th entry; then the rest of the scan settles.
// With parts, where its time goes is taken apart.
ScanRun RunScan(CAppletViewerDlg& dialog, ScanParts* parts = nullptr)
{
    ScanRun run;
    const double limit = 120;
    HWND list = dialog.m_list.m_hWnd;
    if (parts) {
        listParts = parts;
        listProcedure = reinterpret_cast<WNDPROC>(
            ::SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TimeListMessage)));
    }
    double start = Now();
    dialog.SendMessage(WM_TIMER, SCAN_TIMER_ID, 0);
    run.busy = Now() - start;
    if (parts) parts->start = run.busy;
    for (;;) {
        double now = Now();
        LRESULT count = dialog.m_list.GetCount();
        if (count > 0 && run.firstEntry <= 0) run.firstEntry = now - start;
        if (count >= kEntryCount) {
            run.last = now - start;
            break;
        }
        if (now - start > limit) throw std::runtime_error("a scan did not list every entry");
        MSG msg;
        if (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
            double before = Now();
            DispatchOne(msg);
            double spent = Now() - before;
            run.busy += spent;
            if (parts) (msg.message == WM_APPLET_HOST ? parts->hostMessages : parts->otherMessages) += spent;
        } else {
            ::MsgWaitForMultipleObjects(0, nullptr, FALSE, 10, QS_ALLINPUT);
        }
    }
    if (parts) {
        ::SetWindowLongPtrA(list, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(listProcedure));
        listParts = nullptr;
    }
    if (!testing_support::PumpUntil([&] { return ScanEnded(dialog); }, 60000) || !TableFull())
        throw std::runtime_error("a scan did not fill the table");
    testing_support::PumpMessages(kSettleMs);
    return run;
}

// ---------------------------------------------------------------------------
// Opening an applet: from the open to the applet's first window, the bench
// module's dialog, shown and painted. A thread of its own looks for the
// window about every millisecond, the same way whichever process shows it,
// reads when CPL_DBLCLK came in from the window's properties and closes it.

struct OpenRun {
    bool done = false;
    double entered = 0;  // seconds from the open to CPL_DBLCLK in the applet
    double shown = 0;    // to its dialog visible
    double painted = 0;  // to its dialog visible with nothing left to paint
};

struct AppletWindowWatch {
    // Set just before the open, while the watching thread already runs.
    std::atomic<double> start{0};
    std::atomic<bool> stop{false};
    OpenRun run;
    HANDLE done = nullptr;
};

double CounterSeconds(HANDLE low, HANDLE high)
{
    LARGE_INTEGER frequency;
    ::QueryPerformanceFrequency(&frequency);
    LARGE_INTEGER ticks;
    ticks.LowPart = static_cast<DWORD>(reinterpret_cast<UINT_PTR>(low));
    ticks.HighPart = static_cast<LONG>(reinterpret_cast<UINT_PTR>(high));
    return static_cast<double>(ticks.QuadPart) / static_cast<double>(frequency.QuadPart);
}

DWORD WINAPI WatchForAppletWindow(void* context)
{
    auto* watch = static_cast<AppletWindowWatch*>(context);
    HWND window = nullptr;
    while (!watch->stop.load() && Now() - watch->start < 30) {
        window = ::FindWindowA(nullptr, BENCH_DIALOG_CAPTION);
        if (window && ::IsWindowVisible(window)) {
            double now = Now();
            if (watch->run.shown <= 0) watch->run.shown = now - watch->start;
            if (!::GetUpdateRect(window, nullptr, FALSE)) {
                watch->run.painted = now - watch->start;
                break;
            }
        }
        ::Sleep(1);
    }
    if (window && watch->run.painted > 0) {
        HANDLE low = ::GetPropA(window, BENCH_OPENED_LOW);
        HANDLE high = ::GetPropA(window, BENCH_OPENED_HIGH);
        if (low || high) watch->run.entered = CounterSeconds(low, high) - watch->start;
        watch->run.done = true;
        ::PostMessageA(window, WM_COMMAND, IDCANCEL, 0);
    }
    ::SetEvent(watch->done);
    return 0;
}

// Starts the watch, runs open(), which returns at once or once the applet
// has returned, and pumps this thread's messages until the watch is over
// (the host's dialog, owned by this thread's window, needs them) and until
// settled() holds.
template <class Open, class Settled>
OpenRun TimeOpen(Open&& open, Settled&& settled)
{
    AppletWindowWatch watch;
    watch.done = ::CreateEventA(nullptr, TRUE, FALSE, nullptr);
    watch.start.store(Now());
    HANDLE thread = ::CreateThread(nullptr, 0, &WatchForAppletWindow, &watch, 0, nullptr);
    if (!thread) throw std::runtime_error("cannot start the window watch");
    watch.start.store(Now());
    open();
    while (::MsgWaitForMultipleObjects(1, &watch.done, FALSE, 30000, QS_ALLINPUT) == WAIT_OBJECT_0 + 1) {
        MSG msg;
        while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) DispatchOne(msg);
    }
    watch.stop.store(true);
    ::WaitForSingleObject(thread, INFINITE);
    ::CloseHandle(thread);
    ::CloseHandle(watch.done);
    if (!testing_support::PumpUntil([&] { return settled() && !::FindWindowA(nullptr, BENCH_DIALOG_CAPTION); }, 30000))
        throw std::runtime_error("the applet's window did not close");
    testing_support::PumpMessages(kSettleMs);
    return watch.run;
}

// The same module in this process, asked as a scan asks it, for the
// in-process open.
class LocalModule {
public:
    explicit LocalModule(const std::string& path)
    {
        m_module = ::LoadLibraryA(path.c_str());
        if (m_module)
            m_applet = reinterpret_cast<APPLET_PROC>(reinterpret_cast<void*>(::GetProcAddress(m_module, "CPlApplet")));
        if (!m_applet) throw std::runtime_error("cannot load " + path);
        m_applet(nullptr, CPL_INIT, 0, 0);
        m_applet(nullptr, CPL_GETCOUNT, 0, 0);
        std::memset(&m_info, 0, sizeof m_info);
        m_applet(nullptr, CPL_INQUIRE, 0, reinterpret_cast<LPARAM>(&m_info));
    }
    ~LocalModule()
    {
        if (m_applet) m_applet(nullptr, CPL_EXIT, 0, 0);
        if (m_module) ::FreeLibrary(m_module);
    }
    LocalModule(const LocalModule&) = delete;
    LocalModule& operator=(const LocalModule&) = delete;

    void Open(HWND owner) { m_applet(owner, CPL_DBLCLK, 0, m_info.lData); }

private:
    HMODULE m_module = nullptr;
    APPLET_PROC m_applet = nullptr;
    CPLINFO m_info;
};

// ---------------------------------------------------------------------------

struct Options {
    int turns = 7;
    int redrawTurns = 3;
    int launches = 5;
    int opens = 9;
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
        } else if (std::strcmp(argv[i], "--opens") == 0) {
            options.opens = static_cast<int>(value);
        } else {
            throw std::runtime_error(std::string("unknown option ") + argv[i]);
        }
    }
    if (argc % 2 == 0 || options.turns < 1)
        throw std::runtime_error(
            "usage: ScanBench [--turns N] [--redraw-turns N] [--launches N] [--opens N], at least 1 turn");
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

struct Report {
    Options options;
    Samples scan, scanFirstEntry, scanBusy, floor, perEntry;
    // The floor's first run after a scan, untimed: its modules load at other
    // addresses than in its previous run.
    Samples floorMoved;
    ScanRun partsRun;
    ScanParts scanParts;
    Samples turnRatio;  // scan / floor of the same turn
    ScanRun firstScan;  // the dialog's first, its hosts starting
    size_t scanHosts = 0;
    // Paints that showed more entries, in one watched run of each.
    int scanSteps = 0;
    int floorSteps = 0;
    Anatomy anatomy;
    // The prefix's own applets, the pairs, the 50 modules.
    ModuleSet own{"prefix's applets", 1.25, 2.0, 0};
    ModuleSet pairs{"20 modules x 2", 1.25, 2.0, kPairModules* kPairApplets};
    ModuleSet full{"50 modules x 50", 0.45, 1.5, kEntryCount};
    ColdFloorRun coldParts;  // of the 50 modules
    // Opens of the same applet through the dialog and its host, and in this process.
    Samples hostedEntered, hostedShown, hostedPainted;
    Samples localEntered, localShown, localPainted;
    Samples openAdded;  // hosted - in process, painted, of the same turn
    // First opens of a module that shares its host, each of another module.
    Samples firstEntered, firstPainted;
    Samples firstAdded;  // first - in process, painted, of the same turn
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

std::string Verdict(bool met, const std::string& target)
{
    return "target " + target + (met ? ": met" : ": NOT met");
}

void Row(const std::string& what, const std::string& value, const std::string& note = "")
{
    std::printf("  %-58s %11s   %s\n", what.c_str(), value.c_str(), note.c_str());
}

void TimeRow(const std::string& what, const Samples& samples)
{
    Row(what, Format("%.3f s", samples.Median()), Range(samples, 1, "%.3f") + " s, " + Counted(samples.Count(), "run"));
}

void MsRow(const std::string& what, const Samples& samples)
{
    Row(what, Format("%.1f ms", samples.Median() * 1e3),
        Range(samples, 1e3, "%.1f") + " ms, " + Counted(samples.Count(), "open"));
}

// One row of the three sets' columns, each cell made by cell(set).
template <class Cell>
void SetRow(const char* what, const Report& r, Cell&& cell)
{
    std::printf("  %-44s", what);
    for (const ModuleSet* set : {&r.own, &r.pairs, &r.full}) std::printf(" %18s", cell(*set).c_str());
    std::printf("\n");
}

void LaunchRow(const char* what, const Samples LaunchFigures::*figure, const Report& r, double scale,
               const char* format)
{
    SetRow(what, r, [&](const ModuleSet& set) {
        const Samples& samples = set.program.*figure;
        return samples.Empty() ? std::string("-") : Format(format, samples.Median() * scale);
    });
}

// A ratio and whether it is within its target, or "-" when not measured.
std::string RatioCell(double ratio, double target)
{
    if (ratio <= 0) return "-";
    return Format("%.2f", ratio) + (ratio <= target ? " met" : " NOT met");
}

void PrintAnatomy(const char* what, const Anatomy& a)
{
    std::printf(
        "  %s, untimed, by part: find %.3f, load %.3f, calls %.3f, strings %.3f, icons %.3f,\n"
        "    entries %.3f, redraw off and on %.3f, row repaints %.3f, free %.3f s\n",
        what, a.find, a.load, a.calls, a.strings, a.icons, a.entries, a.redraw, a.repaint, a.unload);
}

void PrintScan(const Report& r)
{
    const double ratio = r.floor.Median() > 0 ? r.scan.Median() / r.floor.Median() : 0;
    std::printf("\nMirvane scan benchmark: %d modules x %d applets = %d entries, the table full\n", kModuleCount,
                MAX_APPLETS_PER_FILE, kEntryCount);
    std::printf("  %-58s %11s   %s\n", "", "median", "range");
    TimeRow("scan: the main dialog and its hosts, to the 2,500th entry", r.scan);
    TimeRow("floor: the work any scan must do, in one process", r.floor);
    TimeRow("the floor's first run after a scan (its modules moved)", r.floorMoved);
    TimeRow("the floor's loop with the list redrawn for every entry", r.perEntry);
    Row("scan / floor, ratio of the medians", Format("%.3f", ratio), Verdict(ratio <= kScanTarget, "<= 0.50"));
    Row("scan / floor, within each turn", Format("%.3f", r.turnRatio.Median()), Range(r.turnRatio, 1, "%.3f"));
    Row("redraw per entry / floor", Format("%.1f", r.floor.Median() > 0 ? r.perEntry.Median() / r.floor.Median() : 0));
    Row("rows shown by a repaint of their own, scan / floor",
        std::to_string(r.scanSteps) + " / " + std::to_string(r.floorSteps),
        r.scanSteps == kModuleCount && r.floorSteps == kModuleCount ? "of 50, in a watched run: module by module"
                                                                    : "of 50, in a watched run: NOT module by module");
    std::printf(
        "  the scan by part, medians: to its first entry %.3f s; of the whole, %.3f s in the dialog's\n"
        "    handlers on its thread (LOADs sent, answers taken, rows listed and repainted), the rest waiting\n"
        "    for the %s\n",
        r.scanFirstEntry.Median(), r.scanBusy.Median(), Counted(r.scanHosts, "host").c_str());
    const ScanParts& p = r.scanParts;
    std::printf(
        "  one scan, untimed, by part on the dialog's thread (of %.3f s to the 2,500th entry): the scan\n"
        "    timer's message %.3f, the hosts' messages %.3f, other messages %.3f s; in those, the list's\n"
        "    entries %.3f, its redraw off and on %.3f, its repaints %.3f, its other messages %.3f s\n",
        r.partsRun.last, p.start, p.hostMessages, p.otherMessages, p.entries, p.redraw, p.repaints, p.listOther);
    std::printf(
        "  the dialog's first scan, its hosts starting: to its first entry %.3f s, to the 2,500th %.3f s,\n"
        "    %.3f s in its handlers\n",
        r.firstScan.firstEntry, r.firstScan.last, r.firstScan.busy);
    PrintAnatomy("one floor run", r.anatomy);
}

void PrintLaunches(const Report& r)
{
    const double mb = 1.0 / (1024.0 * 1024.0);
    std::printf(
        "\nMirvane.exe started as a child process, and the cold floor (ColdFloor.exe: the floor's loop once in a\n"
        "fresh process) started the same way on the same modules, in turns with it, %s each, medians\n",
        Counted(static_cast<size_t>(r.options.launches), "start").c_str());
    SetRow("system32 holds", r, [](const ModuleSet& set) { return std::string(set.title); });
    SetRow("", r, [](const ModuleSet& set) {
        return set.program.entries < 0 ? std::string("never ready") : std::to_string(set.program.entries) + " entries";
    });
    SetRow("the cold floor listed", r, [](const ModuleSet& set) {
        return set.coldEntries < 0 ? std::string("no run") : std::to_string(set.coldEntries) + " entries";
    });
    LaunchRow("start to the window shown", &LaunchFigures::shown, r, 1, "%.3f s");
    LaunchRow("start to its first paint", &LaunchFigures::firstPaint, r, 1, "%.3f s");
    LaunchRow("start to \"Mirvane - Ready\" after the scan", &LaunchFigures::ready, r, 1, "%.3f s");
    SetRow("cold floor: start to its last row's repaint", r, [](const ModuleSet& set) {
        return set.coldRepainted.Empty() ? std::string("-") : Format("%.3f s", set.coldRepainted.Median());
    });
    SetRow("start to Ready / cold floor", r,
           [](const ModuleSet& set) { return RatioCell(set.StartRatio(), set.startTarget); });
    SetRow("  target: at most", r, [](const ModuleSet& set) { return Format("%.2f", set.startTarget); });
    SetRow("  within each turn, median", r, [](const ModuleSet& set) {
        return set.startRatio.Empty() ? std::string("-") : Format("%.2f", set.startRatio.Median());
    });
    SetRow("  within each turn, range", r, [](const ModuleSet& set) {
        return set.startRatio.Empty() ? std::string("-") : Range(set.startRatio, 1, "%.2f");
    });
    LaunchRow("hosts at Ready", &LaunchFigures::hosts, r, 1, "%.0f");
    LaunchRow("Mirvane's peak working set", &LaunchFigures::peakWorkingSet, r, mb, "%.1f MB");
    LaunchRow("hosts' working sets together", &LaunchFigures::hostsWorkingSet, r, mb, "%.1f MB");
    LaunchRow("private bytes: Mirvane", &LaunchFigures::privateBytes, r, mb, "%.1f MB");
    LaunchRow("private bytes: its hosts together", &LaunchFigures::hostsPrivate, r, mb, "%.1f MB");
    LaunchRow("private bytes: Mirvane and its hosts", &LaunchFigures::totalPrivate, r, mb, "%.1f MB");
    SetRow("private bytes: the cold floor, all listed", r, [&](const ModuleSet& set) {
        return set.coldPrivate.Empty() ? std::string("-") : Format("%.1f MB", set.coldPrivate.Median() * mb);
    });
    SetRow("Mirvane and its hosts / the cold floor", r,
           [](const ModuleSet& set) { return RatioCell(set.MemoryRatio(), set.memoryTarget); });
    SetRow("  target: at most", r, [](const ModuleSet& set) { return Format("%.2f", set.memoryTarget); });
}

void PrintColdStart(const Report& r)
{
    const ModuleSet& full = r.full;
    std::printf("\nCold start with the 50 modules, by part\n");
    if (!full.program.scanToReady.Empty() && !full.coldLoop.Empty()) {
        std::printf(
            "  Mirvane.exe, medians: before its window shows %.3f, to its first paint %.3f, to its scan\n"
            "    (the scan timer) %.3f, the scan to its first entry %.3f, the scan to Ready %.3f s;\n"
            "    cold floor: before its loop %.3f, its loop %.3f s\n",
            full.program.beforeWindow.Median(), full.program.toFirstPaint.Median(), full.program.toScan.Median(),
            full.program.scanToFirstEntry.Median(), full.program.scanToReady.Median(), full.coldBegan.Median(),
            full.coldLoop.Median());
    }
    if (r.coldParts.done) PrintAnatomy("one cold floor run", r.coldParts.parts);
}

void PrintOpens(const Report& r)
{
    std::printf("\nOpening an applet, to its first window (the bench module's dialog), %s each way, in turns\n",
                Counted(static_cast<size_t>(r.options.opens), "open").c_str());
    std::printf("  %-58s %11s   %s\n", "", "median", "range");
    if (r.hostedPainted.Empty() || r.localPainted.Empty()) {
        Row("opens", "-", "no open completed");
        return;
    }
    MsRow("first open of a module, moved into a host of its own: painted", r.firstPainted);
    MsRow("later open, in the module's own host: its dialog painted", r.hostedPainted);
    MsRow("CPL_DBLCLK in this process: the dialog painted", r.localPainted);
    const double firstAdded = (r.firstPainted.Median() - r.localPainted.Median()) * 1e3;
    Row("what a first open adds, difference of the medians", Format("%.1f ms", firstAdded),
        Verdict(firstAdded <= kFirstOpenTargetMs, "<= 60 ms"));
    Row("what a first open adds, within each turn", Format("%.1f ms", r.firstAdded.Median() * 1e3),
        Range(r.firstAdded, 1e3, "%.1f") + " ms");
    const double added = (r.hostedPainted.Median() - r.localPainted.Median()) * 1e3;
    Row("what a later open adds, difference of the medians", Format("%.1f ms", added),
        Verdict(added <= kOpenTargetMs, "<= 20 ms"));
    Row("what a later open adds, within each turn", Format("%.1f ms", r.openAdded.Median() * 1e3),
        Range(r.openAdded, 1e3, "%.1f") + " ms");
    std::printf(
        "  by part, medians: first open, double-click to CPL_DBLCLK in the new host %.1f ms;\n"
        "    later open, double-click to CPL_DBLCLK in the host %.1f ms, to the dialog shown %.1f ms;\n"
        "    in process, call to CPL_DBLCLK %.1f ms, to the dialog shown %.1f ms\n",
        r.firstEntered.Median() * 1e3, r.hostedEntered.Median() * 1e3, r.hostedShown.Median() * 1e3,
        r.localEntered.Median() * 1e3, r.localShown.Median() * 1e3);
}

int RunBench(const Options& options)
{
    Report report;
    report.options = options;
    const std::string folder = ProgramFolder();
    const std::string program = folder + "Mirvane.exe";
    const std::string module = ReadWholeFile(folder + "bench\\benchapplets.cpl");
    if (::GetFileAttributesA(program.c_str()) == INVALID_FILE_ATTRIBUTES) throw std::runtime_error("no " + program);
    // The dialog of this process starts its hosts from the program, not from
    // the benchmark.
    AppletHosts::SetHostProgram(program.c_str());

    // A run that died half-way left the prefix's own modules aside; a folder
    // object made and dropped puts them back before they are measured.
    {
        testing_support::SystemFolder restore;
    }
    const std::string coldFloor = folder + "ColdFloor.exe";
    const std::string coldResult = folder + "bench\\coldfloor.txt";
    if (::GetFileAttributesA(coldFloor.c_str()) == INVALID_FILE_ATTRIBUTES) throw std::runtime_error("no " + coldFloor);
    StartSet(report.own, program, coldFloor, coldResult, options.launches);
    {
        testing_support::SystemFolder pairs;
        const std::string pairModule = ReadWholeFile(folder + "bench\\benchpairs.cpl");
        for (int i = 0; i < kPairModules; ++i) {
            char name[32];
            std::snprintf(name, sizeof name, "pair%02d.cpl", i);
            pairs.AddFile(name, pairModule);
        }
        StartSet(report.pairs, program, coldFloor, coldResult, options.launches);
    }
    testing_support::SystemFolder system32;
    for (int i = 0; i < kModuleCount; ++i) {
        char name[32];
        std::snprintf(name, sizeof name, "bench%02d.cpl", i);
        system32.AddFile(name, module);
    }
    StartSet(report.full, program, coldFloor, coldResult, options.launches);
    // Once more, its parts timed, outside the timed starts.
    report.coldParts = LaunchColdFloor(coldFloor, coldResult, kEntryCount, true);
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

    // The first scan, before the dialog's own timer runs it: its hosts start.
    std::fprintf(stderr, "first scan...\n");
    report.firstScan = RunScan(dialog);
    report.scanHosts = dialog.HostProcessIds().size();

    HWND owner = floorWindow.m_hWnd;
    // Every timed scan, as every rescan does, frees the previous scan's
    // modules in the hosts before it loads them again.
    //
    // The floor is warm only where its modules load again at the addresses
    // of its previous run: Wine's user32 still holds the shared icons of a
    // module freed there and gives them back to LoadIcon. A scan in between
    // grows this process's heap into those addresses, and the floor's next
    // run then loads its modules elsewhere and makes every icon anew; the
    // icons it makes move some modules of the run after it, so that the
    // floor settles over two or three runs. So after a scan the floor runs
    // untimed until a run is no longer clearly faster than the one before,
    // and what the first of them took is shown beside the timed ones.
    bool scanSinceFloor = true;
    auto settleFloor = [&] {
        if (!scanSinceFloor) return;
        scanSinceFloor = false;
        double previous = Measure([&] { RunFloor(owner, floorList, true); });
        report.floorMoved.Add(previous);
        std::fprintf(stderr, " [floor settling %.3f", previous);
        for (int run = 0; run < 4; ++run) {
            double next = Measure([&] { RunFloor(owner, floorList, true); });
            std::fprintf(stderr, " %.3f", next);
            bool settled = next > 0.9 * previous;
            previous = next;
            if (settled) break;
        }
        std::fprintf(stderr, " s]");
    };
    auto checkFloor = [&] {
        if (::SendMessageA(floorList, LB_GETCOUNT, 0, 0) != kEntryCount)
            throw std::runtime_error("a floor run did not list every entry");
    };
    auto scanTurn = [&] {
        ScanRun run = RunScan(dialog);
        report.scan.Add(run.last);
        report.scanFirstEntry.Add(run.firstEntry);
        report.scanBusy.Add(run.busy);
        scanSinceFloor = true;
    };
    auto floorTurn = [&] {
        settleFloor();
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
            settleFloor();
            report.perEntry.Add(Measure([&] { RunFloor(owner, floorList, false); }));
            std::fprintf(stderr, ", redraw per entry %.3f s", report.perEntry.Last());
        }
        std::fprintf(stderr, "\n");
    }

    // Runs that are watched or taken apart, after the timed ones.
    report.scanSteps = CountSteps(dialog.m_list.m_hWnd, [&] { RunScan(dialog); });
    report.partsRun = RunScan(dialog, &report.scanParts);
    scanSinceFloor = true;
    settleFloor();
    report.floorSteps = CountSteps(floorList, [&] { RunFloor(owner, floorList, true); });
    checkFloor();
    Measure([&] { RunFloor(owner, floorList, true, &report.anatomy); });

    // Opens of the list's first entry, the first applet of the first row's
    // module: through the dialog, as a double-click gives it, and the same
    // module's CPL_DBLCLK in this process, with the same owner. Beside them,
    // the first open of each of as many other modules, which moves the
    // module out of the host it shares into one of its own.
    if (options.opens > 0) {
        std::fprintf(stderr, "opening an applet...\n");
        if (appletTable.fileCount < options.opens + 1) throw std::runtime_error("too few modules for the first opens");
        LocalModule local(testing_support::SystemFolder::Path() + appletTable.files[0].fileName);
        auto firstEntryOf = [&](int row) {
            int count = dialog.m_list.GetCount();
            for (int index = 0; index < count; ++index) {
                if (dialog.m_list.SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(index), 0) == EntryData(row, 0))
                    return index;
            }
            throw std::runtime_error("a module's first entry is not listed");
        };
        auto hostedOpenAt = [&](int index) {
            dialog.m_list.SetCurSel(index);
            return TimeOpen(
                [&] {
                    dialog.SendMessage(WM_COMMAND, MAKEWPARAM(IDC_APPLET_LIST, LBN_DBLCLK),
                                       reinterpret_cast<LPARAM>(dialog.m_list.m_hWnd));
                },
                [&] { return testing_support::WindowTitle(dialog.m_hWnd) == "Mirvane - Ready"; });
        };
        auto hostedOpen = [&] { return hostedOpenAt(0); };
        auto firstOpen = [&](int row) {
            testing_support::PumpMessages(kBetweenFirstOpensMs);
            return hostedOpenAt(firstEntryOf(row));
        };
        auto localOpen = [&] { return TimeOpen([&] { local.Open(dialog.m_hWnd); }, [] { return true; }); };
        // Untimed: the first dialog of each process loads what it needs once.
        hostedOpen();
        localOpen();
        for (int turn = 0; turn < options.opens; ++turn) {
            OpenRun first, hosted, inProcess;
            if (turn % 2 == 0) {
                first = firstOpen(turn + 1);
                hosted = hostedOpen();
                inProcess = localOpen();
            } else {
                inProcess = localOpen();
                hosted = hostedOpen();
                first = firstOpen(turn + 1);
            }
            if (!first.done || !hosted.done || !inProcess.done)
                throw std::runtime_error("an applet's window did not show");
            report.firstEntered.Add(first.entered);
            report.firstPainted.Add(first.painted);
            report.firstAdded.Add(first.painted - inProcess.painted);
            report.hostedEntered.Add(hosted.entered);
            report.hostedShown.Add(hosted.shown);
            report.hostedPainted.Add(hosted.painted);
            report.localEntered.Add(inProcess.entered);
            report.localShown.Add(inProcess.shown);
            report.localPainted.Add(inProcess.painted);
            report.openAdded.Add(hosted.painted - inProcess.painted);
            std::fprintf(stderr, "open %d of %d: first %.1f ms, later %.1f ms, in process %.1f ms\n", turn + 1,
                         options.opens, first.painted * 1e3, hosted.painted * 1e3, inProcess.painted * 1e3);
        }
    }

    floorWindow.DestroyWindow();
    dialog.DestroyWindow();
    AfxGetApp()->m_pMainWnd = nullptr;
    PrintScan(report);
    PrintLaunches(report);
    PrintColdStart(report);
    PrintOpens(report);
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
