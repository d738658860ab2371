// Helpers for tests that drive real windows on the test program's own thread.
#pragma once

#include <functional>
#include <string>
#include <vector>

#include "Framework.h"

namespace testing_support {

// Dispatches this thread's messages for about the given time, as a modal
// loop would, offering each to the framework's pre-translation first.
void PumpMessages(DWORD milliseconds);

// Dispatches messages until condition holds or the time is up; true when it held.
bool PumpUntil(const std::function<bool()>& condition, DWORD milliseconds);

// Runs dialog.DoModal() and, once its loop runs, script (from a thread timer,
// inside the loop). Should the dialog still run after limitMs, it is ended
// with -2 so that a failing test cannot hang; the result is DoModal's.
INT_PTR RunModal(CDialog& dialog, const std::function<void()>& script, DWORD limitMs = 10000);

// Calls action once, about delayMs from now, from inside whatever loop runs.
void After(DWORD delayMs, const std::function<void()>& action);

// A visible top-level window of this thread whose title is exactly title.
HWND FindThreadWindow(const char* title);
// The top-level dialog of another process that holds a control of that id
// (Mirvane's main window holds its list), or null.
HWND FindDialogOfProcess(DWORD processId, int controlId);

std::string WindowTitle(HWND hwnd);

// The popup menu window that TrackPopupMenu shows on this thread, while it is
// open, or null.
HWND OpenMenuWindow();

// A key press as the keyboard driver posts it; the scan code lets
// TranslateMessage make the character (Enter's '\r') that menus act on.
void PostKey(HWND hwnd, UINT key);

// Every entry of a list box, in order, read the way another part of the
// program would read it (LB_GETTEXTLEN, then LB_GETTEXT).
std::vector<std::string> ListEntries(HWND list);

// The text of the tooltip's tool for window tool, filed under owner
// (TTM_GETTEXTA; the control hands back at most 80 bytes).
std::string ToolText(HWND tooltip, HWND owner, HWND tool);

}  // namespace testing_support
