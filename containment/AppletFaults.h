// The modules whose code faulted during this run. Such a module is never
// called again and never freed while the program runs (freeing it would run
// its code once more); every scan lists its file by one entry that says what
// happened, so that the user can disable it.
#pragma once

#include <windows.h>

struct AppletFaultRecord {
    char fileName[MAX_PATH];  // as the scan found it, no directory
    HMODULE module;           // kept loaded until the process ends
    DWORD code;               // the exception code
    bool whileOpen;           // in CPL_DBLCLK or a window it opened, not while being asked
};

// Notes module's fault once per file; the first fault of a file is kept.
void RecordAppletFault(const char* fileName, HMODULE module, DWORD code, bool whileOpen);

// The fault of a file of that name (ordinal and case-insensitive, as the file
// system compares names), or null.
const AppletFaultRecord* FindAppletFault(const char* fileName);

// The entry's description: names the file and the kind of fault and says
// what the user can do, cut to fit size bytes.
void DescribeAppletFault(const AppletFaultRecord& fault, char* buffer, size_t size);
