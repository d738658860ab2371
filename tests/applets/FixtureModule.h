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

#ifdef FIXTURE_KIND_FAULTY
// The faulty module's own part of DllMain's process attach.
void FaultyModuleAttached();
#endif
