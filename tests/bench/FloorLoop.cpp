/*
 * Runs a plain scan of system32's .cpl files on the calling thread and can charge its time to the
 * parts of an Anatomy. RunFloor walks the folder and keeps each module it loads until the walk is
 * over, while FloorRow questions one module and fills and repaints the list. One Laps object
 * passes through the whole run, so each lap begins where the last one ended. Without an anatomy
 * the laps read no clock.
 */
#include "FloorLoop.h"

#include <cstdio>
#include <cstring>

#include <windows.h>
#include <cpl.h>
#include <psapi.h>

#include "catalogue/AppletTable.h"

namespace bench {

double Now()
{
    static LARGE_INTEGER frequency = [] {
        LARGE_INTEGER value;
        ::QueryPerformanceFrequency(&value);
        return value;
    }();
    LARGE_INTEGER now;
    ::QueryPerformanceCounter(&now);
    // Ticks over ticks per second: 25,000,000 ticks at 10,000,000 per second give 2.5.
    return static_cast<double>(now.QuadPart) / static_cast<double>(frequency.QuadPart);
}

namespace {

// Adds the time since the last lap to one part of an anatomy; nothing at all
// without one, as in the timed runs.
class Laps {
public:
    explicit Laps(Anatomy* anatomy) : m_anatomy(anatomy), m_last(anatomy ? Now() : 0) {}
    void Lap(double Anatomy::*part)
    {
        if (!m_anatomy) return;
        double now = Now();
        // The caller picks the field through a member pointer. With m_last at 10.0 and now at
        // 10.2, Lap(&Anatomy::calls) adds 0.2 to calls, and the next lap counts from 10.2.
        m_anatomy->*part += now - m_last;
        m_last = now;
    }

private:
    Anatomy* m_anatomy;
    double m_last;
};

HICON volatile iconSink;

// Returns Now() once the row is repainted.
double FloorRow(HWND owner, HWND list, HMODULE module, APPLET_PROC applet, bool holdRedraw, Laps& laps)
{
    applet(owner, CPL_INIT, 0, 0);
    UINT count = static_cast<UINT>(applet(owner, CPL_GETCOUNT, 0, 0));
    // The cast turns a negative answer into a huge count, so this cap bounds it too: -1 becomes
    // 4294967295, then MAX_APPLETS_PER_FILE.
    if (count > MAX_APPLETS_PER_FILE) count = MAX_APPLETS_PER_FILE;
    laps.Lap(&Anatomy::calls);
    if (holdRedraw && count > 0) ::SendMessageA(list, WM_SETREDRAW, FALSE, 0);
    laps.Lap(&Anatomy::redraw);
    for (UINT slot = 0; slot < count; ++slot) {
        CPLINFO info;
        // An applet that leaves the record alone then yields ids of 0, not stack leftovers.
        std::memset(&info, 0, sizeof info);
        applet(owner, CPL_INQUIRE, static_cast<LPARAM>(slot), reinterpret_cast<LPARAM>(&info));
        laps.Lap(&Anatomy::calls);
        char name[1024];
        // A name that cannot be read still adds an entry, an empty one, so the list's count
        // matches the applets asked.
        if (::LoadStringA(module, static_cast<UINT>(info.idName), name, sizeof name) == 0) name[0] = '\0';
        laps.Lap(&Anatomy::strings);
        ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
        laps.Lap(&Anatomy::entries);
        char description[APPLET_INFO_SIZE];
        ::LoadStringA(module, static_cast<UINT>(info.idInfo), description, APPLET_INFO_SIZE - 1);
        laps.Lap(&Anatomy::strings);
        iconSink = ::LoadIconA(module, MAKEINTRESOURCEA(LOWORD(info.idIcon)));
        laps.Lap(&Anatomy::icons);
    }
    // Same condition as above, so redraw comes back on exactly when it was turned off.
    if (holdRedraw && count > 0) {
        ::SendMessageA(list, WM_SETREDRAW, TRUE, 0);
        laps.Lap(&Anatomy::redraw);
        ::InvalidateRect(list, nullptr, TRUE);
    }
    ::UpdateWindow(list);
    // Read before the lap, whose own cost then stays out of the result.
    double repainted = Now();
    laps.Lap(&Anatomy::repaint);
    return repainted;
}

bool NextName(HANDLE search, WIN32_FIND_DATAA& found, Laps& laps)
{
    BOOL more = ::FindNextFileA(search, &found);
    laps.Lap(&Anatomy::find);
    return more != FALSE;
}

}  // namespace

SIZE_T PrivateBytes(HANDLE process)
{
    PROCESS_MEMORY_COUNTERS_EX counters;
    std::memset(&counters, 0, sizeof counters);
    counters.cb = sizeof counters;
    // The size passed tells the call that the longer structure, which begins with the same fields,
    // is to be filled.
    if (!::GetProcessMemoryInfo(process, reinterpret_cast<PROCESS_MEMORY_COUNTERS*>(&counters), sizeof counters))
        return 0;
    // Wine leaves PrivateUsage at 0 and gives the process's resident private
    // memory as PagefileUsage, which Windows sets to the same commit charge.
    return counters.PrivateUsage ? counters.PrivateUsage : counters.PagefileUsage;
}

double RunFloor(HWND owner, HWND list, bool holdRedraw, Anatomy* anatomy, SIZE_T* loadedPrivateBytes)
{
    Laps laps(anatomy);
    double lastRepaint = 0;
    HMODULE modules[MAX_APPLET_FILES];
    int moduleCount = 0;
    ::SendMessageA(list, LB_RESETCONTENT, 0, 0);
    laps.Lap(&Anatomy::entries);
    char windows[MAX_PATH];
    ::GetWindowsDirectoryA(windows, MAX_PATH);
    char pattern[MAX_PATH + 32];
    std::snprintf(pattern, sizeof pattern, "%s\\system32\\*.cpl", windows);
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA(pattern, &found);
    laps.Lap(&Anatomy::find);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            char path[2 * MAX_PATH + 16];
            std::snprintf(path, sizeof path, "%s\\system32\\%s", windows, found.cFileName);
            HMODULE module = ::LoadLibraryA(path);
            // In a do-while, continue goes to the condition below, so the search still moves on to
            // the next file.
            if (!module) continue;
            modules[moduleCount++] = module;
            auto applet = reinterpret_cast<APPLET_PROC>(reinterpret_cast<void*>(::GetProcAddress(module, "CPlApplet")));
            laps.Lap(&Anatomy::load);
            // A module without the export gets no row but stays in modules, to be freed with the
            // rest.
            if (applet) lastRepaint = FloorRow(owner, list, module, applet, holdRedraw, laps);
        } while (moduleCount < MAX_APPLET_FILES && NextName(search, found, laps));
        ::FindClose(search);
        laps.Lap(&Anatomy::find);
    }
    if (loadedPrivateBytes) *loadedPrivateBytes = PrivateBytes(::GetCurrentProcess());
    for (int i = 0; i < moduleCount; ++i) ::FreeLibrary(modules[i]);
    laps.Lap(&Anatomy::unload);
    return lastRepaint;
}

}  // namespace bench
