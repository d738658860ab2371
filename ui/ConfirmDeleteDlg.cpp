#include "ConfirmDeleteDlg.h"

#include "resource.h"

MESSAGE_MAP_BEGIN(CConfirmDeleteDlg, CUserInputDlg)
MAP_COMMAND(IDYES, OnYes)
MAP_COMMAND(IDNO, OnNo)
MESSAGE_MAP_END()

CConfirmDeleteDlg::CConfirmDeleteDlg(CWnd* parent) : CUserInputDlg(IDD_CONFIRM_DELETE, parent) {}

BOOL CConfirmDeleteDlg::OnInitDialog()
{
    CUserInputDlg::OnInitDialog();
    // The system's own question icon, shared: never destroyed by us.
    ::SendDlgItemMessageA(m_hWnd, IDC_CONFIRM_ICON, STM_SETICON,
                          reinterpret_cast<WPARAM>(::LoadIconA(nullptr, IDI_QUESTION)), 0);
    // No close box, as a message box without Cancel has none.
    if (HMENU system = ::GetSystemMenu(m_hWnd, FALSE)) {
        ::EnableMenuItem(system, SC_CLOSE, MF_BYCOMMAND | MF_GRAYED);
    }
    ::MessageBeep(MB_ICONQUESTION);
    return TRUE;
}

void CConfirmDeleteDlg::OnYes()
{
    // Another program's Yes, or a click it posts, leaves the box waiting.
    if (IsUserInput()) EndDialog(IDYES);
}

void CConfirmDeleteDlg::OnNo()
{
    // No changes nothing, whoever answers it.
    EndDialog(IDNO);
}
