// What is done to the selected applet (open, delete, describe), to all of
// them at the end (release), and what the hosts report about them.
#include <algorithm>
#include <cstdio>
#include <cstring>

#include "catalogue/AppletIcon.h"
#include "catalogue/AppletTable.h"
#include "catalogue/DisabledApplets.h"
#include "catalogue/FileNames.h"
#include "containment/AppletFaults.h"
#include "containment/AppletQuarantine.h"
#include "ui/AppletViewerDlg.h"

CAppletViewerDlg::Selection CAppletViewerDlg::SelectedApplet(int* row, int* slot)
{
    int index = static_cast<int>(m_list.SendMessage(LB_GETCURSEL, 0, 0));
    if (index < 0) {
        SetStatus("Mirvane - Ready");
        return Selection::None;
    }
    LPARAM data = m_list.SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
    return EntryApplet(data, row, slot) ? Selection::Read : Selection::Unreadable;
}

void CAppletViewerDlg::OpenSelectedApplet()
{
    int row = 0;
    int slot = 0;
    Selection selection = SelectedApplet(&row, &slot);
    if (selection == Selection::None) return;
    SetStatus("Mirvane - Opening...");
    if (selection == Selection::Read) {
        AppletFileRecord& file = appletTable.files[row];
        if (file.state == RowState::Quarantined) {
            // A quarantined module is tried again: the rescan loads it.
            LiftQuarantine(file.fileName);
            SetTimer(SCAN_TIMER_ID, SCAN_DELAY_MS, nullptr);
        } else if (file.state == RowState::Listed &&
                   m_hosts.Open(file.module, static_cast<uint32_t>(slot), file.applets[slot].lData)) {
            // The title says so until the applet's call has returned. The
            // applet's window is owned by a window of its host's, not by
            // this one, so this one is kept from input meanwhile as a modal
            // dialog's owner is; it goes on painting and answering.
            ++m_opensRunning;
            EnableWindow(FALSE);
            return;
        }
    }
    if (m_opensRunning == 0) SetStatus("Mirvane - Ready");
}

void CAppletViewerDlg::OnOpenEnded(int)
{
    if (m_opensRunning > 0) --m_opensRunning;
    if (m_opensRunning > 0) return;
    RecoverWindow();
    ComeToFront();
    if (!m_scanning) SetStatus("Mirvane - Ready");
    if (m_scanPending && !m_hosts.AnyOpenRunning()) SetTimer(SCAN_TIMER_ID, SCAN_DELAY_MS, nullptr);
}

namespace {

struct OwnBoxSearch {
    HWND main;
    HWND except;
    bool found;
};

BOOL CALLBACK FindOwnBox(HWND window, LPARAM context)
{
    auto* search = reinterpret_cast<OwnBoxSearch*>(context);
    char className[64] = "";
    ::GetClassNameA(window, className, sizeof className);
    if (window != search->except && ::GetWindow(window, GW_OWNER) == search->main && ::IsWindowVisible(window) &&
        std::strcmp(className, "tooltips_class32") != 0) {
        search->found = true;
        return FALSE;
    }
    return TRUE;
}

}  // namespace

void CAppletViewerDlg::RecoverWindow(bool show)
{
    if (!m_hWnd || m_opensRunning > 0) return;
    OwnBoxSearch search{m_hWnd, m_notAnswering.m_hWnd, false};
    ::EnumThreadWindows(::GetCurrentThreadId(), &FindOwnBox, reinterpret_cast<LPARAM>(&search));
    if (search.found) return;
    if (!IsWindowEnabled()) EnableWindow(TRUE);
    if (show && !IsWindowVisible()) ShowWindow(SW_SHOW);
}

void CAppletViewerDlg::ComeToFront()
{
    if (!m_hWnd || !IsWindowEnabled() || !IsWindowVisible()) return;
    // An applet's modeless window that is in front stays there.
    HWND front = ::GetForegroundWindow();
    DWORD frontProcess = 0;
    if (front) ::GetWindowThreadProcessId(front, &frontProcess);
    if (front && ::IsWindowVisible(front) && m_hosts.IsHostProcess(frontProcess)) return;
    // The host let this process take the foreground when its call returned;
    // where the system refuses it all the same, nothing waits for it.
    ::SetForegroundWindow(m_hWnd);
    // Disabled while the applet ran, the window lost its focus; the list
    // takes the keys again.
    if (::GetActiveWindow() == m_hWnd && !::GetFocus()) ::SetFocus(m_list.m_hWnd);
}

namespace {

BOOL CALLBACK CollectForeignChild(HWND window, LPARAM context)
{
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    if (processId != ::GetCurrentProcessId()) reinterpret_cast<std::vector<DWORD>*>(context)->push_back(processId);
    return TRUE;
}

}  // namespace

