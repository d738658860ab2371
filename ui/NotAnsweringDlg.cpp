#include "NotAnsweringDlg.h"

#include "resource.h"

MESSAGE_MAP_BEGIN(CNotAnsweringDlg, CUserInputDlg)
MESSAGE_MAP_END()

CNotAnsweringDlg::CNotAnsweringDlg() : CUserInputDlg(IDD_NOT_ANSWERING) {}

CNotAnsweringDlg::~CNotAnsweringDlg()
{
    if (m_hWnd) DestroyWindow();
}

void CNotAnsweringDlg::Show(CWnd* owner, const std::string& fileName, Answer answer)
{
    m_answer = answer;
    if (!m_hWnd && !Create(IDD_NOT_ANSWERING, owner)) return;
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

void CNotAnsweringDlg::KeepInFront()
{
    HWND owner = m_hWnd ? ::GetWindow(m_hWnd, GW_OWNER) : nullptr;
    if (!owner || !IsShown()) return;
    bool below = false;
    for (HWND next = ::GetWindow(owner, GW_HWNDNEXT); next && !below; next = ::GetWindow(next, GW_HWNDNEXT)) {
        below = next == m_hWnd;
    }
    if (!below) return;
    // Right above the owner: the owner's other boxes (Delete's question)
    // stay above it.
    HWND above = ::GetWindow(owner, GW_HWNDPREV);
    ::SetWindowPos(m_hWnd, above ? above : HWND_TOPMOST, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);
}

void CNotAnsweringDlg::OnOK()
{
    // Another program's command, key or click leaves the window waiting.
    if (IsUserInput()) Answered(true);
}

void CNotAnsweringDlg::OnCancel()
{
    if (IsUserInput()) Answered(false);
}

void CNotAnsweringDlg::Answered(bool endIt)
{
    Answer answer = m_answer;
    Hide();
    if (answer) answer(endIt);
}
