// The intruding module: puts procedures of its own where the program's
// windows run them, where its file name says. A copy named "in-<what>.cpl"
// (anything after a further '-' only tells copies apart), on CPL_DBLCLK:
//
//   tooltip   subclasses the program's tooltip window (the thread's window
//             of class "tooltips_class32") with a procedure that faults on
//             WM_APP + 7 and passes every other message on.
//   class     puts a procedure of its own in the dialog class (#32770) of
//             the window it was given: dialogs made afterwards, the
//             program's own included, start in it. It faults on WM_APP + 7
//             and passes every other message on.
//   deep      subclasses the window it was given, and once more in each
//             WM_APP + 8 that reaches its outermost procedure, up to eighty
//             procedures; the outermost faults on WM_APP + 7. Every
//             procedure passes every message on.
//   meddle    sets the thread's locale to 0x0407 (German) and its error mode
//             to SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX,
//             impersonates itself, and then sends WM_APP + 7 to a window of
//             its own, which faults there ("MEDDLE_FAULT"); the call returns.
//   overflow  as deep, but its procedure ends in a stack overflow on
//             WM_APP + 7 (logged as "OVERFLOW_FAULT").
//
// Every fault logs "<WHAT>_FAULT" first. One applet, inquired dynamically:
// its name is the file name without ".cpl", lData 5000.
#include <array>
#include <cstring>
#include <utility>

#include <windows.h>
#include <cpl.h>

#include "FixtureModule.h"

namespace {

constexpr UINT kFault = WM_APP + 7;
constexpr UINT kPass = WM_APP + 8;
constexpr int kDepth = 80;

char g_base[MAX_PATH];
char g_what[16];
WNDPROC g_tooltipProc;
WNDPROC g_classProc;
WNDPROC g_deepProcs[kDepth];
int g_deepInstalled;

void ReadName()
{
    FixtureFileBase(g_base);
    FixtureNamePart(g_base, 1, g_what, sizeof g_what);
}

bool Is(const char* what)
{
    return std::strcmp(g_what, what) == 0;
}

void Fault()
{
    *static_cast<volatile int*>(nullptr) = 1;
}

LRESULT CALLBACK TooltipProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kFault) {
        LogFixtureEvent("TOOLTIP_FAULT", nullptr, 0, 0);
        Fault();
    }
    return CallWindowProcA(g_tooltipProc, window, message, wParam, lParam);
}

LRESULT CALLBACK ClassProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kFault) {
        LogFixtureEvent("CLASS_FAULT", nullptr, 0, 0);
        Fault();
    }
    return CallWindowProcA(g_classProc, window, message, wParam, lParam);
}

void SubclassDeeper(HWND window);

volatile bool g_bottomless = true;

__attribute__((noinline)) int Recurse(int depth)
{
    volatile char frame[4096];
    frame[0] = static_cast<char>(depth);
    if (!g_bottomless) return frame[0];
    return Recurse(depth + 1) + frame[0];
}

template <int N>
LRESULT CALLBACK DeepProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool outermost = N == g_deepInstalled - 1;
    if (message == kFault && outermost && Is("overflow")) {
        LogFixtureEvent("OVERFLOW_FAULT", nullptr, 0, 0);
        return Recurse(0);
    }
    if (message == kFault && outermost) {
        LogFixtureEvent("DEEP_FAULT", nullptr, 0, 0);
        Fault();
    }
    LRESULT result = CallWindowProcA(g_deepProcs[N], window, message, wParam, lParam);
    if (message == kPass && outermost) SubclassDeeper(window);
    return result;
}

template <int... N>
constexpr std::array<WNDPROC, sizeof...(N)> DeepProcTable(std::integer_sequence<int, N...>)
{
    return {&DeepProc<N>...};
}

const std::array<WNDPROC, kDepth> kDeepProcs = DeepProcTable(std::make_integer_sequence<int, kDepth>());

void SubclassDeeper(HWND window)
{
    if (g_deepInstalled >= kDepth) return;
    int n = g_deepInstalled++;
    g_deepProcs[n] =
        reinterpret_cast<WNDPROC>(SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(kDeepProcs[n])));
}

