// The benchmark's applet module: BENCH_APPLET_COUNT string-table applets, each
// naming a name, a description and an icon of its own by resource id, as a
// module of the system's own kind does. The ids and the count come from the
// build, which generates the resource script with the same numbers.
//
// Opening any of its applets shows a modal dialog owned by the window it was
// given, as most applets do, and returns once it is closed. The benchmark
// finds that dialog by its caption; the performance counter at the moment
// CPL_DBLCLK came in rides on it as two window properties, which any process
// can read, so that the benchmark can tell the caller's share of an open from
// the applet's own.
#include <windows.h>
#include <cpl.h>

namespace {

HINSTANCE moduleInstance = nullptr;
LARGE_INTEGER openedAt;

INT_PTR CALLBACK BenchDialogProc(HWND dialog, UINT message, WPARAM wParam, LPARAM)
{
    switch (message) {
        case WM_INITDIALOG:
            ::SetPropA(dialog, BENCH_OPENED_LOW, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(openedAt.LowPart)));
            ::SetPropA(dialog, BENCH_OPENED_HIGH, reinterpret_cast<HANDLE>(static_cast<UINT_PTR>(openedAt.HighPart)));
            return TRUE;
        case WM_COMMAND:
            if (LOWORD(wParam) == IDOK || LOWORD(wParam) == IDCANCEL) ::EndDialog(dialog, LOWORD(wParam));
            return TRUE;
        case WM_DESTROY:
            ::RemovePropA(dialog, BENCH_OPENED_LOW);
            ::RemovePropA(dialog, BENCH_OPENED_HIGH);
            return FALSE;
        default:
            return FALSE;
    }
}

}  // namespace

// dllexport limits the exports to this one; on i686 the build strips the
// stdcall decoration (--kill-at), so the name is the plain "CPlApplet".
extern "C" __declspec(dllexport) LONG CALLBACK CPlApplet(HWND owner, UINT message, LPARAM param1, LPARAM param2)
{
    switch (message) {
        case CPL_INIT:
            return 1;
        case CPL_GETCOUNT:
            return BENCH_APPLET_COUNT;
        case CPL_INQUIRE: {
            if (!param2 || param1 < 0 || param1 >= BENCH_APPLET_COUNT) return 0;
            CPLINFO& info = *reinterpret_cast<CPLINFO*>(param2);
            const int n = static_cast<int>(param1);
            info.idIcon = BENCH_FIRST_ICON_ID + n;
            info.idName = BENCH_FIRST_NAME_ID + n;
            info.idInfo = BENCH_FIRST_INFO_ID + n;
            info.lData = n;
            return 0;
        }
        case CPL_DBLCLK:
            ::QueryPerformanceCounter(&openedAt);
            ::DialogBoxParamA(moduleInstance, MAKEINTRESOURCEA(BENCH_DIALOG_ID), owner, &BenchDialogProc, 0);
            return 0;
        default:
            return 0;
    }
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) {
        moduleInstance = instance;
        ::DisableThreadLibraryCalls(instance);
    }
    return TRUE;
}
