// What every fixture module shares: its own handle and the log of the calls
// it receives (the format is described in AppletLog.h, which tests read).
#pragma once

#include <windows.h>

// The module's handle, as DllMain received it.
HINSTANCE FixtureInstance();

// Appends "<module> <event> <window> <param1> <param2>" to the log that
// MIRVANE_APPLET_LOG names; nothing when the variable is unset.
void LogFixtureEvent(const char* event, HWND window, LPARAM param1, LPARAM param2);

// As above, with "ptr" in place of a non-null record address, which differs
// from run to run.
void LogFixtureRecordEvent(const char* event, HWND window, LPARAM param1, const void* record);

// A count of milliseconds from an environment variable; 0 when it is unset
// or not a number.
UINT FixtureMilliseconds(const char* variable);

// The module's file name without its folder and extension ("fault-init-av"
// for ...\fault-init-av.cpl): the name it is copied under says what it does.
// An empty text when the name cannot be read. base holds MAX_PATH chars.
void FixtureFileBase(char* base);

// Part number index of such a name, its parts parted by '-', in lower case:
// part 1 of "fault-init-av-2" is "init". An empty text when there is none or
// it does not fit in size chars.
void FixtureNamePart(const char* base, int index, char* part, size_t size);

#ifdef FIXTURE_KIND_FAULTY
// The faulty module's own part of DllMain's process attach.
void FaultyModuleAttached();
#endif
