// The catalogue: every module file of the last scan and the applets each holds.
//
// One fixed table for the whole process, never allocated or moved. The list
// box shows the same display names in the same order and is tied to the table
// by text alone: an action reads the selected entry's text and looks it up.
#pragma once

#include <cstring>

#include <windows.h>
#include <cpl.h>

constexpr int MAX_APPLET_FILES = 50;
constexpr int MAX_APPLETS_PER_FILE = 50;
constexpr int APPLET_NAME_SIZE = 32;   // at most 31 bytes and the terminator
constexpr int APPLET_INFO_SIZE = 512;  // at most 511 bytes and the terminator

struct AppletRecord {
    char name[APPLET_NAME_SIZE];  // the text of the applet's list entry
    char info[APPLET_INFO_SIZE];  // its description
    HICON hIcon;                  // owned by the module; null when there is none
};

struct AppletFileRecord {
    HINSTANCE hModule;        // null when the file did not load or was released
    char fileName[MAX_PATH];  // as the search returned it, no directory
    APPLET_PROC pfnApplet;    // the CPlApplet export; null without one
    // The lData of the last applet inquired: one value per file, passed with
    // CPL_DBLCLK for every applet of the file. As wide as LPARAM, so that a
    // 64-bit applet gets back exactly what it gave.
    LPARAM lData;
    // Applets listed from this module: its CPL_GETCOUNT answer, at most 50.
    UINT appletCount;
    AppletRecord applets[MAX_APPLETS_PER_FILE];  // slot j is the module's applet j
    // The module's code faulted: the row holds one entry that says so, no
    // module and no entry point, and is still found by its entry's name.
    bool faulted;
    // Also faulted: a previous run never came back from the module, which is
    // listed by one entry without being loaded (containment/AppletQuarantine.h).
    bool quarantined;
};

struct AppletTable {
    AppletFileRecord files[MAX_APPLET_FILES];  // in the order the file search returned them
    int fileCount;                             // rows filled by the last scan
};

extern AppletTable appletTable;

// Clears all 50 rows (not only those below fileCount) and releases nothing:
// callers free the modules first. fileCount is left as it is.
void ClearAppletTable();

struct AppletMatch {
    int row;
    int slot;
};

// The slots whose display name is exactly text (byte for byte, whole string),
// in row order and within a row in slot order; rows without an entry point
// (unless they are a faulted module's) and slots at or past a row's count are
// never matched. Visit returns false to stop.
template <class Visit>
void FindAppletByName(const char* text, Visit&& visit)
{
    for (int row = 0; row < appletTable.fileCount && row < MAX_APPLET_FILES; ++row) {
        const AppletFileRecord& file = appletTable.files[row];
        if (!file.pfnApplet && !file.faulted) continue;
        for (UINT slot = 0; slot < file.appletCount && slot < MAX_APPLETS_PER_FILE; ++slot) {
            if (std::strcmp(file.applets[slot].name, text) != 0) continue;
            if (!visit(AppletMatch{row, static_cast<int>(slot)})) return;
        }
    }
}

// The Windows directory into a MAX_PATH buffer; false, and the buffer empty,
// when it cannot be had. Scan and Delete work in the folder below it.
bool GetWindowsFolder(char* buffer);
// What follows the Windows directory in the path of every module.
constexpr char SYSTEM_FOLDER[] = "\\system32\\";

// Cuts text in place to at most maxBytes bytes, at a character boundary of
// the ANSI code page, so that a double-byte character is never split.
void CutAtCharacterBoundary(char* text, int maxBytes);

// Copies source into a buffer of size bytes, always terminated, cut at a
// character boundary when it does not fit.
void CopyText(char* target, size_t size, const char* source);