namespace {

BOOL CALLBACK CollectForeignOwned(HWND window, LPARAM context)
{
    DWORD processId = 0;
    DWORD ownerProcess = 0;
    ::GetWindowThreadProcessId(window, &processId);
    if (HWND owner = ::GetWindow(window, GW_OWNER)) ::GetWindowThreadProcessId(owner, &ownerProcess);
    if (processId != ::GetCurrentProcessId() && ownerProcess == ::GetCurrentProcessId()) {
        reinterpret_cast<std::vector<DWORD>*>(context)->push_back(processId);
    }
    return TRUE;
}

}  // namespace

void CAppletViewerDlg::EndForeignChildren()
{
    if (!m_hWnd) return;
    std::vector<DWORD> processes;
    ::EnumChildWindows(m_hWnd, &CollectForeignChild, reinterpret_cast<LPARAM>(&processes));
    // A window of another process owned by one of this process's shares
    // this thread's input on Windows as a child does: the host is never
    // handed a window of Mirvane's, so its applet went looking for one.
    ::EnumWindows(&CollectForeignOwned, reinterpret_cast<LPARAM>(&processes));
    std::sort(processes.begin(), processes.end());
    processes.erase(std::unique(processes.begin(), processes.end()), processes.end());
    for (DWORD processId : processes) m_hosts.EndIntruder(processId);
}

void CAppletViewerDlg::DeleteSelectedApplet()
{
    int row = 0;
    int slot = 0;
    Selection selection = SelectedApplet(&row, &slot);
    if (selection == Selection::None) return;
    SetStatus("Mirvane - Deleting...");
    if (selection != Selection::Read) {
        SetStatus("Mirvane - Ready");
        return;
    }
    DeleteRow(row);
}

void CAppletViewerDlg::DeleteRow(int row)
{
    AppletFileRecord& file = appletTable.files[row];
    char windowsDirectory[MAX_PATH];
    if (!GetWindowsFolder(windowsDirectory)) {
        // Without the folder the scan searched there is no file to rename.
        SetStatus("Mirvane - Ready");
        return;
    }
    CString path = CString(windowsDirectory) + SYSTEM_FOLDER + file.fileName;
    CString newName = path.Left(path.GetLength() - 4);
    if (file.module) m_hosts.Free(file.module);
    file.module = 0;
    // Rename, never remove: a failure leaves the file, and it is back after
    // the rescan. A rename that went through is remembered for Enable.
    if (std::rename(path, newName) == 0) RememberDisabledModule(newName, file);
    if (m_hWnd) SetTimer(SCAN_TIMER_ID, SCAN_DELAY_MS, nullptr);
}

void CAppletViewerDlg::DescribeSelectedApplet()
{
    int row = 0;
    int slot = 0;
    if (SelectedApplet(&row, &slot) != Selection::Read) return;
    const AppletRecord& applet = appletTable.files[row].applets[slot];
    bool hasInfo = applet.info[0] != '\0';
    if (CWnd* list = GetDlgItem(IDC_APPLET_LIST)) {
        m_tooltip.DelTool(list, 0);
        m_tooltip.AddTool(list, hasInfo ? applet.info : "No Info Available", nullptr, 0);
    }
    SetStatus(hasInfo ? applet.info : "Mirvane - No Info Available");
    // An icon handle of the host's means nothing here: the icon is made from
    // the pixels it sent, and the one made before goes once the window no
    // longer shows it.
    HICON icon = MakeAppletIcon(applet);
    if (!icon) return;
    SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(icon));
    if (m_describedIcon) ::DestroyIcon(m_describedIcon);
    m_describedIcon = icon;
}

void CAppletViewerDlg::ReleaseApplets()
{
    m_hosts.ExitAll();
}

void CAppletViewerDlg::OnModuleFailed(int row, const std::string& fileName, FailureKind kind, DWORD code,
                                      FailureMoment moment)
{
    RecordAppletFault(fileName.c_str(), kind, code, moment);
    if (row < 0) {
        // A module of an earlier scan, kept for a window of its own: its
        // file's row of this one.
        for (int candidate = 0; candidate < appletTable.fileCount && row < 0; ++candidate) {
            if (SameFileName(appletTable.files[candidate].fileName, fileName.c_str())) row = candidate;
        }
    }
    if (row < 0 || row >= appletTable.fileCount || !m_hWnd) return;
    AppletFileRecord& file = appletTable.files[row];
    bool waited = file.state == RowState::Waiting;
    ListFailedRow(row);
    RecoverWindow();
    if (waited && --m_rowsWaiting <= 0) FinishScan();
}

void CAppletViewerDlg::OnNotAnswering(const std::string& fileName, bool show)
{
    if (show) {
        m_notAnswering.Show(this, fileName, &CAppletViewerDlg::OnNotAnsweringAnswer);
    } else {
        m_notAnswering.Hide();
    }
}

void CAppletViewerDlg::OnNotAnsweringAnswer(bool endIt)
{
    auto* dialog = dynamic_cast<CAppletViewerDlg*>(AfxGetMainWnd());
    if (!dialog) return;
    if (endIt) {
        dialog->m_hosts.EndNotAnswering();
    } else {
        dialog->m_hosts.WaitForNotAnswering();
    }
}
