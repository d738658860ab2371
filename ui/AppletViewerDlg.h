// CAppletViewerDlg: the main window, a modal dialog whose title is the
// program's status line and whose one list box shows the applets.
#pragma once

#include "Framework.h"
#include "catalogue/AppletTable.h"
#include "resource.h"
#include "ui/AppletListBox.h"

constexpr UINT_PTR SCAN_TIMER_ID = 1;
constexpr UINT SCAN_DELAY_MS = 50;
// The tooltip's background, a light green.
constexpr COLORREF TOOLTIP_COLOUR = RGB(101, 252, 108);

// Where the minimised window draws its icon: centred in the client area, in
// signed arithmetic that truncates toward zero.
CPoint MinimisedIconPosition(int clientWidth, int clientHeight, int cxIcon, int cyIcon);

class CAppletViewerDlg : public CDialog {
    DECLARE_MESSAGE_TABLE(CAppletViewerDlg)

public:
    explicit CAppletViewerDlg(CWnd* parent = nullptr);

    // Replaces the title, which shows at once, also in the middle of a scan.
    void SetStatus(const char* text);

    // The catalogue's operations on this window (catalogue/AppletScan.cpp and
    // catalogue/AppletActions.cpp); the handlers below only dispatch to them.
    void ScanApplets(UINT_PTR timerId);
    void OpenSelectedApplet();
    void DeleteSelectedApplet();
    void DescribeSelectedApplet();
    void ReleaseApplets();

    CAppletListBox m_list;
    CToolTipCtrl m_tooltip;
    HICON m_hIcon;

    // Calls into applets in progress (a scan counts as one), and the program's
    // own questions about the list. A module is never freed while one runs:
    // work that would free one, or rebuild the list, waits for the last to end.
    class AppletCallScope {
    public:
        explicit AppletCallScope(CAppletViewerDlg& dialog) : m_dialog(dialog) { ++m_dialog.m_appletCallDepth; }
        ~AppletCallScope()
        {
            if (--m_dialog.m_appletCallDepth == 0) m_dialog.RunDeferredWork();
        }
        AppletCallScope(const AppletCallScope&) = delete;
        AppletCallScope& operator=(const AppletCallScope&) = delete;

    private:
        CAppletViewerDlg& m_dialog;
    };

protected:
    void DoDataExchange(CDataExchange* exchange) override;
    BOOL PreTranslateMessage(MSG* msg) override;
    void PostNcDestroy() override;
    BOOL OnInitDialog() override;
    void OnOK() override;
    void OnCancel() override;

    void OnSysCommand(UINT commandId, LPARAM lParam);
    void OnPaint();
    void OnClose();
    HCURSOR OnQueryDragIcon();
    void OnSize(UINT sizeType, int cx, int cy);
    void OnTimer(UINT_PTR timerId);
    void OnDblclkAppletList();
    void OnSelchangeAppletList();
    void OnErrspaceAppletList();

private:
    int m_appletCallDepth = 0;
    bool m_scanPending = false;
    // A scan runs: the modules are being asked what they hold.
    bool m_scanning = false;
    bool m_releasePending = false;
    // Rows whose Delete was chosen during a call, every one carried out once
    // the call has returned.
    bool m_deletesPending = false;
    bool m_deletePending[MAX_APPLET_FILES] = {};

    void RunDeferredWork();
    // Whether a call or a scope above is in progress, or applet code runs
    // (a guarded message to one of its windows counts).
    bool IsAppletWorkInProgress() const;
    // Done once no applet code is left on the stack.
    static void OnAppletCodeLeft();
    static void CALLBACK OnDeferredScanTimer(HWND, UINT, UINT_PTR timerId, DWORD);
    void ReleaseLoadedModules(bool sendExit);
    void DeleteRow(int row);
    // Whether a request to end the window comes from a module that is being
    // listed, sent by its code to the window it was given.
    bool AskedByModuleBeingListed() const;
    void LoadModuleRow(int row, const char* windowsDirectory);
    // False when the applet faulted; the row is then marked.
    bool FillSlot(int row, int slot);
    // Sends one message to a row's applet; false when its code faulted, and
    // the row is then the faulted module's.
    bool AskApplet(int row, UINT message, LPARAM lParam1, LPARAM lParam2, LONG* result);
    // The module is never called or freed again and its windows go.
    void MarkRowFaulted(int row, DWORD code, bool whileOpen);
    // Replaces what the row listed from firstEntry on by the faulted
    // module's one entry.
    void ListFaultedRow(int row, int firstEntry);
    // A fault in a window of a module while none of its calls ran.
    static void ContainIdleWindowFault(HMODULE module, DWORD code);
    // The renames of the Deletes that wait for a call, carried out from the
    // watchdog's thread before the program starts again; nothing is freed.
    static void RenameDeferredDeletes();
    // Cuts name to a slot's size, appends it to the list and stores it in the slot.
    void ListApplet(AppletRecord& applet, char* name);
    enum class Selection { None, Unreadable, Read };
    // The selected entry's text into a buffer of size bytes. With no entry
    // selected the title goes back to "Mirvane - Ready"; a text that does not
    // fit is not read.
    Selection ReadSelectedText(char* buffer, int size);
};
