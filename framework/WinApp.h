// CWinApp: the one application object, and the entry point that runs it.
#pragma once

#include "CmdTarget.h"
#include "Wnd.h"

class CWinApp : public CCmdTarget {
    DECLARE_MESSAGE_TABLE(CWinApp)

public:
    // The object registers itself as the application; there is exactly one,
    // a static object constructed before the entry point runs.
    explicit CWinApp(const char* appName = nullptr);
    ~CWinApp() override;

    const char* m_pszAppName = nullptr;
    HINSTANCE m_hInstance = nullptr;
    CWnd* m_pMainWnd = nullptr;

    // Starts the program; FALSE ends it without running Run.
    virtual BOOL InitInstance();
    // The application's own message loop, for programs that return TRUE from
    // InitInstance.
    virtual int Run();
    virtual int ExitInstance();

    // Was the switch for 3-D control drawing; controls are always drawn so now.
    BOOL Enable3dControls() { return TRUE; }

    // ID_HELP: the program ships no help file, so there is nothing to open.
    void OnHelp();

    virtual void DoWaitCursor(int step);
};

CWinApp* AfxGetApp();
CWnd* AfxGetMainWnd();
HINSTANCE AfxGetInstanceHandle();
// The module that holds a resource: the program's own, the only one it has.
HINSTANCE AfxFindResourceHandle(LPCSTR name, LPCSTR type);
// Would set up hosting of ActiveX controls; no dialog of ours holds one.
void AfxEnableControlContainer();
// The framework's entry: InitInstance, then Run or ExitInstance.
int AfxWinMain(HINSTANCE instance, HINSTANCE previous, LPSTR commandLine, int show);
