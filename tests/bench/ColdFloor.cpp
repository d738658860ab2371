// ColdFloor RESULT_FILE [--by-part]: the floor's loop once, in a fresh process
// that ScanBench starts as it starts the program, so that it pays what the
// program's first scan pays: the process's start and the first load of every
// module, string and icon. Writes to RESULT_FILE the performance counter's
// seconds when the loop began and when its last row was repainted, the
// entries listed and the process's private bytes with every module loaded
// (the in-process figure of memory); with --by-part also where the loop's time went (the laps
// cost a little, so such a run is not a timed one).
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "FloorLoop.h"
#include "Framework.h"
#include "resource.h"

namespace {

class CColdFloorApp : public CWinApp {
public:
    CColdFloorApp() : CWinApp("ColdFloor") {}
    BOOL InitInstance() override;
};

CColdFloorApp theApp;

void WriteResult(const char* path, double began, double repainted, LRESULT entries, SIZE_T privateBytes,
                 const bench::Anatomy* parts)
{
    FILE* file = std::fopen(path, "w");
    if (!file) return;
    std::fprintf(file, "began %.9f\nrepainted %.9f\nentries %ld\nprivate %lu\n", began, repainted,
                 static_cast<long>(entries), static_cast<unsigned long>(privateBytes));
    if (parts) {
        std::fprintf(file, "find %.9f\nload %.9f\ncalls %.9f\nstrings %.9f\nicons %.9f\n", parts->find, parts->load,
                     parts->calls, parts->strings, parts->icons);
        std::fprintf(file, "entries-time %.9f\nredraw %.9f\nrepaint %.9f\nunload %.9f\n", parts->entries, parts->redraw,
                     parts->repaint, parts->unload);
    }
    std::fclose(file);
}

BOOL CColdFloorApp::InitInstance()
{
    if (__argc < 2) return FALSE;
    const char* resultPath = __argv[1];
    const bool byPart = __argc > 2 && std::strcmp(__argv[2], "--by-part") == 0;

    // The program's own template, visible, its list filling it as the
    // program's does, and painted once, as the program's is before its scan.
    CDialog window(IDD_MAIN_DIALOG);
    m_pMainWnd = &window;
    if (!window.Create(IDD_MAIN_DIALOG)) return FALSE;
    window.SetWindowText("ColdFloor");
    HWND list = ::GetDlgItem(window.m_hWnd, IDC_APPLET_LIST);
    RECT client;
    window.GetClientRect(&client);
    ::MoveWindow(list, 0, 0, client.right, client.bottom, TRUE);
    window.UpdateWindow();

    bench::Anatomy parts;
    const double began = bench::Now();
    SIZE_T privateBytes = 0;
    const double repainted = bench::RunFloor(window.m_hWnd, list, true, byPart ? &parts : nullptr, &privateBytes);
    const LRESULT entries = ::SendMessageA(list, LB_GETCOUNT, 0, 0);
    window.DestroyWindow();
    m_pMainWnd = nullptr;
    WriteResult(resultPath, began, repainted, entries, privateBytes, byPart ? &parts : nullptr);
    return FALSE;
}

}  // namespace
