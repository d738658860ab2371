// CAppletViewerApp: the application object, which runs the main window.
#pragma once

#include "Framework.h"

class CAppletViewerApp : public CWinApp {
    DECLARE_MESSAGE_TABLE(CAppletViewerApp)

public:
    CAppletViewerApp();

    BOOL InitInstance() override;
};
