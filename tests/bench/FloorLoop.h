// The floor of a scan: the work that any scan of the system folder must do,
// as a plain loop with nothing of the program's own. ScanBench runs it beside
// the program's scan; ColdFloor runs it once in a fresh process.
#pragma once

#include <windows.h>

namespace bench {

// Seconds on the performance counter, which every process of the machine shares.
double Now();

// Where a floor run's time goes, for runs that are not among the timed ones.
struct Anatomy {
    double find = 0;     // FindFirstFile, FindNextFile
    double load = 0;     // LoadLibrary, GetProcAddress
    double calls = 0;    // CPL_INIT, CPL_GETCOUNT, CPL_INQUIRE
    double strings = 0;  // LoadString of name and description
    double icons = 0;    // LoadIcon
    double entries = 0;  // LB_RESETCONTENT, LB_ADDSTRING
    double redraw = 0;   // WM_SETREDRAW off and on again at each row
    double repaint = 0;  // the repaint at each row's end
    double unload = 0;   // FreeLibrary
};

// Finds the files, loads each module, looks up its export, sends CPL_INIT,
// CPL_GETCOUNT and CPL_INQUIRE, reads each applet's name and description and
// loads its icon, puts the names into the visible list box list, frees the
// modules. With holdRedraw the list's redraw is off while a row's entries go
// in and the list is repainted once at the row's end; without it the list
// redraws itself for every entry and is updated at the row's end. With an
// anatomy its parts are timed. With loadedPrivateBytes, the process's private
// bytes are read once every module is listed and before any is freed: what
// the process holds for the whole folder, as a program that keeps its
// modules loaded would. Returns Now() at the last row's repaint, 0 when no
// module had a row.
double RunFloor(HWND owner, HWND list, bool holdRedraw, Anatomy* anatomy = nullptr,
                SIZE_T* loadedPrivateBytes = nullptr);

// The private bytes of a process (PROCESS_MEMORY_COUNTERS_EX.PrivateUsage, or
// what Wine gives in its place), 0 when they cannot be read.
SIZE_T PrivateBytes(HANDLE process);

}  // namespace bench
