// The window a host hands its applets as hwndCPl, and the host's side of the
// foreground rules.
//
// It is a window of the host's own thread: a window owned by a window of
// another thread (Mirvane's, say) shares that thread's input on Windows, and
// an applet whose dialog hangs would then hold up Mirvane's focus and
// activation. It is top-level, never shown, topmost as Mirvane is, and placed
// on Mirvane's window, so that an applet's dialog centred on its owner or
// placed by its template comes where Mirvane is, above it.
#pragma once

#include <cstdint>

#include <windows.h>

#include "host/HostProtocol.h"

// Makes the window (again, should an applet have destroyed it) and puts it on
// Mirvane's window rectangle; the window to hand the applet.
HWND PlaceAppletOwner(const host_protocol::Place& place);
// The window as it was last placed; null before the first placing.
HWND AppletOwner();
// Hides the window again once an applet's call has returned, should the
// applet have shown it: shown, it would cover Mirvane's window and keep it
// from coming back to the front.
void HideAppletOwner();

// Makes the window the foreground one, with the permission Mirvane gave just
// before an open: the host's thread is then the foreground thread, so the
// applet's first window is activated as it shows and takes the keyboard,
// however the applet shows it.
void TakeTheFront();

// The process that started the host: told HELLO.
void SetMirvaneProcess(uint32_t processId);
// Lets Mirvane take the foreground again, once an applet's call has
// returned: the host is then the process the user last gave input to.
void LetMirvaneToFront();
