// searcher.cpl: an applet that needs libraries, and says where it found them
// (SearchFixture.h).
#include <windows.h>
#include <cpl.h>

#include <cstdio>

#include "SearchFixture.h"

// The loader resolves both imports before any code here runs, so if either library is missing the
// applet fails to load and writes no report.
extern "C" __declspec(dllimport) int SearchImportMark();
extern "C" __declspec(dllimport) int SearchPathImportMark();

namespace {

void Report()
{
    char reportPath[MAX_PATH];
    DWORD length = ::GetEnvironmentVariableA(kLibraryReportVariable, reportPath, MAX_PATH);
    // When the buffer is too small the call returns the size it needs, so MAX_PATH or more means
    // no usable path.
    if (length == 0 || length >= MAX_PATH) return;
    // Binary mode keeps the CR LF as written; a further CPL_INIT appends its lines.
    FILE* report = std::fopen(reportPath, "ab");
    if (!report) return;
    for (const SearchLibrary& library : kSearchLibraries) {
        // An imported library is already loaded, and this handle adds no reference; only the
        // LoadLibraryA one is freed below.
        HMODULE module = library.imported ? ::GetModuleHandleA(library.name) : ::LoadLibraryA(library.name);
        char path[MAX_PATH] = "none";
        if (module && ::GetModuleFileNameA(module, path, MAX_PATH) == 0) lstrcpynA(path, "unnamed", MAX_PATH);
        std::fprintf(report, "%s %s\r\n", library.name, path);
        if (module && !library.imported) ::FreeLibrary(module);
    }
    std::fclose(report);
}

}  // namespace

extern "C" __declspec(dllexport) LONG CALLBACK CPlApplet(HWND, UINT message, LPARAM param1, LPARAM param2)
{
    switch (message) {
        case CPL_INIT:
            // The imports are used, so that the linker keeps them.
            Report();
            // Each mark returns 1, so 1 + 1 == 2 yields TRUE; zero would report failed
            // initialisation.
            return SearchImportMark() + SearchPathImportMark() == 2;
        case CPL_GETCOUNT:
            return 1;
        case CPL_INQUIRE:
            if (param1 == 0 && param2) {
                CPLINFO* info = reinterpret_cast<CPLINFO*>(param2);
                info->idIcon = 0;
                info->idName = 0;
                info->idInfo = 0;
                info->lData = 0;
            }
            return 0;
        default:
            return 0;
    }
}
