// CEnableDlg: the files that Delete disabled, each named with its applets,
// and the Enable that gives a file its ".cpl" back, on the user's own click
// or key only.
#pragma once

#include <vector>

#include "Framework.h"
#include "catalogue/DisabledApplets.h"
#include "resource.h"
#include "ui/UserInputDlg.h"

class CEnableDlg : public CUserInputDlg {
    DECLARE_MESSAGE_TABLE(CEnableDlg)

public:
    // The main window owns the box; the list it shows is scanned again after
    // every file enabled.
    explicit CEnableDlg(CWnd* mainWindow);

    CListBox m_disabled;
    CWnd m_reason;

protected:
    BOOL OnInitDialog() override;
    void DoDataExchange(CDataExchange* exchange) override;

    void OnEnableApplet();

private:
    // The records in the order of the list's lines.
    std::vector<DisabledModule> m_modules;

    void RemoveLine(int index);
    // Lets the list scroll sideways as far as its longest line.
    void FitListWidth();
    void ShowReason(EnableOutcome outcome, const DisabledModule& module, DWORD error);
};
