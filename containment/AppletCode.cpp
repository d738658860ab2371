#include "AppletCode.h"

#include <vector>

#include "Wnd.h"

namespace {

// One thread runs every applet, so the frames need no lock.
std::vector<AppletCodeFrame> frames;
std::vector<AppletCodeLeftHandler> leftHandlers;
// Every module ever entered or loaded as an applet; a run loads at most a
// few hundred, and a module once known stays known (its address range may
// still hold a procedure of its).
std::vector<HMODULE> appletModules;
// Applet code has run since DiscardAppletQuit last looked at the queue.
bool ranSinceQuitLook = false;
// The frame left last was a window message's.
bool lastLeftWasMessage = false;

}  // namespace

void EnterAppletCode(HMODULE module, AppletEntry entry)
{
    if (appletModules.empty() || appletModules.back() != module) NoteAppletModule(module);
    frames.push_back({module, entry, ::GetTickCount(), CWnd::MessageDepth()});
}

void LeaveAppletCode()
{
    ExitAppletFrame();
    NotifyIfNoAppletCode();
}

void ExitAppletFrame()
{
    if (frames.empty()) return;
    lastLeftWasMessage = frames.back().entry == AppletEntry::Message;
    frames.pop_back();
    if (frames.empty()) ranSinceQuitLook = true;
}

void NotifyIfNoAppletCode()
{
    if (!frames.empty()) return;
    // A window message of a module's may run inside a modal loop that is not
    // the program's (a message box of its own, a menu), which would take a
    // WM_QUIT before the program's loop could look: one is looked for now.
    // A call returns into the program's own code, which takes no message
    // before its loop looks.
    if (lastLeftWasMessage) {
        lastLeftWasMessage = false;
        DiscardAppletQuit();
    }
    // By index: a handler may add another (releasing a module that is still
    // in use does), which may move the list.
    for (size_t i = 0; i < leftHandlers.size(); ++i) {
        leftHandlers[i]();
        // A handler may have called applet code again, which left again.
        if (!frames.empty()) return;
    }
}

bool IsRunningAppletCode(HMODULE module)
{
    for (const AppletCodeFrame& frame : frames) {
        if (frame.module == module) return true;
    }
    return false;
}

bool IsAppletCallInProgress(HMODULE module)
{
    for (const AppletCodeFrame& frame : frames) {
        if (frame.module == module && frame.entry == AppletEntry::Call) return true;
    }
    return false;
}

bool IsAnyAppletCodeRunning()
{
    return !frames.empty();
}

HMODULE InnermostAppletCode()
{
    if (frames.empty()) return nullptr;
    const AppletCodeFrame& innermost = frames.back();
    // A handler of the program's own windows entered since the frame: the
    // program's code runs, on the module's behalf or not.
    if (CWnd::MessageDepth() > innermost.programDepth) return nullptr;
    return innermost.module;
}

const AppletCodeFrame* OutermostAppletCode()
{
    return frames.empty() ? nullptr : &frames.front();
}

void DiscardAppletQuit()
{
    if (!ranSinceQuitLook) return;
    ranSinceQuitLook = false;
    // PostQuitMessage leaves one, PostThreadMessage one per call.
    MSG quit;
    while (::PeekMessageA(&quit, nullptr, WM_QUIT, WM_QUIT, PM_REMOVE | PM_NOYIELD)) {
    }
}

void AddAppletCodeLeftHandler(AppletCodeLeftHandler handler)
{
    for (AppletCodeLeftHandler known : leftHandlers) {
        if (known == handler) return;
    }
    leftHandlers.push_back(handler);
}

bool IsAppletModule(HMODULE module)
{
    if (!module) return false;
    for (HMODULE known : appletModules) {
        if (known == module) return true;
    }
    return false;
}

void NoteAppletModule(HMODULE module)
{
    if (!module || IsAppletModule(module)) return;
    appletModules.push_back(module);
}
