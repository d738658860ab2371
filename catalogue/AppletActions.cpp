// What is done to the selected applet (open, delete, describe) and to all of
// them at the end (release).
#include <cstdio>
#include <cstring>

#include "catalogue/AppletInterface.h"
#include "catalogue/AppletTable.h"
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
        HWND owner = m_hWnd;
        FindAppletByName(text, [&](AppletMatch match) {
            const AppletFileRecord& file = appletTable.files[match.row];
            CallApplet(file.pfnApplet, owner, CPL_DBLCLK, match.slot, file.lData);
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
    // Freeing the module waits while an applet is being called.
    if (m_appletCallDepth > 0) {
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

    if (file.hModule) ::FreeLibrary(file.hModule);
    file.hModule = nullptr;
    file.pfnApplet = nullptr;

    // Rename, never remove: a failure leaves the file, and it is back after
    // the rescan.
    std::rename(path, newName);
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
    // Closed while an applet is being called: the modules go once it returns.
    if (m_appletCallDepth > 0) {
        m_releasePending = true;
        return;
    }
    ReleaseLoadedModules(true);
}

void CAppletViewerDlg::ReleaseLoadedModules(bool sendExit)
{
    AppletCallScope calls(*this);
    for (int row = 0; row < appletTable.fileCount; ++row) {
        AppletFileRecord& file = appletTable.files[row];
        if (sendExit && file.pfnApplet) {
            // By now the window is gone; the applet is told so with a null owner.
            CallApplet(file.pfnApplet, nullptr, CPL_EXIT, 0, 0);
        }
        file.pfnApplet = nullptr;
        if (file.hModule) ::FreeLibrary(file.hModule);
        file.hModule = nullptr;
    }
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
