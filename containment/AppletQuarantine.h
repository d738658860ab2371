// What a run leaves for the next one, so that a module that hung the program
// or ended it does not lock the user out at every start.
//
// While the scan loads and asks a module, and while one is told CPL_EXIT at
// teardown, a mark names its file in the program's own key. A mark that is
// still there when a run starts means the previous run never came back from
// that module: its file is quarantined, listed by one entry and not loaded,
// until the user opens that entry, deletes it, or the file is gone.
//
// Kept under HKEY_CURRENT_USER\Software\Mirvane Project\Mirvane, in a subkey
// per target (x86, x64), since the 32-bit and the 64-bit program list
// different folders:
//   Asking\<process>   REG_SZ, the file that process is asking now; absent
//                      otherwise. <process> is "<id>-<creation time>" (the
//                      id in decimal, the FILETIME in 16 hex digits), so that
//                      a mark is taken for a hang only once its process no
//                      longer runs: two processes of a target may run at once.
//   Quarantined\<file> REG_DWORD 1 for each quarantined file
// A value of another type, size or content counts as absent. A registry that
// refuses writes costs nothing but the quarantine's lasting past the run.
#pragma once

#include <cstddef>

// The key, open from construction to destruction: one scan's or one
// teardown's marks go through one open key. Nested sessions share it.
class AppletMarkSession {
public:
    AppletMarkSession();
    ~AppletMarkSession();
    AppletMarkSession(const AppletMarkSession&) = delete;
    AppletMarkSession& operator=(const AppletMarkSession&) = delete;
};

// The mark naming fileName, from construction until destruction; it needs
// an open session and writes nothing when there is none.
class AskingMark {
public:
    explicit AskingMark(const char* fileName);
    ~AskingMark();
    AskingMark(const AskingMark&) = delete;
    AskingMark& operator=(const AskingMark&) = delete;

private:
    bool m_set;
};

// Whether the file is quarantined (ordinal and case-insensitive, as file names
// compare).
bool IsQuarantined(const char* fileName);

// Ends the file's quarantine, for this run even when the key refuses it.
void LiftQuarantine(const char* fileName);

// Ends the quarantine of every file that is no longer in the folder (a full
// path ending in a backslash).
void ForgetMissingQuarantines(const char* folder);

// The quarantined entry's description: names the file, says what happened and
// what the user can do, cut to fit size bytes.
void DescribeQuarantine(const char* fileName, char* buffer, size_t size);

// Opens, ahead of need, what QuarantineForRestart writes through. Once, at
// start; false when the key cannot be written.
bool PrepareRestartQuarantine();

// Quarantines the file for the next process and takes back this process's
// mark, through the keys opened beforehand: it loads nothing, so it can run
// while a module holds the loader lock.
void QuarantineForRestart(const char* fileName);
