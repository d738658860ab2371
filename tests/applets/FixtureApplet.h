// The answers of one family of fixture modules (string-table or dynamic),
// which FixtureApplet.cpp's CPlApplet gives after logging each call.
#pragma once

#include <windows.h>
#include <cpl.h>

// CPL_INIT's result: non-zero for success.
LONG FixtureInit();
// CPL_GETCOUNT's result.
LONG FixtureCount();
// CPL_INQUIRE for applet number `applet`; numbers outside the module's
// applets leave the record untouched.
void FixtureInquire(LPARAM applet, CPLINFO& info);
// CPL_NEWINQUIRE: `record` holds at least the wide form of the record.
void FixtureNewInquire(LPARAM applet, void* record);
// CPL_DBLCLK, after its log line.
void FixtureOpen(HWND window, LPARAM applet, LPARAM data);
