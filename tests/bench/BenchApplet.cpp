// The benchmark's applet module: BENCH_APPLET_COUNT string-table applets, each
// naming a name, a description and an icon of its own by resource id, as a
// module of the system's own kind does. The ids and the count come from the
// build, which generates the resource script with the same numbers.
#include <windows.h>
#include <cpl.h>

// dllexport limits the exports to this one; on i686 the build strips the
// stdcall decoration (--kill-at), so the name is the plain "CPlApplet".
extern "C" __declspec(dllexport) LONG CALLBACK CPlApplet(HWND, UINT message, LPARAM param1, LPARAM param2)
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
        default:
            return 0;
    }
}

BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID)
{
    if (reason == DLL_PROCESS_ATTACH) DisableThreadLibraryCalls(instance);
    return TRUE;
}
