// The scan: rebuilds the table and the list from the modules in system32,
// each asked in one of the hosts; a module's entries go in at its place as
// soon as its host has answered.
#include <cstring>

#include "catalogue/AppletTable.h"
#include "containment/AppletFaults.h"
#include "containment/AppletQuarantine.h"
#include "ui/AppletViewerDlg.h"

namespace {

// The file name without its last four characters, cut to fit a slot's name.
void FallbackName(const char* fileName, char* target, size_t targetSize)
{
    CString name = CString(fileName).Left(static_cast<int>(std::strlen(fileName)) - 4);
    CopyText(target, targetSize, name);
    CutAtCharacterBoundary(target, APPLET_NAME_SIZE - 1);
}

}  // namespace

void CAppletViewerDlg::ScanApplets(UINT_PTR timerId)
{
    KillTimer(timerId);
    // A scan frees every module; an applet that is open keeps its own until
    // it has returned.
    if (m_hosts.AnyOpenRunning()) {
        m_scanPending = true;
        Default();
        return;
    }
    m_scanPending = false;
    if (!m_scanning) BeginWaitCursor();
    m_scanning = true;
    m_list.SendMessage(LB_RESETCONTENT, 0, 0);
    SetStatus("Mirvane - Initializing...");

    for (int row = 0; row < appletTable.fileCount; ++row) {
        if (appletTable.files[row].module) m_hosts.Free(appletTable.files[row].module);
    }
    m_hosts.ForgetRows();
    ClearAppletTable();
    appletTable.fileCount = 0;
    m_rowsWaiting = 0;
    SetStatus("Mirvane - Finding Files...");

    char windowsDirectory[MAX_PATH];
    CString folder;
    if (GetWindowsFolder(windowsDirectory)) {
        folder = CString(windowsDirectory) + SYSTEM_FOLDER;
        WIN32_FIND_DATAA found;
        HANDLE search = ::FindFirstFileA(folder + "*.cpl", &found);
        if (search != INVALID_HANDLE_VALUE) {
            // Files past the table's last row are left out.
            do {
                AppletFileRecord& file = appletTable.files[appletTable.fileCount];
                CopyText(file.fileName, sizeof file.fileName, found.cFileName);
                ++appletTable.fileCount;
            } while (appletTable.fileCount < MAX_APPLET_FILES && ::FindNextFileA(search, &found));
            ::FindClose(search);
        }
        ReadQuarantine();
        ForgetMissingQuarantines(folder);
    }

    SetStatus("Mirvane - Loading files...");
    for (int row = 0; row < appletTable.fileCount; ++row) {
        AppletFileRecord& file = appletTable.files[row];
        // A module that failed earlier in the run is neither loaded nor asked again.
        if (FindAppletFault(file.fileName)) {
            ListFailedRow(row);
        } else if (IsQuarantined(file.fileName)) {
            ListFailedRow(row);
            file.state = RowState::Quarantined;
            DescribeQuarantine(file.fileName, file.applets[0].info, sizeof file.applets[0].info);
        } else {
            file.state = RowState::Waiting;
            file.module = m_hosts.Load(row, std::string(folder) + file.fileName, file.fileName);
            ++m_rowsWaiting;
        }
    }
    if (m_rowsWaiting == 0) FinishScan();
    Default();
}

void CAppletViewerDlg::FinishScan()
{
    if (!m_scanning) return;
    m_scanning = false;
    EndWaitCursor();
    SetStatus("Mirvane - Ready");
}

int CAppletViewerDlg::FirstEntryOf(int row) const
{
    int entries = 0;
    for (int before = 0; before < row; ++before) {
        const AppletFileRecord& file = appletTable.files[before];
        if (file.state == RowState::Listed || file.state == RowState::Failed || file.state == RowState::Quarantined) {
            entries += static_cast<int>(file.appletCount);
        }
    }
    return entries;
}

