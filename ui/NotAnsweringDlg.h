// CNotAnsweringDlg: the window that names a module that stopped answering
// and asks whether to end it. Modeless, in the program's own process, where no
// applet code runs: it takes the keyboard whatever a module does in its host.
// Owned by the main window, so that it stays above it whatever the user does
// there, while the list stays usable. Its default ends a module and remembers
// it across starts, so its buttons act only on the user's own input.
#pragma once

#include <string>

#include "Framework.h"
#include "ui/UserInputDlg.h"

class CNotAnsweringDlg : public CUserInputDlg {
    DECLARE_MESSAGE_TABLE(CNotAnsweringDlg)

public:
    using Answer = void (*)(bool endIt);

    CNotAnsweringDlg();
    ~CNotAnsweringDlg() override;

    // Shows the window naming fileName, at the front with End it focused;
    // the first call makes it, owned by owner.
    void Show(CWnd* owner, const std::string& fileName, Answer answer);
    // Takes the window away: the module answers again, or is gone.
    void Hide();
    bool IsShown() const;
    // Puts the shown window back right above its owner when it has gone below
    // it, without activating it.
    void KeepInFront();

protected:
    void OnOK() override;
    void OnCancel() override;

private:
    void Answered(bool endIt);
    Answer m_answer = nullptr;
};
