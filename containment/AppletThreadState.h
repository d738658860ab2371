// What applet code can change on the program's thread and that every later
// call, and the program's own code, would otherwise inherit from it.
//
// Around each run of a module's code (a call, a guarded message of one of its
// windows) the module's own activation context is active (AppletContexts.h),
// or none at all, and it is taken back afterwards with whatever the applet
// activated above it and left there. When the guard abandoned the run, the
// rest is put back as it was before the run: the thread's token (the
// program's own code never impersonates), its error modes, its locale and
// its DPI awareness.
#pragma once

#include <windows.h>

class AppletThreadState {
public:
    // Notes the thread's state and activates module's context.
    explicit AppletThreadState(HMODULE module);
    // Leaves as after a run that returned, if Leave was not called.
    ~AppletThreadState();
    AppletThreadState(const AppletThreadState&) = delete;
    AppletThreadState& operator=(const AppletThreadState&) = delete;

    // Called as soon as the module's code is done: returned is false when
    // the guard abandoned it.
    void Leave(bool returned);

private:
    void RestoreAfterFault();

    ULONG_PTR m_cookie = 0;
    bool m_activated = false;
    bool m_left = false;
    // Taken only inside another module's run: at the outermost run the
    // thread is the program's own, which holds no token of its own.
    HANDLE m_token = nullptr;
    UINT m_threadErrorMode = 0;
    UINT m_processErrorMode = 0;
    LCID m_locale = 0;
    void* m_dpiAwareness = nullptr;  // DPI_AWARENESS_CONTEXT, on systems that have it
};
