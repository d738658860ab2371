// The modules that stopped answering and were ended, remembered so that
// later starts do not load them again: such a file is listed by one entry and
// not loaded until the user opens that entry, deletes it, or the file is gone.
//
// Kept under HKEY_CURRENT_USER\Software\Mirvane Project\Mirvane, in a subkey
// per target (x86, x64), since the 32-bit and the 64-bit program list
// different folders:
//   Quarantined\<file> REG_DWORD 1 for each quarantined file
//   Suspected\<file>   REG_DWORD 1 for each file that was in a host that did
//                      not answer at close beside other modules
// A value of another type, size or content counts as absent. A registry that
// refuses writes costs nothing but the quarantine's lasting past the run.
#pragma once

#include <cstddef>

// Reads the key again; at the start of each scan.
void ReadQuarantine();

// Whether the file is quarantined (ordinal and case-insensitive, as file names
// compare).
bool IsQuarantined(const char* fileName);

// Quarantines the file, for this run even when the key refuses it.
void QuarantineFile(const char* fileName);

// Ends the file's quarantine, for this run even when the key refuses it.
void LiftQuarantine(const char* fileName);

// Suspects the file: at the next start it is loaded in a host of its own.
void SuspectFile(const char* fileName);
bool IsSuspect(const char* fileName);
// Clears the suspicion: the file answered, alone.
void ClearSuspect(const char* fileName);

// Ends the quarantine of every file that is no longer in the folder (a full
// path ending in a backslash).
void ForgetMissingQuarantines(const char* folder);

// The quarantined entry's description: names the file, says what happened and
// what the user can do, cut to fit size bytes.
void DescribeQuarantine(const char* fileName, char* buffer, size_t size);
