#include "AppletThreadState.h"

#include "AppletContexts.h"
#include "AppletGuard.h"

namespace {

// Windows 10 (1607) and later; looked up once.
using GetDpiContext = void*(WINAPI*)();
using SetDpiContext = void*(WINAPI*)(void*);
GetDpiContext getDpiContext = nullptr;
SetDpiContext setDpiContext = nullptr;
bool dpiLookedUp = false;
// Runs of applet code in progress on this thread, each with its state.
int runsInProgress = 0;

void LookUpDpiFunctions()
{
    dpiLookedUp = true;
    HMODULE user = ::GetModuleHandleA("user32.dll");
    if (!user) return;
    getDpiContext = reinterpret_cast<GetDpiContext>(
        reinterpret_cast<void*>(::GetProcAddress(user, "GetThreadDpiAwarenessContext")));
    setDpiContext = reinterpret_cast<SetDpiContext>(
        reinterpret_cast<void*>(::GetProcAddress(user, "SetThreadDpiAwarenessContext")));
    if (!getDpiContext || !setDpiContext) getDpiContext = nullptr;
}

// The applet may have taken the frame of ours off the stack itself; the
// deactivation then raises an exception, which must not reach the program.
bool DeactivateGuarded(ULONG_PTR cookie)
{
    uintptr_t result = 0;
    AppletFault fault{};
    return RunGuarded(reinterpret_cast<const void*>(&::DeactivateActCtx),
                      DEACTIVATE_ACTCTX_FLAG_FORCE_EARLY_DEACTIVATION, cookie, 0, 0, 0, &result, &fault);
}

}  // namespace

AppletThreadState::AppletThreadState(HMODULE module)
{
    if (!dpiLookedUp) LookUpDpiFunctions();
    if (runsInProgress > 0 && !::OpenThreadToken(::GetCurrentThread(), TOKEN_IMPERSONATE, TRUE, &m_token)) {
        m_token = nullptr;
    }
    ++runsInProgress;
    m_threadErrorMode = ::GetThreadErrorMode();
    m_processErrorMode = ::GetErrorMode();
    m_locale = ::GetThreadLocale();
    if (getDpiContext) m_dpiAwareness = getDpiContext();
    // A module without a context of its own gets none, not the context of a
    // module whose run it is nested in.
    m_activated = ::ActivateActCtx(AppletContextOf(module), &m_cookie) != FALSE;
}

AppletThreadState::~AppletThreadState()
{
    Leave(true);
    --runsInProgress;
    if (m_token) ::CloseHandle(m_token);
}

void AppletThreadState::Leave(bool returned)
{
    if (m_left) return;
    m_left = true;
    // Forced: it takes off with our frame every frame that the applet put
    // above it and left, whether it returned or not.
    if (m_activated) DeactivateGuarded(m_cookie);
    if (!returned) RestoreAfterFault();
}

void AppletThreadState::RestoreAfterFault()
{
    // SetThreadToken with no token ends an impersonation, as RevertToSelf.
    ::SetThreadToken(nullptr, m_token);
    if (::GetThreadErrorMode() != m_threadErrorMode) ::SetThreadErrorMode(m_threadErrorMode, nullptr);
    if (::GetErrorMode() != m_processErrorMode) ::SetErrorMode(m_processErrorMode);
    if (::GetThreadLocale() != m_locale) ::SetThreadLocale(m_locale);
    if (getDpiContext && getDpiContext() != m_dpiAwareness) setDpiContext(m_dpiAwareness);
}
