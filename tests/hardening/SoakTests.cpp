// Long runs over a full folder: 200 rescans in a row over 50 modules, and
// 1,000 selection changes over 2,500 entries. After every scan each module is
// loaded exactly once, the tooltip keeps its one tool, and the process's
// handles and memory stay flat once warmed up. The figures are printed.
#include <cstdio>

#include "HardeningFixture.h"

#include <psapi.h>

using namespace testing_support;

namespace {

// Growth allowed between the warmed-up figures and the last ones: a few
// handles or windows the system may open for itself, and the heap's slack.
constexpr long long kHandleNoise = 8;
constexpr long long kObjectNoise = 8;
constexpr long long kHeapNoise = 64 * 1024;
constexpr long long kCommitNoise = 1024 * 1024;

// Under Wine GetProcessHandleCount and GetGuiResources answer 0 whatever the
// process holds, and so does PROCESS_MEMORY_COUNTERS_EX's PrivateUsage: a
// figure that always reads 0 can never show a leak. Each count below takes
// the system's own answer where there is one and otherwise counts the
// objects one by one, and the soak fails when a count it relies on reads 0.

// Handles that answer GetHandleInformation.
long long OpenHandles()
{
    DWORD handles = 0;
    if (::GetProcessHandleCount(::GetCurrentProcess(), &handles) && handles > 0) return handles;
    long long count = 0;
    for (ULONG_PTR value = 4; value < 0x10000; value += 4) {
        DWORD flags = 0;
        if (::GetHandleInformation(reinterpret_cast<HANDLE>(value), &flags)) ++count;
    }
    return count;
}

// Wine takes a GDI or USER handle by the index in its low word alone (the
// generation in the high word may be 0), so every object of the process is
// found by walking the low words. A USER object's index is its low word
// halved: each even value names one.
long long GdiObjects()
{
    if (DWORD objects = ::GetGuiResources(::GetCurrentProcess(), GR_GDIOBJECTS)) return objects;
    long long count = 0;
    for (ULONG_PTR value = 1; value < 0x10000; ++value) {
        if (::GetObjectType(reinterpret_cast<HGDIOBJ>(value))) ++count;
    }
    return count;
}

// Windows and menus: the USER objects that can be asked about without
// making any.
long long UserObjects()
{
    if (DWORD objects = ::GetGuiResources(::GetCurrentProcess(), GR_USEROBJECTS)) return objects;
    long long count = 0;
    const DWORD self = ::GetCurrentProcessId();
    for (ULONG_PTR value = 2; value < 0x10000; value += 2) {
        HWND window = reinterpret_cast<HWND>(value);
        DWORD owner = 0;
        bool ownWindow = ::IsWindow(window) && ::GetWindowThreadProcessId(window, &owner) && owner == self;
        if (ownWindow || ::IsMenu(reinterpret_cast<HMENU>(value))) ++count;
    }
    return count;
}

BOOL CALLBACK CountWindow(HWND hwnd, LPARAM context)
{
    ++*reinterpret_cast<DWORD*>(context);
    ::EnumChildWindows(hwnd, &CountWindow, context);
    return TRUE;
}

// The bytes in use in every heap of the process: what allocations hold,
// whatever the heap keeps in reserve.
SIZE_T HeapBytesInUse()
{
    HANDLE heaps[64];
    DWORD count = ::GetProcessHeaps(64, heaps);
    SIZE_T bytes = 0;
    for (DWORD i = 0; i < count && i < 64; ++i) {
        if (!::HeapLock(heaps[i])) continue;
        PROCESS_HEAP_ENTRY entry{};
        while (::HeapWalk(heaps[i], &entry)) {
            if (entry.wFlags & PROCESS_HEAP_ENTRY_BUSY) bytes += entry.cbData;
        }
        ::HeapUnlock(heaps[i]);
    }
    return bytes;
}

// Committed private memory, region by region of the address space.
SIZE_T CommittedPrivateBytes()
{
    SIZE_T bytes = 0;
    MEMORY_BASIC_INFORMATION region;
    for (const char* address = nullptr; ::VirtualQuery(address, &region, sizeof region) == sizeof region;) {
        if (region.State == MEM_COMMIT && region.Type == MEM_PRIVATE) bytes += region.RegionSize;
        const char* next = static_cast<const char*>(region.BaseAddress) + region.RegionSize;
        if (next <= address) break;
        address = next;
    }
    return bytes;
}

struct ProcessFigures {
    long long handles = 0;
    long long userObjects = 0;
    long long gdiObjects = 0;
    long long windows = 0;     // of this thread, top-level and child
    long long workingSet = 0;  // GetProcessMemoryInfo; shown, not held flat
    long long committedPrivate = 0;
    long long heapInUse = 0;

