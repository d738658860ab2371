#include "AppletViewerApp.h"

#include "ui/AppletViewerDlg.h"

MESSAGE_MAP_BEGIN(CAppletViewerApp, CWinApp)
    MAP_COMMAND(ID_HELP, OnHelp)
MESSAGE_MAP_END()

// The one application object, there before the entry point runs.
CAppletViewerApp theApp;

CAppletViewerApp::CAppletViewerApp() : CWinApp(nullptr) {}

BOOL CAppletViewerApp::InitInstance()
{
    AfxEnableControlContainer();
    Enable3dControls();

    CAppletViewerDlg dialog;
    m_pMainWnd = &dialog;
    dialog.DoModal();
    m_pMainWnd = nullptr;

    // The dialog was the program: returning FALSE ends it without a loop.
    return FALSE;
}
