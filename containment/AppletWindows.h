// The windows that applet code makes on the program's thread, each message
// to them under a guard of its own.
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

// Windows created from now until the matching LeaveAppletCode are module's:
// every message to them runs under a guard. Calls nest.
void EnterAppletCode(HMODULE module);
void LeaveAppletCode();

// Whether module's code is being run by a call in progress.
bool IsRunningAppletCode(HMODULE module);

// Where faults of applet windows are reported.
void SetAppletWindowFaultHandler(AppletWindowFaultHandler handler);

// Makes every window of this thread that runs module's code run the
// default procedures instead, ends its dialogs and gives its owner back its
// input; with destroy, also destroys them (not while module's own modal
// loop may still be running on the stack).
void DisarmAppletWindows(HMODULE module, bool destroy);
