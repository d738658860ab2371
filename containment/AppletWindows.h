// The windows that applet code makes on the program's thread, each message
// to them under a guard of its own: the one answer to "whose window is this".
//
// A window is a module's when the module's code made it: created while that
// module's code runs innermost (not the program's own code that it called,
// such as a message box the program shows meanwhile), or while the module is
// being loaded (its DllMain). Whoever else's window a module's procedure is
// put in front of (the program's main window it was given, say), only that
// procedure is the module's.
//
// A fault in an applet's window procedure is contained in that message: the
// message returns, so the system's frames around it (a modal loop of the
// applet's, the dispatch of the program's own loop) never see it and keep
// their counts right. Abandoning the whole applet call instead leaves Wine's
// count of nested window procedures one higher at every escape, until no
// window procedure on the thread runs any more.
#pragma once

#include <windows.h>

// Called when a window of module has faulted in a message (code is the
// exception code); the window no longer runs the module's code by then.
using AppletWindowFaultHandler = void (*)(HMODULE module, DWORD code);

// Where faults of applet windows are reported.
void SetAppletWindowFaultHandler(AppletWindowFaultHandler handler);

// The module whose code made hwnd; null for the program's windows and the
// system's.
HMODULE AppletWindowMaker(HWND hwnd);

// Whether a window that module's code made still exists, or a procedure of
// the module's still runs in some window's chain.
bool HasAppletWindows(HMODULE module);

// Around loading an applet module: windows its DllMain makes are its own.
// EndAppletLoad takes the loaded module (null when the load failed, and the
// windows then go) and answers the exception code of a fault in one of those
// windows during the load, or 0.
void BeginAppletLoad();
DWORD EndAppletLoad(HMODULE module);

// Watches the chain of procedures of a window that the program hands to
// applet code (and of its child windows): a procedure that applet code puts
// in front of it runs under a guard from then on.
void WatchWindowChain(HWND window);

// Puts a guard in front of every procedure that applet code has put at the
// head of a window it made or of a watched one since the last look. hint is
// the module whose code just ran, for a procedure that lies in no applet's
// code (one of the system's subclass procedures that the module installed).
void GuardNewProcedures();

// Whether a window other than module's (a message box or dialog of the
// program's, another applet's dialog) keeps owner disabled for its modal loop.
bool IsKeptDisabledByOthers(HWND owner, HMODULE module);

// Makes every window that module's code made run the default procedures
// instead, ends its dialogs and gives its owner back its input unless another
// modal window keeps it; takes module's procedures out of every other
// window's chain, whose own procedures go on. With destroy, also destroys
// module's windows (not while module's own modal loop may still be running
// on the stack).
void DisarmAppletWindows(HMODULE module, bool destroy);