    static ProcessFigures Now()
    {
        ProcessFigures figures;
        figures.handles = OpenHandles();
        figures.userObjects = UserObjects();
        figures.gdiObjects = GdiObjects();
        DWORD windows = 0;
        ::EnumThreadWindows(::GetCurrentThreadId(), &CountWindow, reinterpret_cast<LPARAM>(&windows));
        figures.windows = windows;
        PROCESS_MEMORY_COUNTERS memory{};
        memory.cb = sizeof memory;
        if (::GetProcessMemoryInfo(::GetCurrentProcess(), &memory, sizeof memory)) {
            figures.workingSet = static_cast<long long>(memory.WorkingSetSize);
        }
        figures.committedPrivate = static_cast<long long>(CommittedPrivateBytes());
        figures.heapInUse = static_cast<long long>(HeapBytesInUse());
        return figures;
    }
};

void Report(const char* run, const char* warmLabel, const ProcessFigures& warm, const char* endLabel,
            const ProcessFigures& end)
{
    auto row = [](const char* what, long long a, long long b) {
        std::printf("  %-34s %16lld %16lld %+12lld\n", what, a, b, b - a);
    };
    std::printf("[ FIGURES  ] %s (%s-bit)\n", run, sizeof(void*) == 8 ? "64" : "32");
    std::printf("  %-34s %16s %16s %12s\n", "", warmLabel, endLabel, "change");
    row("handles", warm.handles, end.handles);
    row("USER objects (windows and menus)", warm.userObjects, end.userObjects);
    row("GDI objects", warm.gdiObjects, end.gdiObjects);
    row("windows of the thread", warm.windows, end.windows);
    row("working set, bytes", warm.workingSet, end.workingSet);
    row("committed private, bytes", warm.committedPrivate, end.committedPrivate);
    row("heap in use, bytes", warm.heapInUse, end.heapInUse);
    std::fflush(stdout);
}

void ExpectFlat(const ProcessFigures& warm, const ProcessFigures& end)
{
    // A count that finds nothing at all has stopped counting: the process
    // holds handles, its dialog and list, fonts and brushes.
    EXPECT_GT(warm.handles, 0);
    EXPECT_GT(warm.userObjects, 0);
    EXPECT_GT(warm.gdiObjects, 0);
    EXPECT_GT(warm.windows, 0);
    EXPECT_GT(warm.committedPrivate, 0);
    EXPECT_GT(warm.heapInUse, 0);
    EXPECT_LE(end.handles, warm.handles + kHandleNoise);
    EXPECT_LE(end.userObjects, warm.userObjects + kObjectNoise);
    EXPECT_LE(end.gdiObjects, warm.gdiObjects + kObjectNoise);
    EXPECT_LE(end.windows, warm.windows);
    EXPECT_LE(end.committedPrivate, warm.committedPrivate + kCommitNoise);
    EXPECT_LE(end.heapInUse, warm.heapInUse + kHeapNoise);
}

std::string Numbered(const char* stem, int n)
{
    char name[32];
    std::snprintf(name, sizeof name, "%s%02d.cpl", stem, n);
    return name;
}

class Soak : public HardeningCase {
protected:
    // A full folder's first scan takes longer than the fixture's usual wait.
    void WaitForScanWithin(DWORD limitMs)
    {
        size_t from = recorder->titles.size();
        ASSERT_TRUE(PumpUntil(
            [&] {
                for (size_t i = from; i + 1 < recorder->titles.size(); ++i) {
                    if (recorder->titles[i] == "Mirvane - Loading files..." &&
                        recorder->titles[i + 1] == "Mirvane - Ready")
                        return true;
                }
                return false;
            },
            limitMs))
            << "no scan ended";
    }
    // Each module of the table is loaded, as the table's own handle.
    ::testing::AssertionResult EachModuleLoaded() const
    {
        for (int row = 0; row < appletTable.fileCount; ++row) {
            const AppletFileRecord& file = appletTable.files[row];
            if (file.module == 0 || file.state != RowState::Listed ||
                ::GetModuleHandleA((SystemFolder::Path() + file.fileName).c_str())) {
                return ::testing::AssertionFailure() << file.fileName << " is not held by a host as the table says";
            }
        }
        return ::testing::AssertionSuccess();
    }
    // Every module was attached and detached times times, and got one CPL_EXIT.
    void ExpectLoadedAndFreed(const std::vector<std::string>& modules, int times)
    {
        LogView view = ReadLog();
        for (const std::string& module : modules) {
            EXPECT_EQ(times, view.Count(module, "attach 0 0 0")) << module;
            EXPECT_EQ(times, view.Count(module, "detach 0 0 0")) << module;
            EXPECT_EQ(1, view.Count(module, "CPL_EXIT 0 0 0")) << module;
            EXPECT_FALSE(::GetModuleHandleA((SystemFolder::Path() + module).c_str())) << module;
        }
    }
};

// The window is hidden during the runs: under Wine, drawing the list after
// every row and the caption for every title and icon makes each run several
// times as long, and that drawing is the system's, not the program's. It is
// shown again, and must repaint and answer, at the end.
TEST_F(Soak, TwoHundredRescansOfFiftyModulesLoadEachOnceAndGrowNothing)
{
    constexpr int kScans = 200;
    constexpr int kWarmUp = 20;
    std::vector<std::string> modules;
    for (int n = 0; n < MAX_APPLET_FILES; ++n) {
        modules.push_back(Numbered("soak", n));
        folder.AddModule("single", modules.back());
    }
    DiskSnapshot disk;
    StartDialog();
    WaitForScanWithin(60000);
    dialog.ShowWindow(SW_HIDE);

    ProcessFigures warm;
    for (int scan = 1; scan <= kScans; ++scan) {
        if (scan > 1) {
            // The fixture's own record of titles must not grow with the run.
            recorder->titles.clear();
            // The timer's tick itself, without its 50 ms wait.
            dialog.PostMessage(WM_TIMER, SCAN_TIMER_ID, 0);
            WaitForScanWithin(20000);
        }
        ASSERT_EQ(MAX_APPLET_FILES, appletTable.fileCount) << "scan " << scan;
        ASSERT_TRUE(EachModuleLoaded()) << "scan " << scan;
        ASSERT_EQ(MAX_APPLET_FILES, dialog.m_list.GetCount()) << "scan " << scan;
        ASSERT_EQ(1, dialog.m_tooltip.GetToolCount()) << "scan " << scan;
        if (scan == kWarmUp) warm = ProcessFigures::Now();
        if (scan == kScans / 2) {
            // Each module loaded once per scan so far and freed by every
            // rescan: exactly one load of each is live.
            LogView view = ReadLog();
            for (const std::string& module : modules) {
                ASSERT_EQ(scan, view.Count(module, "attach 0 0 0")) << module;
                ASSERT_EQ(scan - 1, view.Count(module, "detach 0 0 0")) << module;
            }
        }
    }
    ProcessFigures end = ProcessFigures::Now();
    Report("200 rescans over 50 modules", "after scan 20", warm, "after scan 200", end);
    ExpectFlat(warm, end);
    dialog.ShowWindow(SW_SHOW);
    ExpectProgramIntact(disk);

    dialog.DestroyWindow();
    ExpectLoadedAndFreed(modules, kScans);
}

TEST_F(Soak, AThousandSelectionChangesOverTwoThousandFiveHundredEntriesKeepOneToolAndGrowNothing)
{
    constexpr int kChanges = 1000;
    constexpr int kWarmUp = 100;
    constexpr int kEntries = MAX_APPLET_FILES * MAX_APPLETS_PER_FILE;
    std::vector<std::string> modules;
    for (int n = 0; n < MAX_APPLET_FILES; ++n) {
        modules.push_back(Numbered("many", n));
        folder.AddModule("many60", modules.back());
    }
    DiskSnapshot disk;
    StartDialog();
    WaitForScanWithin(120000);
    ASSERT_EQ(kEntries, dialog.m_list.GetCount());
    ASSERT_TRUE(CatalogueIsConsistent(dialog));
    dialog.ShowWindow(SW_HIDE);

    ProcessFigures warm;
    for (int change = 1; change <= kChanges; ++change) {
        // Every module names its slot s "Fixture Many s": fifty entries share
        // each text, and a selection describes its own applet alone.
        int index = (change * 997) % kEntries;
        dialog.m_list.SetCurSel(index);
        recorder->titles.clear();
        SelectionChanged();
        int slot = index % MAX_APPLETS_PER_FILE;
        std::string info = "Applet " + std::string(1, char('0' + slot / 10)) + char('0' + slot % 10) + " of many60";
        ASSERT_EQ(1u, recorder->titles.size()) << "change " << change;
        ASSERT_EQ(info, WindowTitle(dialog.m_hWnd)) << "change " << change;
        ASSERT_EQ(1, dialog.m_tooltip.GetToolCount()) << "change " << change;
        if (change % 100 == 0) {
            ASSERT_EQ(info, TooltipText()) << "change " << change;
            ASSERT_NE(dialog.m_hIcon, dialog.GetIcon(FALSE));
        }
        if (change == kWarmUp) warm = ProcessFigures::Now();
    }
    ProcessFigures end = ProcessFigures::Now();
    Report("1,000 selection changes over 2,500 entries", "after change 100", warm, "after change 1000", end);
    ExpectFlat(warm, end);
    EXPECT_TRUE(EachModuleLoaded());
    dialog.ShowWindow(SW_SHOW);
    ExpectProgramIntact(disk);

    dialog.DestroyWindow();
    ExpectLoadedAndFreed(modules, 1);
}

}  // namespace