LRESULT CALLBACK MeddlerProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kFault) {
        LogFixtureEvent("MEDDLE_FAULT", nullptr, 0, 0);
        Fault();
    }
    return DefWindowProcA(window, message, wParam, lParam);
}

void MeddleThenFaultInAWindow()
{
    SetThreadLocale(0x0407);
    SetThreadErrorMode(SEM_FAILCRITICALERRORS | SEM_NOOPENFILEERRORBOX, nullptr);
    ImpersonateSelf(SecurityImpersonation);
    WNDCLASSA windowClass{};
    windowClass.lpfnWndProc = MeddlerProc;
    windowClass.hInstance = FixtureInstance();
    windowClass.lpszClassName = "FixtureMeddlerWindow";
    RegisterClassA(&windowClass);
    HWND window = CreateWindowExA(0, "FixtureMeddlerWindow", "Fixture Meddler Window", WS_POPUP, 0, 0, 10, 10, nullptr,
                                  nullptr, FixtureInstance(), nullptr);
    SendMessageA(window, kFault, 0, 0);
}

BOOL CALLBACK FindTooltip(HWND window, LPARAM found)
{
    char name[64];
    if (GetClassNameA(window, name, sizeof name) && lstrcmpiA(name, "tooltips_class32") == 0) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

void Intrude(HWND window)
{
    if (Is("meddle")) {
        MeddleThenFaultInAWindow();
    } else if (Is("tooltip")) {
        HWND tooltip = nullptr;
        EnumThreadWindows(GetCurrentThreadId(), &FindTooltip, reinterpret_cast<LPARAM>(&tooltip));
        if (!tooltip) return;
        g_tooltipProc = reinterpret_cast<WNDPROC>(
            SetWindowLongPtrA(tooltip, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&TooltipProc)));
        LogFixtureEvent("TOOLTIP_SUBCLASSED", nullptr, 0, 0);
    } else if (Is("class") && window && !g_classProc) {
        g_classProc =
            reinterpret_cast<WNDPROC>(SetClassLongPtrA(window, GCLP_WNDPROC, reinterpret_cast<LONG_PTR>(&ClassProc)));
        LogFixtureEvent("CLASS_SET", nullptr, 0, 0);
    } else if ((Is("deep") || Is("overflow")) && window && !g_deepInstalled) {
        SubclassDeeper(window);
    }
}

}  // namespace

// Called by DllMain when the module is loaded.
void FixtureAttached()
{
    ReadName();
}

extern "C" __declspec(dllexport) LONG CALLBACK CPlApplet(HWND window, UINT message, LPARAM param1, LPARAM param2)
{
    switch (message) {
        case CPL_INIT:
            LogFixtureEvent("CPL_INIT", window, param1, param2);
            return 1;
        case CPL_GETCOUNT:
            LogFixtureEvent("CPL_GETCOUNT", window, param1, param2);
            return 1;
        case CPL_INQUIRE: {
            LogFixtureRecordEvent("CPL_INQUIRE", window, param1, reinterpret_cast<const void*>(param2));
            if (!param2 || param1 != 0) return 0;
            CPLINFO& info = *reinterpret_cast<CPLINFO*>(param2);
            info.idIcon = 0;
            info.idName = CPL_DYNAMIC_RES;
            info.idInfo = CPL_DYNAMIC_RES;
            info.lData = 5000;
            return 0;
        }
        case CPL_NEWINQUIRE: {
            LogFixtureRecordEvent("CPL_NEWINQUIRE", window, param1, reinterpret_cast<const void*>(param2));
            if (!param2 || param1 != 0) return 0;
            NEWCPLINFOA& record = *reinterpret_cast<NEWCPLINFOA*>(param2);
            record.dwSize = sizeof record;
            record.lData = 5000;
            record.hIcon = nullptr;
            lstrcpynA(record.szName, g_base, sizeof record.szName);
            lstrcpyA(record.szInfo, "Intrusions of ");
            lstrcpynA(record.szInfo + lstrlenA(record.szInfo), g_base, 40);
            return 0;
        }
        case CPL_DBLCLK:
            LogFixtureEvent("CPL_DBLCLK", window, param1, param2);
            Intrude(window);
            return 0;
        case CPL_EXIT:
            LogFixtureEvent("CPL_EXIT", window, param1, param2);
            return 0;
        default:
            return 0;
    }
}
