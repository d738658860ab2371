// CAboutDlg: the About box, the standard dialog behaviour on its template.
#pragma once

#include "Framework.h"
#include "resource.h"

class CAboutDlg : public CDialog {
    DECLARE_MESSAGE_TABLE(CAboutDlg)

public:
    CAboutDlg();

protected:
    void DoDataExchange(CDataExchange* exchange) override;
};
