#include "UserInputDlg.h"

MESSAGE_MAP_BEGIN(CUserInputDlg, CDialog)
MAP_MESSAGE(WM_WINDOWPOSCHANGED, Raw, OnWindowPosChanged)
MESSAGE_MAP_END()

namespace {

bool IsInputMessage(UINT message)
{
    return (message >= WM_KEYFIRST && message <= WM_KEYLAST) || (message >= WM_MOUSEFIRST && message <= WM_MOUSELAST);
}

bool IsDown(int key)
{
    return (::GetKeyState(key) & 0x8000) != 0;
}

// No later than the last input the system took from a keyboard or a mouse;
// the tick count wraps, so the difference decides.
bool NotAfterLastInput(DWORD messageTime)
{
    LASTINPUTINFO last{};
    last.cbSize = sizeof last;
    return ::GetLastInputInfo(&last) && static_cast<LONG>(last.dwTime - messageTime) >= 0;
}

// The button a mouse button message is about, and whether it presses it.
int ButtonOf(UINT message, bool* press)
{
    switch (message) {
        case WM_LBUTTONDOWN:
        case WM_LBUTTONDBLCLK:
            *press = true;
            return VK_LBUTTON;
        case WM_LBUTTONUP:
            *press = false;
            return VK_LBUTTON;
        case WM_RBUTTONDOWN:
        case WM_RBUTTONDBLCLK:
            *press = true;
            return VK_RBUTTON;
        case WM_RBUTTONUP:
            *press = false;
            return VK_RBUTTON;
        case WM_MBUTTONDOWN:
        case WM_MBUTTONDBLCLK:
            *press = true;
            return VK_MBUTTON;
        case WM_MBUTTONUP:
            *press = false;
            return VK_MBUTTON;
        default:
            return 0;
    }
}

}  // namespace

CUserInputDlg::CUserInputDlg(UINT templateId, CWnd* parent) : CDialog(templateId, parent) {}

BOOL CUserInputDlg::PreTranslateMessage(MSG* msg)
{
    if (!IsInputMessage(msg->message) || !m_hWnd) return CDialog::PreTranslateMessage(msg);
    bool user = FromTheUser(*msg);
    bool outer = m_handlingUserInput;
    m_handlingUserInput = user;
    if (!CDialog::PreTranslateMessage(msg)) {
        ::TranslateMessage(msg);
        ::DispatchMessageA(msg);
    }
    m_handlingUserInput = outer;
    return TRUE;
}

bool CUserInputDlg::IsUserInput() const
{
    return m_handlingUserInput && !::InSendMessage();
}

bool CUserInputDlg::FromTheUser(const MSG& msg)
{
    auto scanCode = static_cast<UINT>((msg.lParam >> 16) & 0xFF);
    switch (msg.message) {
        case WM_KEYDOWN:
        case WM_SYSKEYDOWN: {
            auto key = static_cast<UINT>(msg.wParam);
            // A key already held when the box came (Enter that chose Delete
            // in the menu, say) repeats into it: that is no answer to it.
            bool repeat = (msg.lParam & (1L << 30)) != 0;
            bool user = IsDown(static_cast<int>(key)) && NotAfterLastInput(msg.time) && (!repeat || m_keyDown == key);
            m_keyDown = user ? key : 0;
            m_keyScanCode = user ? scanCode : 0;
            return user;
        }
        case WM_KEYUP:
        case WM_SYSKEYUP: {
            auto key = static_cast<UINT>(msg.wParam);
            bool user = m_keyDown == key && !IsDown(static_cast<int>(key)) && NotAfterLastInput(msg.time);
            if (m_keyDown == key) m_keyDown = 0;
            return user;
        }
        case WM_CHAR:
        case WM_SYSCHAR:
            // Made by TranslateMessage from the press, while its key is down.
            return m_keyDown != 0 && scanCode == m_keyScanCode && IsDown(static_cast<int>(m_keyDown));
        default:
            break;
    }
    bool press = false;
    int button = ButtonOf(msg.message, &press);
    if (!button) return false;
    if (press) {
        bool user = IsDown(button) && NotAfterLastInput(msg.time);
        m_buttonDown = user ? static_cast<UINT>(button) : 0;
        return user;
    }
    bool user = m_buttonDown == static_cast<UINT>(button) && !IsDown(button) && NotAfterLastInput(msg.time);
    if (m_buttonDown == static_cast<UINT>(button)) m_buttonDown = 0;
    return user;
}

LRESULT CUserInputDlg::OnWindowPosChanged(WPARAM, LPARAM lParam)
{
    Default();
    const auto* position = reinterpret_cast<const WINDOWPOS*>(lParam);
    if (position && (position->flags & SWP_HIDEWINDOW) && IsRunningModal()) EndDialog(-1);
    return 0;
}
