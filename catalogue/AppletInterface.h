// Calls into a module's CPlApplet, and reading what an applet hands back.
#pragma once

#include "AppletTable.h"

// What CPL_NEWINQUIRE told about an applet, in the system ANSI code page.
struct DynamicAppletInfo {
    LPARAM lData;
    HICON hIcon;
    bool hasName;           // false: the record gave no name (fallback name)
    char name[1023];        // ended within the record's field
    bool hasInfo;           // false: the description could not be converted
    char info[APPLET_INFO_SIZE];
};

// Room for either form of the record: the applet says which one it filled
// through dwSize.
union NewAppletRecord {
    NEWCPLINFOA narrow;
    NEWCPLINFOW wide;
};

// Sends one message to an applet; synchronous, on the calling thread.
LONG CallApplet(APPLET_PROC applet, HWND owner, UINT message, LPARAM lParam1, LPARAM lParam2);

// CPL_NEWINQUIRE for applet number, into a record cleared beforehand, read by
// the form the applet filled in (NEWCPLINFOA or NEWCPLINFOW, told by dwSize).
// A record left unfilled, or of neither size, gives no name and an empty
// description.
DynamicAppletInfo InquireDynamicApplet(APPLET_PROC applet, HWND owner, int number);

// Reads a record as InquireDynamicApplet does; exposed for the record forms.
DynamicAppletInfo ReadDynamicRecord(const NewAppletRecord& record);
