// The catalogue: every module file of the last scan and the applets each holds.
//
// One table for the whole process, of fixed size. The list box shows the
// display names in the same order, and each entry carries the row and slot
// it was listed for (EntryData), so that an action acts on that applet even
// when others share its text.
#pragma once

#include <cstdint>
#include <cstring>
#include <vector>

#include <windows.h>

constexpr int MAX_APPLET_FILES = 50;
constexpr int MAX_APPLETS_PER_FILE = 50;
constexpr int APPLET_NAME_SIZE = 32;   // at most 31 bytes and the terminator
constexpr int APPLET_INFO_SIZE = 512;  // at most 511 bytes and the terminator

struct AppletRecord {
    char name[APPLET_NAME_SIZE];  // the text of the applet's list entry
    char info[APPLET_INFO_SIZE];  // its description
    // What its inquiry gave (NEWCPLINFO's for a dynamic applet), passed back
    // with CPL_DBLCLK. It may point into the host that asked.
    int64_t lData;
    // The small icon's pixels as its host made them (ICON_PIXELS of
    // host/HostProtocol.h, iconWidth by iconHeight); the icon is made from
    // them when the applet is described (catalogue/AppletIcon.h). Empty when
    // there is none.
    std::vector<BYTE> icon;
    uint32_t iconWidth;
    uint32_t iconHeight;
};

enum class RowState {
    Cleared,
    Waiting,      // its host has been asked about it
    Listed,       // its host answered; its applets are listed
    NotListed,    // it did not load, has no CPlApplet, or counts no applets
    Failed,       // it failed this run: one entry says how
    Quarantined,  // it stopped answering in a run: one entry, not loaded
};

struct AppletFileRecord {
    char fileName[MAX_PATH];  // as the search returned it, no directory
    RowState state;
    // The module's number with its host (containment/AppletHosts.h); 0 when
    // no host holds it.
    uint32_t module;
    // Entries listed for this row: its applets, or the one entry of a
    // failed or quarantined module.
    UINT appletCount;
    AppletRecord applets[MAX_APPLETS_PER_FILE];  // slot j is the module's applet j
};

struct AppletTable {
    AppletFileRecord files[MAX_APPLET_FILES];  // in the order the file search returned them
    int fileCount;                             // rows filled by the last scan
};

extern AppletTable appletTable;

// Clears all 50 rows (not only those below fileCount) and releases nothing:
// callers free the modules first. fileCount is left as it is.
void ClearAppletTable();

// What a list entry carries: the row and slot it was listed for.
inline LPARAM EntryData(int row, int slot)
{
    return static_cast<LPARAM>(row * MAX_APPLETS_PER_FILE + slot);
}
// The row and slot of an entry's data; false for data no entry of the
// table's carries now.
bool EntryApplet(LPARAM data, int* row, int* slot);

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
