#include "Dialog.h"

#include "WinApp.h"

namespace {

// The dialog manager's own procedure; every message has gone through the
// framework's procedure first, so this one lets the defaults run.
INT_PTR CALLBACK DefaultDialogProc(HWND, UINT, WPARAM, LPARAM)
{
    return FALSE;
}

// Nesting depth of modal loops; borrowed wrappers are dropped only by the
// outermost one, since a handler that opened a nested loop may still hold one.
int modalDepth = 0;

bool TemplateAtOrigin(const void* data)
{
    const WORD* words = static_cast<const WORD*>(data);
    bool extended = words[0] == 1 && words[1] == 0xFFFF;
    const BYTE* bytes = static_cast<const BYTE*>(data);
    const short* position = reinterpret_cast<const short*>(bytes + (extended ? 18 : 10));
    return position[0] == 0 && position[1] == 0;
}

}  // namespace

MESSAGE_MAP_BEGIN(CDialog, CWnd)
    MAP_MESSAGE(WM_INITDIALOG, Raw, OnInitDialogMessage)
    MAP_COMMAND(IDOK, OnOKCommand)
    MAP_COMMAND(IDCANCEL, OnCancelCommand)
MESSAGE_MAP_END()

CDialog::CDialog(UINT templateId, CWnd* parent) : m_nIDTemplate(templateId), m_pParentWnd(parent) {}

HWND CDialog::CreateFromTemplate(UINT templateId, HWND owner)
{
    HINSTANCE module = AfxFindResourceHandle(MAKEINTRESOURCEA(templateId), RT_DIALOG);
    HRSRC resource = ::FindResourceA(module, MAKEINTRESOURCEA(templateId), RT_DIALOG);
    HGLOBAL loaded = resource ? ::LoadResource(module, resource) : nullptr;
    auto* dialogTemplate = static_cast<const DLGTEMPLATE*>(loaded ? ::LockResource(loaded) : nullptr);
    if (!dialogTemplate) return nullptr;
    m_centreAtStart = TemplateAtOrigin(dialogTemplate);

    HookWindowCreate();
    HWND hwnd = ::CreateDialogIndirectParamA(module, dialogTemplate, owner, &DefaultDialogProc, 0);
    UnhookWindowCreate();
    if (!hwnd && m_hWnd) {
        Detach();
        m_pfnSuper = nullptr;
    }
    return hwnd;
}

BOOL CDialog::Create(UINT templateId, CWnd* parent)
{
    m_nIDTemplate = templateId;
    m_pParentWnd = parent;
    return CreateFromTemplate(templateId, HandleOf(parent)) != nullptr;
}

INT_PTR CDialog::DoModal()
{
    // Without a parent the application's main window owns the box, unless
    // this dialog is the main window itself.
    HWND owner = HandleOf(m_pParentWnd);
    if (!owner) {
        CWnd* main = AfxGetMainWnd();
        if (main && main != this && ::IsWindow(main->m_hWnd)) owner = main->m_hWnd;
    }
    if (owner) owner = ::GetAncestor(owner, GA_ROOT);

    bool ownerDisabled = false;
    if (owner && ::IsWindowEnabled(owner)) {
        ::EnableWindow(owner, FALSE);
        ownerDisabled = true;
    }

    m_nModalResult = -1;
    m_endRequested = false;
    if (!CreateFromTemplate(m_nIDTemplate, owner)) {
        if (ownerDisabled) ::EnableWindow(owner, TRUE);
        return -1;
    }

    if (!m_endRequested) {
        if (!(GetStyle() & WS_VISIBLE)) ShowWindow(SW_SHOWNORMAL);
        RunModalLoop();
    }

    // The owner is enabled and activated before this window goes, so that
    // activation returns to it rather than to some other program.
    if (m_hWnd) {
        ::SetWindowPos(m_hWnd, nullptr, 0, 0, 0, 0,
                       SWP_HIDEWINDOW | SWP_NOSIZE | SWP_NOMOVE | SWP_NOACTIVATE | SWP_NOZORDER);
    }
    if (ownerDisabled) ::EnableWindow(owner, TRUE);
    if (owner && ::GetActiveWindow() == m_hWnd) ::SetActiveWindow(owner);
    if (m_hWnd) DestroyWindow();
    return m_nModalResult;
}

void CDialog::RunModalLoop()
{
    m_inModalLoop = true;
    ++modalDepth;
    MSG msg;
    while (!m_endRequested && m_hWnd) {
        BOOL got = ::GetMessageA(&msg, nullptr, 0, 0);
        if (got == 0) {
            // WM_QUIT belongs to the outermost loop: hand it on and end.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            m_nModalResult = -1;
            break;
        }
        if (got < 0) break;
        if (!PumpMessage(msg)) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        if (modalDepth == 1 && !::PeekMessageA(&msg, nullptr, 0, 0, PM_NOREMOVE)) CWnd::DeleteTempMap();
    }
    --modalDepth;
    m_inModalLoop = false;
}

bool CDialog::PumpMessage(MSG& msg)
{
    // Every message is offered to the window it is for and then to each of
    // its parents up to its top-level window; thread messages go to this box.
    if (!msg.hwnd) return PreTranslateMessage(&msg) != FALSE;
    for (HWND hwnd = msg.hwnd; hwnd; hwnd = ::GetParent(hwnd)) {
        CWnd* window = CWnd::FromHandlePermanent(hwnd);
        try {
            if (window && window->PreTranslateMessage(&msg)) return true;
        } catch (...) {
            return true;
        }
        if (!(::GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD)) break;
    }
    return false;
}

void CDialog::EndDialog(int result)
{
    m_nModalResult = result;
    if (m_inModalLoop) {
        m_endRequested = true;
        // Wakes the loop should it be waiting in GetMessage.
        ::PostMessageA(m_hWnd, WM_NULL, 0, 0);
    } else if (m_hWnd) {
        m_endRequested = true;
        ::ShowWindow(m_hWnd, SW_HIDE);
    }
}

LRESULT CDialog::OnInitDialogMessage(WPARAM, LPARAM)
{
    Default();
    BOOL setFocus = OnInitDialog();
    // A template placed at the origin asks to be centred.
    if (m_centreAtStart && m_hWnd && !(GetStyle() & WS_CHILD)) CenterWindow();
    return setFocus;
}

BOOL CDialog::OnInitDialog()
{
    UpdateData(FALSE);
    return TRUE;
}

void CDialog::DoDataExchange(CDataExchange*) {}

BOOL CDialog::UpdateData(BOOL saveAndValidate)
{
    CDataExchange exchange(this, saveAndValidate);
    DoDataExchange(&exchange);
    return TRUE;
}

void CDialog::OnOK()
{
    if (!UpdateData(TRUE)) return;
    EndDialog(IDOK);
}

void CDialog::OnCancel()
{
    EndDialog(IDCANCEL);
}

BOOL CDialog::PreTranslateMessage(MSG* msg)
{
    // The dialog keys: Tab, arrows, Enter and Escape.
    if (msg->message >= WM_KEYFIRST && msg->message <= WM_KEYLAST && m_hWnd) {
        return ::IsDialogMessageA(m_hWnd, msg);
    }
    return FALSE;
}

BOOL CDialog::OnCmdMsg(UINT id, UINT code)
{
    if (CWnd::OnCmdMsg(id, code)) return TRUE;
    // Commands the dialog does not handle reach the application, as a frame's
    // would (help, for one).
    if (code == 0) {
        if (CWinApp* app = AfxGetApp()) return app->OnCmdMsg(id, code);
    }
    return FALSE;
}