void CAppletViewerDlg::ListRow(int row)
{
    AppletFileRecord& file = appletTable.files[row];
    // A visible list box redraws itself and its scroll bar for every entry
    // added, some milliseconds each; held off for the row, it is drawn once.
    m_list.SendMessage(WM_SETREDRAW, FALSE, 0);
    int at = FirstEntryOf(row);
    for (UINT slot = 0; slot < file.appletCount; ++slot) {
        int index = static_cast<int>(m_list.SendMessage(LB_INSERTSTRING, static_cast<WPARAM>(at),
                                                        reinterpret_cast<LPARAM>(file.applets[slot].name)));
        if (index >= 0) {
            m_list.SendMessage(LB_SETITEMDATA, static_cast<WPARAM>(index), EntryData(row, static_cast<int>(slot)));
            ++at;
        }
    }
    m_list.SendMessage(WM_SETREDRAW, TRUE, 0);
    m_list.Invalidate();
    m_list.UpdateWindow();
}

// Takes the row's entries out of the list, wherever they are.
static void UnlistRow(CListBox& list, int row)
{
    int count = static_cast<int>(list.SendMessage(LB_GETCOUNT, 0, 0));
    for (int index = count - 1; index >= 0; --index) {
        LPARAM data = list.SendMessage(LB_GETITEMDATA, static_cast<WPARAM>(index), 0);
        if (data >= EntryData(row, 0) && data < EntryData(row + 1, 0)) {
            list.SendMessage(LB_DELETESTRING, static_cast<WPARAM>(index), 0);
        }
    }
}

void CAppletViewerDlg::OnModuleListed(int row, LoadOutcome outcome, std::vector<HostedApplet>& applets)
{
    if (row < 0 || row >= appletTable.fileCount) return;
    AppletFileRecord& file = appletTable.files[row];
    bool again = file.state == RowState::Listed;
    if (file.state != RowState::Waiting && !again) return;
    if (outcome == LoadOutcome::NotLoaded) file.module = 0;
    // Loaded again in a host of its own after another module's failure: the
    // entries stay as they are, with what this host's inquiry gave.
    bool same = again && applets.size() == file.appletCount;
    for (size_t slot = 0; same && slot < applets.size(); ++slot) {
        same = applets[slot].name == file.applets[slot].name;
    }
    if (again && !same) UnlistRow(m_list, row);
    file.appletCount = static_cast<UINT>(applets.size() < MAX_APPLETS_PER_FILE ? applets.size() : MAX_APPLETS_PER_FILE);
    for (UINT slot = 0; slot < file.appletCount; ++slot) {
        AppletRecord& applet = file.applets[slot];
        HostedApplet& listed = applets[slot];
        CopyText(applet.name, sizeof applet.name, listed.name.c_str());
        CopyText(applet.info, sizeof applet.info, listed.info.c_str());
        applet.lData = listed.lData;
        applet.icon = std::move(listed.icon);
        applet.iconWidth = listed.iconWidth;
        applet.iconHeight = listed.iconHeight;
    }
    file.state = outcome == LoadOutcome::Asked && file.appletCount > 0 ? RowState::Listed : RowState::NotListed;
    if (file.state == RowState::Listed && !same) ListRow(row);
    if (again) return;
    if (--m_rowsWaiting <= 0) FinishScan();
}

void CAppletViewerDlg::ListFailedRow(int row)
{
    AppletFileRecord& file = appletTable.files[row];
    const AppletFaultRecord* fault = FindAppletFault(file.fileName);
    // What the module listed before it failed is taken back.
    if (file.state == RowState::Listed || file.state == RowState::Failed) UnlistRow(m_list, row);
    for (AppletRecord& applet : file.applets) {
        applet.name[0] = '\0';
        applet.info[0] = '\0';
        applet.lData = 0;
        applet.icon.clear();
        applet.iconWidth = 0;
        applet.iconHeight = 0;
    }
    file.module = 0;
    file.state = RowState::Failed;
    file.appletCount = 1;
    FallbackName(file.fileName, file.applets[0].name, sizeof file.applets[0].name);
    if (fault) DescribeAppletFault(*fault, file.applets[0].info, sizeof file.applets[0].info);
    ListRow(row);
}
