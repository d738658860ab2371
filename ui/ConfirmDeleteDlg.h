// CConfirmDeleteDlg: "Are you sure you want to delete this applet?", the
// question Delete asks before it renames a file. It looks as the system's
// message box of that question does (caption "Confirm", the question icon,
// Yes and No with the ids a message box gives them, Yes the default), but
// only the user's own Yes answers it: the system's box takes a Yes that
// another program posts or sends as readily as the user's.
#pragma once

#include "ui/UserInputDlg.h"

class CConfirmDeleteDlg : public CUserInputDlg {
    DECLARE_MESSAGE_TABLE(CConfirmDeleteDlg)

public:
    explicit CConfirmDeleteDlg(CWnd* parent);

protected:
    BOOL OnInitDialog() override;
    // A box of Yes and No has no third answer: Escape and Enter on no button
    // leave it up, as they leave the system's.
    void OnOK() override {}
    void OnCancel() override {}

    void OnYes();
    void OnNo();
};
