// What Delete disabled, remembered so that it can be enabled again.
//
// After a Delete whose rename went through, the disabled file X (its full
// path, so that Enable renames in the folder Delete renamed it in) and the
// display names its applets had in the list are kept in the program's own
// key, beside the quarantine's and per target as it is:
//   HKEY_CURRENT_USER\Software\Mirvane Project\Mirvane\<x86|x64>\Disabled
//     <full path of X>   REG_MULTI_SZ, the display names
// Nothing else is kept. A registry that refuses writes keeps nothing, and
// the program works as before. A value of another kind, or one that names a
// file outside the folder the scan lists, is no record.
#pragma once

#include <string>
#include <vector>

#include <windows.h>

struct AppletFileRecord;

struct DisabledModule {
    std::string path;                      // X, the file as Delete left it
    std::vector<std::string> appletNames;  // as the list showed them
};

// Records the row's module, disabled under the name disabledPath.
void RememberDisabledModule(const char* disabledPath, const AppletFileRecord& file);

// Every record whose file X is still there, by file name.
std::vector<DisabledModule> DisabledModulesToEnable();
bool AnyDisabledModuleToEnable();

// At start: a record whose X is gone, or whose X.cpl is there again, is of
// no use any more.
void ForgetStaleDisabledModules();

// The line that names the record for the user: "joy.cpl: Game Controllers".
std::string DescribeDisabledModule(const DisabledModule& module);

enum class EnableOutcome {
    Enabled,             // X is X.cpl again and the record is forgotten
    NeedsAdministrator,  // the folder refuses the rename for want of the right
    NameTaken,           // a file X.cpl is there already
    InUse,               // X is held open by someone who does not share it
    Gone,                // X is no longer there; the record is forgotten
    Failed,              // refused for another reason, given by the error code
};

// Renames X back to X.cpl, never over an existing file. error gets the
// system's error code when the rename is refused.
EnableOutcome EnableDisabledModule(const std::string& path, DWORD* error);

// What a refused rename means to the user: the error code of the rename and
// what the folder holds afterwards.
EnableOutcome EnableRefusal(DWORD error, bool targetThere, bool fileThere);
