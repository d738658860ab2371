// What is done to the selected applet (open, delete, describe) and to all of
// them at the end (release).
#include <cstdio>
#include <cstring>

#include "catalogue/AppletInterface.h"
#include "catalogue/AppletTable.h"
#include "catalogue/DisabledApplets.h"
#include "containment/AppletCode.h"
#include "containment/AppletFaults.h"
#include "containment/AppletModuleRelease.h"
#include "containment/AppletQuarantine.h"
#include "ui/AppletViewerDlg.h"

namespace {
const int SELECTED_TEXT_SIZE = 1024;
}  // namespace

CAppletViewerDlg::Selection CAppletViewerDlg::ReadSelectedText(char* buffer, int size)
{
    buffer[0] = '\0';
    int index = static_cast<int>(m_list.SendMessage(LB_GETCURSEL, 0, 0));
    if (index < 0) {
        SetStatus("Mirvane - Ready");
        return Selection::None;
    }
    // The entry's text is copied only once it is known to fit.
    int length = static_cast<int>(m_list.SendMessage(LB_GETTEXTLEN, static_cast<WPARAM>(index), 0));
    if (length < 0 || length >= size) return Selection::Unreadable;
    m_list.SendMessage(LB_GETTEXT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(buffer));
    buffer[length] = '\0';
    return Selection::Read;
}

void CAppletViewerDlg::OpenSelectedApplet()
{
    char text[SELECTED_TEXT_SIZE];
    Selection selection = ReadSelectedText(text, sizeof text);
    if (selection == Selection::None) return;
    SetStatus("Mirvane - Opening...");
    if (selection == Selection::Read) {
        AppletCallScope calls(*this);
        FindAppletByName(text, [&](AppletMatch match) {
            const AppletFileRecord& file = appletTable.files[match.row];
            // A quarantined module is tried again: the rescan loads it.
            if (file.quarantined) {
                LiftQuarantine(file.fileName);
                m_scanPending = true;
                return true;
            }
            // A faulted module's entry opens nothing.
            if (file.faulted) return true;
            LONG ignored = 0;
            if (!AskApplet(match.row, CPL_DBLCLK, match.slot, file.lData, &ignored)) {
                // Its one entry shows once the call has ended.
                m_scanPending = true;
            }
            // Closed during that call: no further applet is opened over a
            // window that is gone.
            return !m_releasePending;
        });
    }
    SetStatus("Mirvane - Ready");
}

