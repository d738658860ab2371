// CDialog: a dialog window from a template of the program's resources, run
// modally by our own message loop or created modeless.
#pragma once

#include "DataExchange.h"
#include "Wnd.h"

class CDialog : public CWnd {
    DECLARE_MESSAGE_TABLE(CDialog)

public:
    explicit CDialog(UINT templateId, CWnd* parent = nullptr);

    // Creates the window, disables its owner, runs the modal loop until
    // EndDialog, enables the owner again and destroys the window. The result
    // is EndDialog's value, or -1 when the window could not be created.
    virtual INT_PTR DoModal();
    // Creates the window modeless (for embedding and tests); EndDialog then
    // only hides it.
    BOOL Create(UINT templateId, CWnd* parent = nullptr);
    void EndDialog(int result);

    virtual BOOL OnInitDialog();
    virtual void DoDataExchange(CDataExchange* exchange);
    BOOL UpdateData(BOOL saveAndValidate = TRUE);

    BOOL PreTranslateMessage(MSG* msg) override;
    BOOL OnCmdMsg(UINT id, UINT code) override;

    // True while DoModal's loop runs for this dialog.
    bool IsRunningModal() const { return m_inModalLoop; }

protected:
    virtual void OnOK();
    virtual void OnCancel();

    UINT m_nIDTemplate;
    CWnd* m_pParentWnd;

private:
    LRESULT OnInitDialogMessage(WPARAM, LPARAM);
    void OnOKCommand() { OnOK(); }
    void OnCancelCommand() { OnCancel(); }

    HWND CreateFromTemplate(UINT templateId, HWND owner);
    void RunModalLoop();
    bool PumpMessage(MSG& msg);

    INT_PTR m_nModalResult = -1;
    bool m_inModalLoop = false;
    bool m_endRequested = false;
    bool m_centreAtStart = false;
};
