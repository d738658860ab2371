// The scan: rebuilds the table and the list from the modules in system32.
#include <cstring>

#include "catalogue/AppletInterface.h"
#include "catalogue/AppletTable.h"
#include "catalogue/LibrarySearch.h"
#include "containment/AppletCode.h"
#include "containment/AppletContexts.h"
#include "containment/AppletFaults.h"
#include "containment/AppletQuarantine.h"
#include "ui/AppletViewerDlg.h"

namespace {

// The file name without its last four characters, cut to fit a slot's name.
void FallbackName(const char* fileName, char* target, size_t targetSize)
{
    CString name = CString(fileName).Left(static_cast<int>(std::strlen(fileName)) - 4);
    CopyText(target, targetSize, name);
}

}  // namespace

void CAppletViewerDlg::ScanApplets(UINT_PTR timerId)
{
    KillTimer(timerId);
    // A scan frees every module that is not in use: while applet code runs
    // it waits until that code has returned.
    if (IsAppletWorkInProgress()) {
        m_scanPending = true;
        Default();
        return;
    }
    AppletCallScope calls(*this);
    m_scanning = true;
    // One open key for the marks of every module of the scan.
    AppletMarkSession marks;
    // A window that a module left behind may fault at any later message.
    SetIdleWindowFaultHandler(&CAppletViewerDlg::ContainIdleWindowFault);
    AddAppletCodeLeftHandler(&CAppletViewerDlg::OnAppletCodeLeft);

    BeginWaitCursor();
    m_list.SendMessage(LB_RESETCONTENT, 0, 0);
    SetStatus("Mirvane - Initializing...");

    ReleaseLoadedModules(false);
    ClearAppletTable();
    appletTable.fileCount = 0;
    SetStatus("Mirvane - Finding Files...");

    char windowsDirectory[MAX_PATH];
    if (GetWindowsFolder(windowsDirectory)) {
        CString pattern = CString(windowsDirectory) + SYSTEM_FOLDER + "*.cpl";
        WIN32_FIND_DATAA found;
        HANDLE search = ::FindFirstFileA(pattern, &found);
        if (search != INVALID_HANDLE_VALUE) {
            // Files past the table's last row are left out.
            do {
                AppletFileRecord& file = appletTable.files[appletTable.fileCount];
                CopyText(file.fileName, sizeof file.fileName, found.cFileName);
                ++appletTable.fileCount;
            } while (appletTable.fileCount < MAX_APPLET_FILES && ::FindNextFileA(search, &found));
            ::FindClose(search);
        }
        ForgetMissingQuarantines(CString(windowsDirectory) + SYSTEM_FOLDER);
    }

    SetStatus("Mirvane - Loading files...");
    for (int row = 0; row < appletTable.fileCount; ++row) {
        LoadModuleRow(row, windowsDirectory);
        m_list.UpdateWindow();
    }

    EndWaitCursor();
    m_scanning = false;
    SetStatus("Mirvane - Ready");
    Default();
}

void CAppletViewerDlg::LoadModuleRow(int row, const char* windowsDirectory)
{
    AppletFileRecord& file = appletTable.files[row];
    int firstEntry = static_cast<int>(m_list.SendMessage(LB_GETCOUNT, 0, 0));
    // A module that faulted earlier in the run is neither loaded nor called again.
    if (FindAppletFault(file.fileName)) {
        ListFaultedRow(row, firstEntry);
        return;
    }
    if (IsQuarantined(file.fileName)) {
        ListFaultedRow(row, firstEntry);
        file.quarantined = true;
        DescribeQuarantine(file.fileName, file.applets[0].info, sizeof file.applets[0].info);
        return;
    }
    // Loading runs the module's code: from here until its last answer the
    // next run can tell whether this one came back from it.
    AskingMark asking(file.fileName);
    CString path = CString(windowsDirectory) + SYSTEM_FOLDER + file.fileName;
    BeginAppletLoad();
    file.hModule = LoadAppletLibrary(path);
    DWORD loadFault = EndAppletLoad(file.hModule);
    if (!file.hModule) return;
    OpenAppletContext(file.hModule);
    // A window that its DllMain made faulted while it loaded.
    if (loadFault) {
        MarkRowFaulted(row, loadFault, false);
        ListFaultedRow(row, firstEntry);
        return;
    }
    file.pfnApplet =
        reinterpret_cast<APPLET_PROC>(reinterpret_cast<void*>(::GetProcAddress(file.hModule, "CPlApplet")));
    if (!file.pfnApplet) return;

    LONG count = 0;
    if (!AskApplet(row, CPL_INIT, 0, 0, &count) || !AskApplet(row, CPL_GETCOUNT, 0, 0, &count)) {
        ListFaultedRow(row, firstEntry);
        return;
    }
    // Applets past a row's last slot are left out.
    UINT answer = static_cast<UINT>(count);
    file.appletCount = answer > MAX_APPLETS_PER_FILE ? MAX_APPLETS_PER_FILE : answer;
    if (file.appletCount == 0) return;
    // A visible list box redraws itself and its scroll bar for every entry
    // added, some milliseconds each; held off for the row, it is drawn once
    // when the scan repaints it at the row's end.
    m_list.SendMessage(WM_SETREDRAW, FALSE, 0);
    bool answered = true;
    for (UINT slot = 0; slot < file.appletCount && answered; ++slot) answered = FillSlot(row, static_cast<int>(slot));
    m_list.SendMessage(WM_SETREDRAW, TRUE, 0);
    if (!answered) ListFaultedRow(row, firstEntry);
    m_list.Invalidate();
}

