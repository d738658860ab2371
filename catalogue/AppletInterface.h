// Calls into a module's CPlApplet, and reading what an applet hands back.
#pragma once

#include "AppletTable.h"
#include "containment/AppletWindows.h"

// What CPL_NEWINQUIRE told about an applet, in the system ANSI code page.
struct DynamicAppletInfo {
    LPARAM lData;
    HICON hIcon;
    bool hasName;     // false: the record gave no name (fallback name)
    char name[1023];  // ended within the record's field
    bool hasInfo;     // false: the description could not be converted
    char info[APPLET_INFO_SIZE];
};

// Room for either form of the record: the applet says which one it filled
// through dwSize.
union NewAppletRecord {
    NEWCPLINFOA narrow;
    NEWCPLINFOW wide;
};

// How a call into an applet ended: with its result, or abandoned by a fault
// in the applet's code (in the call itself or in one of the module's windows
// while the call lasted).
struct AppletAnswer {
    bool returned;
    LONG result;
    DWORD faultCode;  // when it did not return
};

// Sends one message to module's applet, synchronous, on the calling thread,
// under the guard; windows the module makes meanwhile are guarded per message.
AppletAnswer CallApplet(HMODULE module, APPLET_PROC applet, HWND owner, UINT message, LPARAM lParam1, LPARAM lParam2);

// Called for a fault in a window of a module while none of the module's
// calls is in progress (a modeless window it left, say).
void SetIdleWindowFaultHandler(AppletWindowFaultHandler handler);

// CPL_NEWINQUIRE for applet number, into a record cleared beforehand, read by
// the form the applet filled in (NEWCPLINFOA or NEWCPLINFOW, told by dwSize).
// A record left unfilled, or of neither size, gives no name and an empty
// description. Nothing is read from a call that faulted.
AppletAnswer InquireDynamicApplet(HMODULE module, APPLET_PROC applet, HWND owner, int number, DynamicAppletInfo* info);

// Reads a record as InquireDynamicApplet does; exposed for the record forms.
DynamicAppletInfo ReadDynamicRecord(const NewAppletRecord& record);
