// Whose code is running: the one answer to "is this module's code running".
//
// Every way into applet code that the program makes (a CPlApplet call, a
// guarded message to a window or dialog procedure of a module) enters a frame
// here and leaves it when the code returns, so the frames are exactly the
// modules' code on this thread's stack, the innermost last. Nothing is freed
// and no window counts as a module's but by what these frames say.
#pragma once

#include <windows.h>

enum class AppletEntry {
    Call,     // CPlApplet
    Message,  // a window or dialog procedure of the module's
};

struct AppletCodeFrame {
    HMODULE module;
    AppletEntry entry;
    DWORD since;       // GetTickCount when the frame was entered
    int programDepth;  // the program's own message depth at that moment
};

// Around every entry into module's code; frames nest. LeaveAppletCode is
// ExitAppletFrame and then NotifyIfNoAppletCode; a fault is dealt with
// between the two, once the frame that faulted is no longer counted.
void EnterAppletCode(HMODULE module, AppletEntry entry);
void LeaveAppletCode();
void ExitAppletFrame();
void NotifyIfNoAppletCode();

// Whether any of module's code is on the stack.
bool IsRunningAppletCode(HMODULE module);
// Whether a CPlApplet call into module is on the stack.
bool IsAppletCallInProgress(HMODULE module);
// Whether any module's code is on the stack.
bool IsAnyAppletCodeRunning();
// The module whose code is running innermost and has not called back into
// the program's own code since (a message it sent to one of the program's
// windows, say); null when there is none.
HMODULE InnermostAppletCode();
// The outermost frame: the applet code that has been running the longest,
// and since when; null when no applet code runs.
const AppletCodeFrame* OutermostAppletCode();

// Whether module is an applet module: one whose code was entered, or that
// was loaded as an applet.
bool IsAppletModule(HMODULE module);
void NoteAppletModule(HMODULE module);

// Takes back a WM_QUIT that applet code posted (PostQuitMessage) since the
// last look: the program never posts one, and one that an applet posted would
// end the program's own message loop. Called before each message the program
// takes; it looks at the queue only when applet code has run since.
void DiscardAppletQuit();

// Called each time the last frame is left: no applet code is on the stack
// any more, so what waited for that can be done.
using AppletCodeLeftHandler = void (*)();
void AddAppletCodeLeftHandler(AppletCodeLeftHandler handler);