bool CAppletViewerDlg::FillSlot(int row, int slot)
{
    AppletFileRecord& file = appletTable.files[row];
    AppletRecord& applet = file.applets[slot];

    CPLINFO info;
    std::memset(&info, 0, sizeof info);
    LONG ignored = 0;
    if (!AskApplet(row, CPL_INQUIRE, slot, reinterpret_cast<LPARAM>(&info), &ignored)) return false;

    char name[1024];
    if (info.idName != CPL_DYNAMIC_RES) {
        file.lData = info.lData;
        if (::LoadStringA(file.hModule, static_cast<UINT>(info.idName), name, sizeof name) == 0) {
            FallbackName(file.fileName, name, sizeof name);
        }
        ListApplet(applet, name);
        if (::LoadStringA(file.hModule, static_cast<UINT>(info.idInfo), applet.info, APPLET_INFO_SIZE - 1) == 0) {
            CopyText(applet.info, sizeof applet.info, applet.name);
        }
        applet.hIcon = ::LoadIconA(file.hModule, MAKEINTRESOURCEA(LOWORD(info.idIcon)));
        return true;
    }

    DynamicAppletInfo dynamic{};
    AppletAnswer answer = InquireDynamicApplet(file.hModule, file.pfnApplet, m_hWnd, slot, &dynamic);
    if (!answer.returned) {
        MarkRowFaulted(row, answer.faultCode, false);
        return false;
    }
    file.lData = dynamic.lData;
    if (dynamic.hasName) {
        CopyText(name, sizeof name, dynamic.name);
    } else {
        FallbackName(file.fileName, name, sizeof name);
    }
    ListApplet(applet, name);
    if (dynamic.hasInfo) {
        CopyText(applet.info, sizeof applet.info, dynamic.info);
    } else {
        CopyText(applet.info, sizeof applet.info, applet.name);
    }
    applet.hIcon = dynamic.hIcon;
    return true;
}

void CAppletViewerDlg::ListApplet(AppletRecord& applet, char* name)
{
    // The entry and the slot get the same cut name, so that the lookup by
    // the entry's text finds the slot.
    CutAtCharacterBoundary(name, APPLET_NAME_SIZE - 1);
    m_list.SendMessage(LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(name));
    CopyText(applet.name, sizeof applet.name, name);
}

void CAppletViewerDlg::ListFaultedRow(int row, int firstEntry)
{
    AppletFileRecord& file = appletTable.files[row];
    const AppletFaultRecord* fault = FindAppletFault(file.fileName);
    // What the module listed before it faulted is taken back.
    int entries = static_cast<int>(m_list.SendMessage(LB_GETCOUNT, 0, 0));
    for (int entry = entries - 1; entry >= firstEntry; --entry) {
        m_list.SendMessage(LB_DELETESTRING, static_cast<WPARAM>(entry), 0);
    }
    for (AppletRecord& applet : file.applets) {
        applet.name[0] = '\0';
        applet.info[0] = '\0';
        applet.hIcon = nullptr;
    }
    file.faulted = true;
    file.appletCount = 1;
    char name[MAX_PATH];
    FallbackName(file.fileName, name, sizeof name);
    ListApplet(file.applets[0], name);
    if (fault) DescribeAppletFault(*fault, file.applets[0].info, sizeof file.applets[0].info);
}
