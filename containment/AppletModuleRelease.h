// Freeing an applet module only once nothing can reach its code any more.
//
// A module is in use while any of its code is on the stack (a call into it,
// a guarded message to one of its windows) or while a window that its code
// made still exists, or one of its procedures runs in a window's chain:
// freeing it then would leave that window's next message, or the return into
// the code below, jumping into unmapped memory or into another module loaded
// at the same place.
#pragma once

#include <windows.h>

bool IsAppletModuleInUse(HMODULE module);

// Gives up one reference to module (FreeLibrary): at once when the module is
// not in use, else as soon as its last window has gone and none of its code
// runs.
void ReleaseAppletModule(HMODULE module);

// References waiting for their module to fall out of use.
int HeldAppletModuleCount();
