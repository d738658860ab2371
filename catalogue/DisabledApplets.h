// What Delete disabled, remembered so that it can be enabled again.
//
// After a Delete whose rename went through, the disabled file X (its full
// path, so that Enable renames in the folder Delete renamed it in), what
// identifies that file, and the display names its applets had in the list
// are kept in the machine's key, per target as the quarantine's are:
//   HKEY_LOCAL_MACHINE\Software\Mirvane Project\Mirvane\<x86|x64>\Disabled
//     <full path of X>   REG_BINARY: the file's identity, then the display
//                        names, each ended by a NUL, and one NUL more
// Only who may rename files of the system folder may write there, and the
// Delete that wrote it had that right; the user's key, which any program
// the user runs may write, is never read for these. A key that refuses the
// write keeps nothing, and the program works as before.
//
// A record is offered only while it names a plain file name directly in the
// folder the scan lists, that file is there, is no folder, is the very file
// Delete renamed (the same volume, file index, size and last write), is an
// applet module read as data (a DLL of either side that exports CPlApplet),
// and its ".cpl" name is free. Anything else is no record.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

struct AppletFileRecord;

// What tells the file Delete renamed from any other file that has its name
// later: GetFileInformationByHandle's volume serial number, file index, size
// and last write.
struct DisabledFileIdentity {
    DWORD volumeSerial;
    DWORD fileIndexHigh;
    DWORD fileIndexLow;
    DWORD sizeHigh;
    DWORD sizeLow;
    DWORD lastWriteLow;
    DWORD lastWriteHigh;
};

struct DisabledModule {
    std::string path;                      // X, the file as Delete left it
    DisabledFileIdentity identity;         // X as Delete left it
    std::vector<std::string> appletNames;  // as the list showed them
};

// Records the row's module, disabled under the name disabledPath, with the
// identity of the file now under that name.
void RememberDisabledModule(const char* disabledPath, const AppletFileRecord& file);

// Every record that may be offered (above), by file name. notModules, when
// given, gets the paths of the records whose file is the one they identify
// but, read as data, no applet module (catalogue/AppletModuleFile.h): those
// are never offered nor renamed.
std::vector<DisabledModule> DisabledModulesToEnable(std::vector<std::string>* notModules = nullptr);
bool AnyDisabledModuleToEnable();

// At start: a record whose X is gone or another file, whose X.cpl is there
// again, or that names no plain file of the folder, is of no use any more.
void ForgetStaleDisabledModules();

// The line that names the record for the user: "joy.cpl: Game Controllers".
std::string DescribeDisabledModule(const DisabledModule& module);

enum class EnableOutcome {
    Enabled,             // X is X.cpl again and the record is forgotten
    NeedsAdministrator,  // the folder refuses the rename for want of the right
    NameTaken,           // a file X.cpl is there already
    InUse,               // X is held open by someone who does not share it
    Gone,                // X is no longer there; the record is forgotten
    Replaced,            // X is not the file Delete renamed; nothing renamed
    NotModule,           // X is no applet module; nothing renamed
    Failed,              // refused for another reason, given by the error code
};

// Renames X back to X.cpl, never over an existing file, and only while X is
// still the file the record identifies: the file is held from the look at
// it to its rename. error gets the system's error code when the rename is
// refused.
EnableOutcome EnableDisabledModule(const DisabledModule& module, DWORD* error);

// What a refused rename means to the user: the error code of the rename and
// what the folder holds afterwards.
EnableOutcome EnableRefusal(DWORD error, bool targetThere, bool fileThere);
