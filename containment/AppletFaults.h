// The modules that failed during this run. Such a module is never called
// again while the program runs; every scan lists its file by one entry that
// says what happened, so that the user can disable it.
#pragma once

#include <cstddef>

#include <windows.h>

enum class FailureKind {
    Fault,     // stopped working, with the exception code
    Ended,     // ended its process
    Garbled,   // wrote into its host's pipe what the protocol does not allow
    Hung,      // stopped answering, and the user ended it
    Intruded,  // put a window of its own into the program's
};

// What Mirvane was doing with the module when it failed.
enum class FailureMoment { Asking, Open, Idle };

struct AppletFaultRecord {
    char fileName[MAX_PATH];  // as the scan found it, no directory
    FailureKind kind;
    DWORD code;  // the exception code, for a fault
    FailureMoment moment;
};

// Notes the file's failure; the first failure of a file is kept.
void RecordAppletFault(const char* fileName, FailureKind kind, DWORD code, FailureMoment moment);

// The failure of a file of that name (ordinal and case-insensitive, as the
// file system compares names), or null.
const AppletFaultRecord* FindAppletFault(const char* fileName);

// The entry's description: names the file and what happened and says what
// the user can do, cut to fit size bytes.
void DescribeAppletFault(const AppletFaultRecord& fault, char* buffer, size_t size);

// The kind of fault in a few words, for the user: "access violation",
// "stack overflow" and the like.
void DescribeFaultKind(DWORD code, char* buffer, size_t size);
