// The platform headers, included once in the order the framework needs them.
#pragma once

#ifndef WIN32_LEAN_AND_MEAN
#define WIN32_LEAN_AND_MEAN
#endif
#include <windows.h>
#include <commctrl.h>

// The 16-bit colour message survives only as the key that colour handlers are
// filed under; the window system itself sends WM_CTLCOLORxxx.
#ifndef WM_CTLCOLOR
#define WM_CTLCOLOR 0x0019
#endif

// Messages a parent hands back to the control that caused them.
#define WM_REFLECT_BASE 0xBC00

// The framework's own command for help (F1 in a frame's menu).
#ifndef ID_HELP
#define ID_HELP 0xE146
#endif
