#include "WinApp.h"

namespace {
CWinApp* application = nullptr;
}

MESSAGE_MAP_BEGIN(CWinApp, CCmdTarget)
    MAP_COMMAND(ID_HELP, OnHelp)
MESSAGE_MAP_END()

CWinApp::CWinApp(const char* appName) : m_pszAppName(appName)
{
    // The first object wins; a later one does not replace it, and the destructor clears the
    // pointer only for the registered one.
    if (!application) application = this;
    m_hInstance = ::GetModuleHandleA(nullptr);
}

CWinApp::~CWinApp()
{
    if (application == this) application = nullptr;
}

BOOL CWinApp::InitInstance()
{
    return TRUE;
}

int CWinApp::Run()
{
    MSG msg;
    for (;;) {
        if (::GetMessageA(&msg, nullptr, 0, 0) <= 0) break;
        bool handled = false;
        for (HWND hwnd = msg.hwnd; hwnd && !handled; hwnd = ::GetParent(hwnd)) {
            CWnd* window = CWnd::FromHandlePermanent(hwnd);
            if (window && window->PreTranslateMessage(&msg)) handled = true;
            if (!(::GetWindowLongA(hwnd, GWL_STYLE) & WS_CHILD)) break;
        }
        if (!handled) {
            ::TranslateMessage(&msg);
            ::DispatchMessageA(&msg);
        }
        CWnd::DeleteTempMap();
    }
    return ExitInstance();
}

int CWinApp::ExitInstance()
{
    return 0;
}

void CWinApp::OnHelp() {}

void CWinApp::DoWaitCursor(int step)
{
    AdjustWaitCursor(step);
}

CWinApp* AfxGetApp()
{
    return application;
}

CWnd* AfxGetMainWnd()
{
    return application ? application->m_pMainWnd : nullptr;
}

HINSTANCE AfxGetInstanceHandle()
{
    return application && application->m_hInstance ? application->m_hInstance : ::GetModuleHandleA(nullptr);
}

HINSTANCE AfxFindResourceHandle(LPCSTR, LPCSTR)
{
    return AfxGetInstanceHandle();
}

void AfxEnableControlContainer() {}

int AfxWinMain(HINSTANCE instance, HINSTANCE, LPSTR, int)
{
    CWinApp* app = AfxGetApp();
    if (!app) return -1;
    app->m_hInstance = instance;
    int exitCode = 0;
    try {
        if (app->InitInstance()) exitCode = app->Run();
        else exitCode = app->ExitInstance();
    } catch (...) {
        // An exception out of Run or InitInstance lands here, and ExitInstance is then not called.
        exitCode = -1;
    }
    CWnd::DeleteTempMap();
    return exitCode;
}
