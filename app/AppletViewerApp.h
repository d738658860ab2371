// CAppletViewerApp: the application object, which runs the main window.
#pragma once

#include "Framework.h"

class CAppletViewerApp : public CWinApp {
    DECLARE_MESSAGE_TABLE(CAppletViewerApp)

public:
    CAppletViewerApp();

    BOOL InitInstance() override;
    // 1 when the start failed, so that whoever started the program can tell.
    int ExitInstance() override;

private:
    int m_exitCode = 0;
};
