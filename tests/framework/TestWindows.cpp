/*
 * Gives the framework tests real windows and keeps modal dialogs from blocking a run. RawWindow
 * and HostWindow create their window on construction and destroy it at the end if it still exists.
 * ScriptedDialog posts its steps to itself as messages, while ModalWatchdog ends a dialog that
 * outlasts its timer, found through a map shared by the watchdogs.
 */
#include "TestWindows.h"

#include <map>

namespace fwtest {

const char* PlainClass()
{
    // The static initialiser registers the class once, on first use; the name is a literal, so the
    // pointer stays valid.
    static const char* name = [] {
        WNDCLASSA windowClass{};
        windowClass.lpfnWndProc = &::DefWindowProcA;
        windowClass.hInstance = ::GetModuleHandleA(nullptr);
        windowClass.hCursor = ::LoadCursorA(nullptr, IDC_ARROW);
        windowClass.hbrBackground = reinterpret_cast<HBRUSH>(COLOR_WINDOW + 1);
        windowClass.lpszClassName = "MirvaneFrameworkTestPlain";
        ::RegisterClassA(&windowClass);
        return windowClass.lpszClassName;
    }();
    return name;
}

RawWindow::RawWindow(const char* className, DWORD style, HWND parent, int id, int width, int height)
    : m_hwnd(::CreateWindowExA(0, className, "", style, 10, 10, width, height, parent,
                               reinterpret_cast<HMENU>(static_cast<INT_PTR>(id)), ::GetModuleHandleA(nullptr), nullptr))
{
}

RawWindow::~RawWindow()
{
    // Destroying a parent also destroys its children, so the window may already be gone.
    if (::IsWindow(m_hwnd)) ::DestroyWindow(m_hwnd);
}

HostWindow::HostWindow()
{
    CreateEx(0, PlainClass(), "Framework test host", WS_OVERLAPPEDWINDOW | WS_VISIBLE, 50, 50, 400, 300, nullptr,
             nullptr);
}

HostWindow::~HostWindow()
{
    if (m_hWnd) DestroyWindow();
}

void PumpWaitingMessages()
{
    MSG msg;
    while (::PeekMessageA(&msg, nullptr, 0, 0, PM_REMOVE)) {
        if (msg.message == WM_QUIT) {
            // A quit belongs to whoever asked for it; leave it for them.
            ::PostQuitMessage(static_cast<int>(msg.wParam));
            return;
        }
        ::TranslateMessage(&msg);
        ::DispatchMessageA(&msg);
    }
}

std::string ClassNameOf(HWND hwnd)
{
    char name[128] = "";
    ::GetClassNameA(hwnd, name, sizeof name);
    return name;
}

namespace {
// A timer callback receives only the timer id, so this map leads back to the object.
std::map<UINT_PTR, ModalWatchdog*> watchdogs;
}

ModalWatchdog::ModalWatchdog(CDialog& dialog, UINT milliseconds)
    : m_dialog(dialog), m_timer(::SetTimer(nullptr, 0, milliseconds, &ModalWatchdog::OnTimer))
{
    watchdogs[m_timer] = this;
}

ModalWatchdog::~ModalWatchdog()
{
    ::KillTimer(nullptr, m_timer);
    watchdogs.erase(m_timer);
}

void CALLBACK ModalWatchdog::OnTimer(HWND, UINT, UINT_PTR id, DWORD)
{
    ::KillTimer(nullptr, id);
    auto found = watchdogs.find(id);
    if (found == watchdogs.end()) return;
    found->second->m_fired = true;
    found->second->m_dialog.EndDialog(TimedOut);
}

MESSAGE_MAP_BEGIN(ScriptedDialog, CDialog)
MAP_MESSAGE(RunStepMessage, Raw, OnRunStep)
MESSAGE_MAP_END()

BOOL ScriptedDialog::OnInitDialog()
{
    BOOL result = CDialog::OnInitDialog();
    if (atInit) atInit(*this);
    // Posted steps run in order from the message loop, after initialisation has returned.
    for (size_t i = 0; i < m_steps.size(); ++i) PostMessage(RunStepMessage, i);
    return result;
}

void ScriptedDialog::PostNcDestroy()
{
    ++postNcDestroyCalls;
    handleAtPostNcDestroy = m_hWnd;
}

LRESULT ScriptedDialog::OnRunStep(WPARAM index, LPARAM)
{
    if (index < m_steps.size()) m_steps[index](*this);
    return 0;
}

}  // namespace fwtest
