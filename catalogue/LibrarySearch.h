// Where the process looks for libraries: applet modules bring their own
// imports and load more by bare name, and a library found beside the program
// or in the current folder (a Downloads folder, say) would run inside it with
// the user's rights.
#pragma once

#include "Framework.h"

// Limits the library search of the whole process, for good, to the system
// folder and the absolute folders on PATH that exist; never the program's own
// folder nor the current folder, not even when PATH names them by another
// name (a folder is told by what it is, not by how it is spelled). Runs once
// at start, before the first applet is loaded. False when the system cannot
// limit its search (SetDefaultDllDirectories came with an update to Windows 7).
bool LimitLibrarySearch();

// LoadLibrary of an applet module by its full path: the module's own folder is
// searched first for what it imports, then the folders the process searches.
HMODULE LoadAppletLibrary(const char* path);
