// A real main dialog scanning a system32 that holds exactly a case's modules,
// with the titles it shows and the calls its modules receive recorded.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "AppletLog.h"
#include "AppletLogCheck.h"
#include "SystemFolder.h"
#include "WindowTesting.h"
#include "catalogue/AppletTable.h"
#include "ui/AppletViewerDlg.h"

// Every title the dialog is given, in order, from a hook on this thread.
class TitleRecorder {
public:
    explicit TitleRecorder(HWND window);
    ~TitleRecorder();
    std::vector<std::string> titles;

private:
    static LRESULT CALLBACK Hook(int code, WPARAM wParam, LPARAM lParam);
    HWND m_window;
    HHOOK m_hook;
};

class CatalogueCase : public ::testing::Test {
protected:
    void TearDown() override;

    // Creates the main dialog; its timer then runs the first scan.
    void StartDialog();
    // Starts the dialog and waits for its first scan to end.
    void StartAndScan();
    // Waits until a scan that is running or due has ended at "Mirvane - Ready".
    void WaitForScan(DWORD limitMs = 20000);
    // Opens the selected entry as a double click does and waits until the
    // applet's host has answered ("Mirvane - Opening..." gave way to Ready).
    void OpenAndWait();

    std::vector<std::string> Entries() const;
    void Select(const std::string& entry);
    // The module's calls in the log, as "CPL_INIT hwnd 0 0" and the like.
    std::vector<std::string> Calls(const std::string& module) const;
    // The log as it is now, for calls that must not have happened.
    AppletLogCheck CheckLog() const { return AppletLogCheck(log.Read()); }
    std::string TooltipText() const;

    testing_support::SystemFolder folder;
    ScopedAppletLog log;
    CAppletViewerDlg dialog;
    std::unique_ptr<TitleRecorder> recorder;
};

// The calls that a scan makes to a string-table module of count applets.
std::vector<std::string> ScanCalls(int count, bool dynamic = false);
