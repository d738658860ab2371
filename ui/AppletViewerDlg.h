// CAppletViewerDlg: the main window, a modal dialog whose title is the
// program's status line and whose one list box shows the applets.
#pragma once

#include "Framework.h"
#include "catalogue/AppletTable.h"
#include "resource.h"
#include "containment/AppletHosts.h"
#include "ui/AppletListBox.h"
#include "ui/NotAnsweringDlg.h"

constexpr UINT_PTR SCAN_TIMER_ID = 1;
constexpr UINT SCAN_DELAY_MS = 50;
// The hosts are checked, and probed, on this timer.
constexpr UINT_PTR PROBE_TIMER_ID = 2;
// A host has something to say (wParam: its number).
constexpr UINT WM_APPLET_HOST = WM_APP + 16;
// The tooltip's background, a light green.
constexpr COLORREF TOOLTIP_COLOUR = RGB(101, 252, 108);

// Where the minimised window draws its icon: centred in the client area, in
// signed arithmetic that truncates toward zero.
CPoint MinimisedIconPosition(int clientWidth, int clientHeight, int cxIcon, int cyIcon);

class CAppletViewerDlg : public CDialog, private AppletHostEvents {
    DECLARE_MESSAGE_TABLE(CAppletViewerDlg)

public:
    explicit CAppletViewerDlg(CWnd* parent = nullptr);
    ~CAppletViewerDlg() override;

    // Starts the hosts that the system folder's modules need, before the
    // window is made (catalogue/AppletScan.cpp).
    void StartHosts();

    // Replaces the title, which shows at once, also in the middle of a scan.
    void SetStatus(const char* text);

    // The catalogue's operations on this window (catalogue/AppletScan.cpp and
    // catalogue/AppletActions.cpp); the handlers below only dispatch to them.
    void ScanApplets(UINT_PTR timerId);
    void OpenSelectedApplet();
    void DeleteSelectedApplet();
    void DescribeSelectedApplet();
    void ReleaseApplets();

    // The hosts' process ids, for tests that look at them from outside.
    std::vector<DWORD> HostProcessIds() const { return m_hosts.ProcessIds(); }

    CAppletListBox m_list;
    CToolTipCtrl m_tooltip;
    HICON m_hIcon;

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void PostNcDestroy() override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    void OnSysCommand(UINT commandId, LPARAM lParam);
    void OnPaint();
    HCURSOR OnQueryDragIcon();
    void OnSize(UINT sizeType, int cx, int cy);
    void OnTimer(UINT_PTR timerId);
    LRESULT OnSetCursor(WPARAM wParam, LPARAM lParam);
    LRESULT OnHostMessage(WPARAM host, LPARAM);
    void OnDblclkAppletList();
    void OnSelchangeAppletList();
    void OnErrspaceAppletList();

private:
    // What the hosts report (containment/AppletHosts.h).
    void OnModuleListed(int row, LoadOutcome outcome, std::vector<HostedApplet>& applets) override;
    void OnOpenEnded(int row) override;
    void OnModuleFailed(int row, const std::string& fileName, FailureKind kind, DWORD code,
                        FailureMoment moment) override;
    void OnNotAnswering(const std::string& fileName, bool show) override;
    static void OnNotAnsweringAnswer(bool endIt);

    // The entries listed before row's: where its own go.
    int FirstEntryOf(int row) const;
    // Lists the row's slots at its place; the row's old entries go first.
    void ListRow(int row);
    // Replaces what the row listed by the failed module's one entry.
    void ListFailedRow(int row);
    void FinishScan();
    // Gives the window back when no applet is open and none of the program's
    // own boxes is up: a host that ended, or an applet that returned with
    // the window disabled or hidden, would leave the user without it.
    // With show, a hidden window is shown again too.
    void RecoverWindow(bool show = true);
    // Activates the window once an open has ended, unless a window of an
    // applet's is in front.
    void ComeToFront();
    // Ends the process of Mirvane's job (a host, or a process a host started)
    // of any window of another process's that has been made a child of this
    // one, or is owned by a window of this process: the system sends it
    // messages from this thread (the focus, the end of the window), which
    // would wait for ever on a thread that does not answer.
    void EndForeignChildren();
    enum class Selection { None, Unreadable, Read };
    // The selected entry's applet. With no entry selected the title goes
    // back to "Mirvane - Ready".
    Selection SelectedApplet(int* row, int* slot);
    void DeleteRow(int row);

    AppletHosts m_hosts;
    CNotAnsweringDlg m_notAnswering;
    // The small icon made for the last described applet; owned.
    HICON m_describedIcon = nullptr;
    // A scan runs: rows wait for their hosts' answers.
    bool m_scanning = false;
    int m_rowsWaiting = 0;
    // A scan asked for while an applet is open waits until none is.
    bool m_scanPending = false;
    int m_opensRunning = 0;
};
