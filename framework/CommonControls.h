// The common controls library (comctl32), which holds the tooltip window.
#pragma once

#include "Win32.h"

// InitCommonControlsEx for the given classes (ICC_ flags). The library is not
// one that Windows always takes from its system folder, so the program does not
// import it: the first call loads it from there by its full path, and it stays
// loaded for the life of the process. Without a manifest this is the library's
// classic version, whose look and tooltip colours the program is drawn for.
// FALSE when the library or its entry cannot be had, with GetLastError's code.
BOOL AfxInitCommonControls(DWORD classes);
