#include "AppletViewerDlg.h"

#include "catalogue/AppletTable.h"
#include "containment/AppletCode.h"
#include "containment/AppletWatchdog.h"
#include "ui/AboutDlg.h"

MESSAGE_MAP_BEGIN(CAppletViewerDlg, CDialog)
    MAP_MESSAGE(WM_SYSCOMMAND, SysCommand, OnSysCommand)
    MAP_MESSAGE(WM_PAINT, Plain, OnPaint)
    MAP_MESSAGE(WM_CLOSE, Plain, OnClose)
    MAP_MESSAGE(WM_QUERYDRAGICON, QueryDragIcon, OnQueryDragIcon)
    MAP_MESSAGE(WM_SIZE, Size, OnSize)
    MAP_MESSAGE(WM_TIMER, Timer, OnTimer)
    MAP_CONTROL(LBN_DBLCLK, IDC_APPLET_LIST, OnDblclkAppletList)
    MAP_CONTROL(LBN_SELCHANGE, IDC_APPLET_LIST, OnSelchangeAppletList)
    MAP_CONTROL(LBN_ERRSPACE, IDC_APPLET_LIST, OnErrspaceAppletList)
MESSAGE_MAP_END()

CPoint MinimisedIconPosition(int clientWidth, int clientHeight, int cxIcon, int cyIcon)
{
    return CPoint((clientWidth - cxIcon + 1) / 2, (clientHeight - cyIcon + 1) / 2);
}

CAppletViewerDlg::CAppletViewerDlg(CWnd* parent) : CDialog(IDD_MAIN_DIALOG, parent)
{
    HINSTANCE module = AfxFindResourceHandle(MAKEINTRESOURCEA(IDR_MAINFRAME), RT_GROUP_ICON);
    m_hIcon = ::LoadIconA(module, MAKEINTRESOURCEA(IDR_MAINFRAME));
}

void CAppletViewerDlg::DoDataExchange(CDataExchange* exchange)
{
    CDialog::DoDataExchange(exchange);
    DDX_Control(exchange, IDC_APPLET_LIST, m_list);
}

BOOL CAppletViewerDlg::OnInitDialog()
{
    CDialog::OnInitDialog();

    if (CMenu* systemMenu = GetSystemMenu(FALSE)) {
        CString aboutText;
        aboutText.LoadString(IDS_ABOUTBOX);
        if (!aboutText.IsEmpty()) {
            systemMenu->AppendMenu(MF_SEPARATOR);
            systemMenu->AppendMenu(MF_STRING, IDM_ABOUTBOX, aboutText);
        }
    }

    SetIcon(m_hIcon, TRUE);
    SetIcon(m_hIcon, FALSE);

    ClearAppletTable();
    SetStatus("Mirvane - Ready");
    SetTimer(SCAN_TIMER_ID, SCAN_DELAY_MS, nullptr);
    WatchMainWindow(m_hWnd, &CAppletViewerDlg::RenameDeferredDeletes);

    // Wine keeps a dialog that already owns a tooltip from ever becoming
    // topmost for good; made topmost once before the tooltip exists, the paint
    // handler's re-assertions hold. The window is still hidden here.
    SetWindowPos(&wndTopMost, 0, 0, 0, 0, SWP_NOMOVE | SWP_NOSIZE | SWP_NOACTIVATE);

    m_tooltip.Create(this, 0);
    m_tooltip.Activate(TRUE);
    m_tooltip.SendMessage(TTM_SETTIPBKCOLOR, TOOLTIP_COLOUR, 0);
    m_tooltip.AddTool(GetDlgItem(IDC_APPLET_LIST), "Displays the Control Panel applets", nullptr, 0);
    return TRUE;
}

BOOL CAppletViewerDlg::PreTranslateMessage(MSG* msg)
{
    // The tool is added without subclassing, so the tooltip learns of the
    // mouse only from what is relayed here; it picks out the mouse messages.
    if (m_tooltip.m_hWnd) m_tooltip.RelayEvent(msg);
    return CDialog::PreTranslateMessage(msg);
}

// Enter, Escape and WM_CLOSE end the window, but not when a module that is
// being listed asks for it: the program would then end at each start, before
// it could be told to disable that module.
bool CAppletViewerDlg::AskedByModuleBeingListed() const
{
    // Sent from another thread or program, a request waits until the scan
    // has ended; during one, only code on this thread sends it.
    return m_scanning && IsAnyAppletCodeRunning() && !::InSendMessage();
}

void CAppletViewerDlg::OnClose()
{
    if (!AskedByModuleBeingListed()) Default();
}

void CAppletViewerDlg::OnOK()
{
    if (!AskedByModuleBeingListed()) CDialog::OnOK();
}

void CAppletViewerDlg::OnCancel()
{
    if (!AskedByModuleBeingListed()) CDialog::OnCancel();
}

void CAppletViewerDlg::PostNcDestroy()
{
    // From here on a module that stops answering has no window to be asked over.
    WatchMainWindow(nullptr, nullptr);
    ReleaseApplets();
    CDialog::PostNcDestroy();
}

void CAppletViewerDlg::SetStatus(const char* text)
{
    if (m_hWnd) SetWindowText(text);
}

void CAppletViewerDlg::OnSysCommand(UINT commandId, LPARAM)
{
    if ((commandId & 0xFFF0) == IDM_ABOUTBOX) {
        CAboutDlg about;
        about.DoModal();
    } else {
        Default();
    }
}

void CAppletViewerDlg::OnPaint()
{
    if (IsIconic()) {
        CPaintDC dc(this);
        SendMessage(WM_ICONERASEBKGND, reinterpret_cast<WPARAM>(dc.GetSafeHdc()), 0);
        int cxIcon = ::GetSystemMetrics(SM_CXICON);
        int cyIcon = ::GetSystemMetrics(SM_CYICON);
        CRect client;
        GetClientRect(&client);
        CPoint position = MinimisedIconPosition(client.Width(), client.Height(), cxIcon, cyIcon);
        dc.DrawIcon(position.x, position.y, m_hIcon);
        return;
    }
    CRect window;
    GetWindowRect(&window);
    SetWindowPos(&wndTopMost, window.left, window.top, window.Width(), window.Height(), SWP_SHOWWINDOW);
    Default();
}

HCURSOR CAppletViewerDlg::OnQueryDragIcon()
{
    return static_cast<HCURSOR>(m_hIcon);
}

void CAppletViewerDlg::OnSize(UINT, int cx, int cy)
{
    Default();
    // The sizes of the window's creation arrive before the list box is bound.
    if (m_list.m_hWnd) m_list.MoveWindow(0, 0, cx, cy, TRUE);
}

void CAppletViewerDlg::OnTimer(UINT_PTR timerId)
{
    // An applet may set timers of its own on the window it was given: those
    // are its business, neither a scan nor to be killed.
    if (timerId != SCAN_TIMER_ID) {
        Default();
        return;
    }
    ScanApplets(timerId);
}

void CAppletViewerDlg::OnDblclkAppletList()
{
    OpenSelectedApplet();
}

void CAppletViewerDlg::OnSelchangeAppletList()
{
    DescribeSelectedApplet();
}

void CAppletViewerDlg::OnErrspaceAppletList()
{
    MessageBox("Not enough memory", "Error", MB_ICONERROR);
}
