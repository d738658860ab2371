#include "NotAnsweringDlg.h"

#include "resource.h"

MESSAGE_MAP_BEGIN(CNotAnsweringDlg, CDialog)
MESSAGE_MAP_END()

CNotAnsweringDlg::CNotAnsweringDlg() : CDialog(IDD_NOT_ANSWERING) {}

CNotAnsweringDlg::~CNotAnsweringDlg()
{
    if (m_hWnd) DestroyWindow();
}

void CNotAnsweringDlg::Show(const std::string& fileName, Answer answer)
{
    m_answer = answer;
    if (!m_hWnd && !Create(IDD_NOT_ANSWERING, nullptr)) return;
    std::string text = fileName +
                       " is not answering. End it?\r\n\r\nEnd it ends the module: it is listed by one entry "
                       "and not loaded again until you open it. Wait gives it 10 more seconds.";
    ::SetDlgItemTextA(m_hWnd, IDC_NOT_ANSWERING_TEXT, text.c_str());
    ::SetWindowPos(m_hWnd, HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_SHOWWINDOW);
    ::SetForegroundWindow(m_hWnd);
    HWND endIt = ::GetDlgItem(m_hWnd, IDOK);
    ::SendMessageA(m_hWnd, DM_SETDEFID, IDOK, 0);
    ::SendMessageA(m_hWnd, WM_NEXTDLGCTL, reinterpret_cast<WPARAM>(endIt), TRUE);
}

void CNotAnsweringDlg::Hide()
{
    m_answer = nullptr;
    if (m_hWnd) ::ShowWindow(m_hWnd, SW_HIDE);
}

bool CNotAnsweringDlg::IsShown() const
{
    return m_hWnd && ::IsWindowVisible(m_hWnd);
}

void CNotAnsweringDlg::OnOK()
{
    Answered(true);
}

void CNotAnsweringDlg::OnCancel()
{
    Answered(false);
}

void CNotAnsweringDlg::Answered(bool endIt)
{
    Answer answer = m_answer;
    Hide();
    if (answer) answer(endIt);
}
