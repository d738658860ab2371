// Reading what an applet wrote into the record of CPL_NEWINQUIRE.
#pragma once

#include <windows.h>
#include <cpl.h>

// What CPL_NEWINQUIRE told about an applet, in the system ANSI code page.
struct DynamicAppletInfo {
    LPARAM lData;
    HICON hIcon;
    bool hasName;     // false: the record gave no name (fallback name)
    char name[1023];  // ended within the record's field
    bool hasInfo;     // false: the description could not be converted
    char info[512];
};

// Room for either form of the record: the applet says which one it filled
// through dwSize.
union NewAppletRecord {
    NEWCPLINFOA narrow;
    NEWCPLINFOW wide;
};

// Reads a record by the form the applet filled in (NEWCPLINFOA or
// NEWCPLINFOW, told by dwSize). A record left unfilled (cleared beforehand),
// or of neither size, gives no name and an empty description.
DynamicAppletInfo ReadDynamicRecord(const NewAppletRecord& record);
