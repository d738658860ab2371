// CNotAnsweringDlg: the window that names a module that stopped answering
// and asks whether to end it. Modeless, owned by no window, above all others,
// in the program's own process, where no applet code runs: it takes the
// keyboard whatever a module does in its host.
#pragma once

#include <string>

#include "Framework.h"

class CNotAnsweringDlg : public CDialog {
    DECLARE_MESSAGE_TABLE(CNotAnsweringDlg)

public:
    using Answer = void (*)(bool endIt);

    CNotAnsweringDlg();
    ~CNotAnsweringDlg() override;

    // Shows the window naming fileName, at the front with End it focused.
    void Show(const std::string& fileName, Answer answer);
    // Takes the window away: the module answers again, or is gone.
    void Hide();
    bool IsShown() const;

protected:
    void OnOK() override;
    void OnCancel() override;

private:
    void Answered(bool endIt);
    Answer m_answer = nullptr;
};
