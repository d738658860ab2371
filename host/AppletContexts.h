// Each applet module's own activation context, made from the manifest it
// carries at resource 123, the id that the system's Control Panel reads for
// its applets (applets built for visual styles name common controls 6 there).
// Everything the module runs, each call and each guarded message of its
// windows, runs inside it; a module without that
// resource, or whose manifest the system refuses, runs without one.
#pragma once

#include <windows.h>

// The resource id of an applet module's own manifest.
constexpr WORD APPLET_MANIFEST_RESOURCE_ID = 123;

// Called once for every load of module that succeeded: the first makes its
// context. Loads count as the loader counts them, so that a module loaded
// again while it is still loaded keeps the context it has. Each load also
// holds the module by one reference more than the loader gave, so that a
// module that frees itself stays mapped until the program frees it.
void OpenAppletContext(HMODULE module);

// Frees module as FreeLibrary does and, once its last load is gone, releases
// its context. A module that faulted is never freed, so it keeps its context
// until the process ends.
void FreeAppletModule(HMODULE module);

// module's context; null when it has none, or was never opened.
HANDLE AppletContextOf(HMODULE module);
