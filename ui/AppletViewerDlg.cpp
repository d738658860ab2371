#include "AppletViewerDlg.h"

#include "catalogue/AppletTable.h"
#include "ui/AboutDlg.h"

MESSAGE_MAP_BEGIN(CAppletViewerDlg, CDialog)
MAP_MESSAGE(WM_SYSCOMMAND, SysCommand, OnSysCommand)
MAP_MESSAGE(WM_PAINT, Plain, OnPaint)
MAP_MESSAGE(WM_QUERYDRAGICON, QueryDragIcon, OnQueryDragIcon)
MAP_MESSAGE(WM_SIZE, Size, OnSize)
MAP_MESSAGE(WM_TIMER, Timer, OnTimer)
MAP_MESSAGE(WM_SETCURSOR, Raw, OnSetCursor)
MAP_MESSAGE(WM_APPLET_HOST, Raw, OnHostMessage)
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

CAppletViewerDlg::~CAppletViewerDlg()
{
    if (m_describedIcon) ::DestroyIcon(m_describedIcon);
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
    m_hosts.Attach(m_hWnd, WM_APPLET_HOST, this);
    SetTimer(PROBE_TIMER_ID, AppletHosts::CHECK_MS, nullptr);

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

void CAppletViewerDlg::OnOK()
{
    EndForeignChildren();
    CDialog::OnOK();
}

void CAppletViewerDlg::OnCancel()
{
    EndForeignChildren();
    CDialog::OnCancel();
}

void CAppletViewerDlg::PostNcDestroy()
{
    m_notAnswering.Hide();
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
    if (timerId == PROBE_TIMER_ID) {
        m_hosts.Check();
        // Wine leaves an owned window below its owner once the owner has been
        // activated after a modal box of its own, and tells the owner nothing
        // of it: the question about a module must stay where it can be answered.
        m_notAnswering.KeepInFront();
        EndForeignChildren();
        // A thread of an applet's may disable the window after its call has
        // returned.
        RecoverWindow(false);
        return;
    }
    // A program may set timers of its own on the window: those are its
    // business, neither a scan nor to be killed.
    if (timerId != SCAN_TIMER_ID) {
        Default();
        return;
    }
    ScanApplets(timerId);
}

LRESULT CAppletViewerDlg::OnSetCursor(WPARAM, LPARAM)
{
    // The window stays usable while its hosts answer: the wait cursor says
    // that the list is not complete yet.
    if (m_scanning) {
        ::SetCursor(::LoadCursorA(nullptr, IDC_WAIT));
        return TRUE;
    }
    return Default();
}

LRESULT CAppletViewerDlg::OnHostMessage(WPARAM host, LPARAM)
{
    m_hosts.Receive(host);
    return 0;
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
