#include "AppletViewerApp.h"

#include "catalogue/DisabledApplets.h"
#include "catalogue/LibrarySearch.h"
#include "host/AppletHost.h"
#include "ui/AppletViewerDlg.h"

MESSAGE_MAP_BEGIN(CAppletViewerApp, CWinApp)
MAP_COMMAND(ID_HELP, OnHelp)
MESSAGE_MAP_END()

namespace {

// A start that cannot go on: the reason, with the system's own words for the
// error, in a box of its own, since there is no window yet.
void ReportStartFailure(const char* reason, DWORD error)
{
    CString text = reason;
    char system[512] = "";
    if (error != 0 && ::FormatMessageA(FORMAT_MESSAGE_FROM_SYSTEM | FORMAT_MESSAGE_IGNORE_INSERTS, nullptr, error, 0,
                                       system, sizeof system, nullptr) != 0) {
        text += "\r\n\r\n";
        text += system;
    }
    ::MessageBoxA(nullptr, text, "Mirvane", MB_OK | MB_ICONERROR | MB_SETFOREGROUND);
}

// What follows the program's name on its command line.
const char* Arguments()
{
    const char* at = ::GetCommandLineA();
    if (*at == '"') {
        ++at;
        while (*at && *at != '"') ++at;
        if (*at) ++at;
    } else {
        while (*at && *at != ' ' && *at != '\t') ++at;
    }
    while (*at == ' ' || *at == '\t') ++at;
    return at;
}

}  // namespace

// The one application object, there before the entry point runs.
CAppletViewerApp theApp;

CAppletViewerApp::CAppletViewerApp() : CWinApp(nullptr) {}

BOOL CAppletViewerApp::InitInstance()
{
    // Started by Mirvane to run applets: no window of the program's.
    if (IsAppletHostCommandLine(Arguments())) {
        m_exitCode = RunAppletHost();
        return FALSE;
    }
    // The hosts start first, while the rest of the start and the window are
    // made: a host takes longer to start than anything before the first scan.
    CAppletViewerDlg dialog;
    dialog.StartHosts();

    AfxEnableControlContainer();
    Enable3dControls();

    // Before anything loads a library: Mirvane runs as administrator to
    // rename, and a library beside it or in the current folder would run
    // with those rights.
    if (!LimitLibrarySearch()) {
        ReportStartFailure(
            "Mirvane cannot start: this version of Windows cannot keep it from loading libraries "
            "out of its own folder or the current folder. Windows 7 needs its update KB2533623.",
            ::GetLastError());
        m_exitCode = 1;
        return FALSE;
    }
    if (!AfxInitCommonControls(ICC_WIN95_CLASSES)) {
        ReportStartFailure(
            "Mirvane cannot start: the common controls library (comctl32.dll) could not be loaded "
            "from the Windows system folder.",
            ::GetLastError());
        m_exitCode = 1;
        return FALSE;
    }

    // What was enabled by hand since, or is gone, is no longer offered.
    ForgetStaleDisabledModules();

    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;

    // The dialog was the program: returning FALSE ends it without a loop.
    return FALSE;
}

int CAppletViewerApp::ExitInstance()
{
    return m_exitCode;
}
