// The context modules: applets that say which activation context they run in.
//
// Each logs (AppletLog.h), for every call and for its dialog's messages, the
// event "<what>@<assembly>": <what> is the call (CPL_INIT, ...) or the dialog
// message (WM_INITDIALOG, WM_TIMER), <assembly> the name of the assembly of
// the thread's active activation context (GetCurrentActCtx, QueryActCtxW), or
// "none" when no context is active. One applet, of no name string.
//
//   ctxown.cpl    carries a manifest at resource 123, assembly
//                 "Mirvane.Fixture.ContextOwn". CPL_DBLCLK opens a modeless
//                 dialog and returns; the dialog logs WM_INITDIALOG, then its
//                 first WM_TIMER, 20 ms later, and destroys itself there.
//   ctxnone.cpl   carries no manifest; otherwise as ctxown.
//   ctxfault.cpl  carries a manifest at 123, assembly
//                 "Mirvane.Fixture.ContextFault", and one at 124, assembly
//                 "Mirvane.Fixture.ContextStray". In CPL_INIT it logs, then
//                 activates a context of its own made from 124, impersonates
//                 itself (ImpersonateSelf), sets the thread's error mode to
//                 SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, its
//                 locale to 0x0407 (German) and writes through a null pointer.
#include <windows.h>
#include <cpl.h>

#include "FixtureModule.h"

namespace {

// The active context's assembly name, cut at the first comma of its encoded
// identity ("Name,type=...,version=...").
void ContextName(char* name, int size)
{
    lstrcpynA(name, "none", size);
    HANDLE context = nullptr;
    if (!GetCurrentActCtx(&context) || !context) return;
    union {
        ACTIVATION_CONTEXT_ASSEMBLY_DETAILED_INFORMATION info;
        BYTE bytes[4096];
    } buffer;
    DWORD index = 1;
    SIZE_T needed = 0;
    if (QueryActCtxW(0, context, &index, AssemblyDetailedInformationInActivationContext, &buffer, sizeof buffer,
                     &needed) &&
        buffer.info.lpAssemblyEncodedAssemblyIdentity) {
        WideCharToMultiByte(CP_ACP, 0, buffer.info.lpAssemblyEncodedAssemblyIdentity, -1, name, size, nullptr, nullptr);
        for (char* at = name; *at; ++at) {
            if (*at == ',') *at = '\0';
        }
        if (!*name) lstrcpynA(name, "unnamed", size);
    } else {
        lstrcpynA(name, "unreadable", size);
    }
    ReleaseActCtx(context);
}

void LogInContext(const char* what, HWND window, LPARAM param1, LPARAM param2)
{
    char event[160];
    lstrcpynA(event, what, 64);
    lstrcatA(event, "@");
    ContextName(event + lstrlenA(event), 96);
    LogFixtureEvent(event, window, param1, param2);
}

INT_PTR CALLBACK DialogProc(HWND dialog, UINT message, WPARAM, LPARAM)
{
    switch (message) {
        case WM_INITDIALOG:
            LogInContext("WM_INITDIALOG", dialog, 0, 0);
            SetTimer(dialog, 1, 20, nullptr);
            return TRUE;
        case WM_TIMER:
            KillTimer(dialog, 1);
            LogInContext("WM_TIMER", dialog, 0, 0);
            DestroyWindow(dialog);
            return TRUE;
        default:
            return FALSE;
    }
}

void OpenDialog(HWND owner)
{
    // A template of a captioned popup with no controls, built here so that
    // the module's resources hold only its manifests.
    struct alignas(4) Template {
        DLGTEMPLATE header;
        WORD menu, windowClass, title;
    } dialogTemplate = {{WS_POPUP | WS_CAPTION | WS_VISIBLE, 0, 0, 0, 0, 120, 30}, 0, 0, 0};
    CreateDialogIndirectParamA(FixtureInstance(), &dialogTemplate.header, owner, &DialogProc, 0);
}

#if defined(FIXTURE_KIND_CTXFAULT)
void MeddleAndFault()
{
    ACTCTXA request{};
    request.cbSize = sizeof request;
    request.dwFlags = ACTCTX_FLAG_HMODULE_VALID | ACTCTX_FLAG_RESOURCE_NAME_VALID;
    request.hModule = FixtureInstance();
    request.lpResourceName = MAKEINTRESOURCEA(124);
    HANDLE stray = CreateActCtxA(&request);
    ULONG_PTR cookie = 0;
    if (stray != INVALID_HANDLE_VALUE) ActivateActCtx(stray, &cookie);
    ImpersonateSelf(SecurityImpersonation);
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, nullptr);
    SetThreadLocale(MAKELCID(MAKELANGID(LANG_GERMAN, SUBLANG_GERMAN), SORT_DEFAULT));
    *static_cast<volatile int*>(nullptr) = 1;
}
#endif

}  // namespace

extern "C" __declspec(dllexport) LONG CALLBACK CPlApplet(HWND window, UINT message, LPARAM param1, LPARAM param2)
{
    const char* call = "CPL_OTHER";
    const struct {
        UINT message;
        const char* name;
    } calls[] = {{CPL_INIT, "CPL_INIT"},       {CPL_GETCOUNT, "CPL_GETCOUNT"},
                 {CPL_INQUIRE, "CPL_INQUIRE"}, {CPL_NEWINQUIRE, "CPL_NEWINQUIRE"},
                 {CPL_DBLCLK, "CPL_DBLCLK"},   {CPL_STOP, "CPL_STOP"},
                 {CPL_EXIT, "CPL_EXIT"}};
    for (const auto& known : calls) {
        if (known.message == message) call = known.name;
    }
    LogInContext(call, window, param1, message == CPL_INQUIRE || message == CPL_NEWINQUIRE ? 0 : param2);
    switch (message) {
        case CPL_INIT:
#if defined(FIXTURE_KIND_CTXFAULT)
            MeddleAndFault();
#endif
            return 1;
        case CPL_GETCOUNT:
            return 1;
        case CPL_INQUIRE:
            if (param1 == 0 && param2) {
                CPLINFO* info = reinterpret_cast<CPLINFO*>(param2);
                info->idIcon = 0;
                info->idName = 0;
                info->idInfo = 0;
                info->lData = 0;
            }
            return 0;
        case CPL_DBLCLK:
            OpenDialog(window);
            return 0;
        default:
            return 0;
    }
}