void CAppletViewerDlg::DeleteSelectedApplet()
{
    char text[SELECTED_TEXT_SIZE];
    Selection selection = ReadSelectedText(text, sizeof text);
    if (selection == Selection::None) return;
    SetStatus("Mirvane - Deleting...");
    int row = -1;
    if (selection == Selection::Read) {
        FindAppletByName(text, [&](AppletMatch match) {
            row = match.row;
            return false;
        });
    }
    if (row < 0) {
        SetStatus("Mirvane - Ready");
        return;
    }
    // Freeing the module waits while applet code runs.
    if (IsAppletWorkInProgress()) {
        m_deletePending[row] = true;
        m_deletesPending = true;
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

    // A module whose window is still open is freed once its windows are gone.
    ReleaseAppletModule(file.hModule);
    file.hModule = nullptr;
    file.pfnApplet = nullptr;

    // Rename, never remove: a failure leaves the file, and it is back after
    // the rescan. A rename that went through is remembered for Enable.
    if (std::rename(path, newName) == 0) RememberDisabledModule(newName, file);
    // Carried out after the window is gone, there is no list left to rebuild.
    if (m_hWnd) SetTimer(SCAN_TIMER_ID, SCAN_DELAY_MS, nullptr);
}

void CAppletViewerDlg::DescribeSelectedApplet()
{
    char text[SELECTED_TEXT_SIZE];
    Selection selection = ReadSelectedText(text, sizeof text);
    if (selection == Selection::None) return;
    if (selection != Selection::Read) return;
    CWnd* list = GetDlgItem(IDC_APPLET_LIST);
    FindAppletByName(text, [&](AppletMatch match) {
        const AppletRecord& applet = appletTable.files[match.row].applets[match.slot];
        bool hasInfo = applet.info[0] != '\0';
        if (list) {
            m_tooltip.DelTool(list, 0);
            m_tooltip.AddTool(list, hasInfo ? applet.info : "No Info Available", nullptr, 0);
        }
        SetStatus(hasInfo ? applet.info : "Mirvane - No Info Available");
        if (applet.hIcon) SendMessage(WM_SETICON, ICON_SMALL, reinterpret_cast<LPARAM>(applet.hIcon));
        return true;
    });
}

void CAppletViewerDlg::ReleaseApplets()
{
    // Closed while applet code runs: the modules go once it has returned.
    if (IsAppletWorkInProgress()) {
        m_releasePending = true;
        return;
    }
    ReleaseLoadedModules(true);
}

void CAppletViewerDlg::ReleaseLoadedModules(bool sendExit)
{
    AppletCallScope calls(*this);
    AppletMarkSession marks;
    for (int row = 0; row < appletTable.fileCount; ++row) {
        AppletFileRecord& file = appletTable.files[row];
        // By now the window is gone; the applet is told so with a null owner.
        // One that faults there is kept loaded, and the next is told.
        if (sendExit && file.pfnApplet) {
            AskingMark asking(file.fileName);
            LONG ignored = 0;
            if (!AskApplet(row, CPL_EXIT, 0, 0, &ignored)) continue;
        }
        file.pfnApplet = nullptr;
        // A module with a window still open stays loaded for it (the rescan
        // loads and lists it again) and is freed once its windows are gone.
        ReleaseAppletModule(file.hModule);
        file.hModule = nullptr;
    }
}

bool CAppletViewerDlg::AskApplet(int row, UINT message, LPARAM lParam1, LPARAM lParam2, LONG* result)
{
    AppletFileRecord& file = appletTable.files[row];
    HWND owner = message == CPL_EXIT ? nullptr : m_hWnd;
    AppletAnswer answer = CallApplet(file.hModule, file.pfnApplet, owner, message, lParam1, lParam2);
    *result = answer.result;
    if (answer.returned) return true;
    MarkRowFaulted(row, answer.faultCode, message == CPL_DBLCLK);
    return false;
}

void CAppletViewerDlg::MarkRowFaulted(int row, DWORD code, bool whileOpen)
{
    AppletFileRecord& file = appletTable.files[row];
    HMODULE module = file.hModule;
    RecordAppletFault(file.fileName, module, code, whileOpen);
    // Never freed from now on, so never released through the table.
    file.hModule = nullptr;
    file.pfnApplet = nullptr;
    file.faulted = true;
    // Its windows go, unless a modal loop of its own may still run them.
    DisarmAppletWindows(module, !IsRunningAppletCode(module));
}

void CAppletViewerDlg::ContainIdleWindowFault(HMODULE module, DWORD code)
{
    auto* dialog = static_cast<CAppletViewerDlg*>(AfxGetMainWnd());
    if (!dialog || !module) return;
    for (int row = 0; row < appletTable.fileCount; ++row) {
        if (appletTable.files[row].hModule != module) continue;
        dialog->MarkRowFaulted(row, code, true);
        // The list shows its one entry after the rescan, which waits for
        // any call in progress.
        if (dialog->m_appletCallDepth > 0) {
            dialog->m_scanPending = true;
        } else if (dialog->m_hWnd) {
            dialog->SetTimer(SCAN_TIMER_ID, SCAN_DELAY_MS, nullptr);
        }
        return;
    }
}

void CAppletViewerDlg::RenameDeferredDeletes()
{
    auto* dialog = static_cast<CAppletViewerDlg*>(AfxGetMainWnd());
    char windowsDirectory[MAX_PATH];
    if (!dialog || !dialog->m_deletesPending || !GetWindowsFolder(windowsDirectory)) return;
    for (int row = 0; row < MAX_APPLET_FILES; ++row) {
        if (!dialog->m_deletePending[row]) continue;
        // Fixed buffers and the system's own calls only: the stuck thread may
        // hold the heap's or the run-time library's locks.
        char path[MAX_PATH * 2];
        ::lstrcpynA(path, windowsDirectory, MAX_PATH);
        ::lstrcatA(path, SYSTEM_FOLDER);
        int folderLength = ::lstrlenA(path);
        ::lstrcpynA(path + folderLength, appletTable.files[row].fileName, MAX_PATH);
        int length = ::lstrlenA(path);
        if (length <= folderLength + 4) continue;
        char newName[MAX_PATH * 2];
        ::lstrcpynA(newName, path, length - 4 + 1);
        if (::MoveFileA(path, newName)) RememberDisabledModule(newName, appletTable.files[row]);
    }
}

bool CAppletViewerDlg::IsAppletWorkInProgress() const
{
    return m_appletCallDepth > 0 || IsAnyAppletCodeRunning();
}

void CAppletViewerDlg::OnAppletCodeLeft()
{
    auto* dialog = dynamic_cast<CAppletViewerDlg*>(AfxGetMainWnd());
    if (dialog && dialog->m_appletCallDepth == 0) dialog->RunDeferredWork();
}

void CAppletViewerDlg::RunDeferredWork()
{
    // Deletes first, also when the program was closed meanwhile: each was
    // confirmed, and a deleted module is freed without CPL_EXIT.
    if (m_deletesPending) {
        m_deletesPending = false;
        for (int row = 0; row < MAX_APPLET_FILES; ++row) {
            if (!m_deletePending[row]) continue;
            m_deletePending[row] = false;
            DeleteRow(row);
        }
    }
    if (m_releasePending) {
        m_releasePending = false;
        m_scanPending = false;
        ReleaseLoadedModules(true);
        return;
    }
    if (m_scanPending) {
        m_scanPending = false;
        if (m_hWnd) SetTimer(SCAN_TIMER_ID, SCAN_DELAY_MS, nullptr);
    }
}
