// CUserInputDlg: a dialog that tells the user's own keyboard and mouse from
// keys, clicks and commands that another program posts or sends to it.
//
// A posted key or click does not change the thread's key state, and carries
// the time it was posted, later than the last input the system took from a
// device; a sent one never passes through the dialog's loop. So a message is
// the user's when the loop takes it, the key or button it names is in the
// state the message says, it is no later than the last real input, and (for
// a release or a character) the press it ends was the user's in this box.
#pragma once

#include "Framework.h"

class CUserInputDlg : public CDialog {
    DECLARE_MESSAGE_TABLE(CUserInputDlg)

public:
    explicit CUserInputDlg(UINT templateId, CWnd* parent = nullptr);

    // Looks at every key and mouse message the loop takes for the box, and
    // dispatches it itself, so that its handlers know whose it is.
    BOOL PreTranslateMessage(MSG* msg) override;

protected:
    // True while the box handles a key or a click of the user's own, and not
    // a message sent from another thread in the meantime.
    bool IsUserInput() const;

private:
    bool FromTheUser(const MSG& msg);
    // Called when the window is hidden: a box ended from outside (EndDialog
    // on its handle) ends its loop with no answer rather than wait unseen.
    LRESULT OnWindowPosChanged(WPARAM wParam, LPARAM lParam);

    bool m_handlingUserInput = false;
    // The key the user pressed in the box, and its scan code, until released.
    UINT m_keyDown = 0;
    UINT m_keyScanCode = 0;
    // The button message of the press the user made in the box, until released.
    UINT m_buttonDown = 0;
};
