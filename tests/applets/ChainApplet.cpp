// The chaining module: grows a chain of procedures of its own in front of the
// window it is given, one more in each message that passes the outermost, in
// the ways that a guard which tells its layers apart must still follow. A
// copy named "ch-<what>-<n>-<m>.cpl" (parts after <what> are numbers; any
// after them only tell copies apart), on CPL_DBLCLK, puts its first procedure
// in front of that window and then, in every WM_APP + 8 that reaches its
// outermost procedure, one more, up to n procedures (n is 1 when not given):
//
//   deep    every procedure is put there as ANSI and passes messages on with
//           CallWindowProcA. On WM_APP + 7 procedure number m faults (the
//           outermost when m is not given), logged as "CHAIN_FAULT" with its
//           number as the first parameter.
//   mixed   as deep, but the odd-numbered procedures are put there with
//           SetWindowLongPtrW and pass messages on with CallWindowProcW, so
//           that the window changes its character set at every layer.
//   reenter one procedure (n is ignored) that, on WM_APP + 7, sends the same
//           message to the same window from inside itself, m levels deep
//           (30 when not given), and faults at the innermost.
//   wide    as deep, but every procedure is put there with
//           SetWindowLongPtrW and passes messages on with CallWindowProcW.
//   stale   as deep; WM_APP + 10 reaching the outermost procedure takes the
//           module's procedures out by putting back the one its first
//           procedure replaced, and a later CPL_DBLCLK (opened again) then
//           sends WM_SETTEXT "Stale Probe" through what its outermost
//           procedure had replaced, a procedure that is no longer in the
//           window's chain, and logs "CHAIN_STALE" with 1 as its first
//           parameter when the window's text then reads "Stale Probe", 0
//           when it does not.
//   lower, upper
//           one procedure that logs "CHAIN_PING" on WM_APP + 9; lower faults
//           on WM_APP + 7 ("CHAIN_FAULT"), upper passes it on. Two copies
//           opened one after the other put upper's procedure over lower's.
//
// Each procedure passes every message it does not fault on to the one it
// replaced. One applet, inquired dynamically: its name is the file name
// without ".cpl", lData 6000.
#include <array>
#include <cstdlib>
#include <cstring>
#include <utility>

#include <windows.h>
#include <cpl.h>

#include "FixtureModule.h"

namespace {

constexpr UINT kFault = WM_APP + 7;
constexpr UINT kPass = WM_APP + 8;
constexpr UINT kPing = WM_APP + 9;
constexpr UINT kUnhook = WM_APP + 10;
// Past the guard's third page of layer procedures (64 layers to a page).
constexpr int kMostLayers = 260;

char g_base[MAX_PATH];
char g_what[16];
int g_layers = 1;
int g_faultAt = -1;
int g_reentries = 30;

WNDPROC g_previous[kMostLayers];
bool g_unicode[kMostLayers];
int g_installed;
int g_depth;
bool g_unhooked;

int NumberPart(int index)
{
    char part[16];
    FixtureNamePart(g_base, index, part, sizeof part);
    if (!part[0] || part[0] < '0' || part[0] > '9') return -1;
    return std::atoi(part);
}

void ReadName()
{
    FixtureFileBase(g_base);
    FixtureNamePart(g_base, 1, g_what, sizeof g_what);
    int layers = NumberPart(2);
    if (layers > 0) g_layers = layers < kMostLayers ? layers : kMostLayers;
    g_faultAt = NumberPart(3);
    if (std::strcmp(g_what, "reenter") == 0) {
        g_layers = 1;
        if (g_faultAt >= 0) g_reentries = g_faultAt;
    }
    if (g_faultAt < 0 || g_faultAt >= g_layers) g_faultAt = g_layers - 1;
}

bool Is(const char* what)
{
    return std::strcmp(g_what, what) == 0;
}

void Fault()
{
    *static_cast<volatile int*>(nullptr) = 1;
}

void Deepen(HWND window);

LRESULT PassOn(int n, HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    return g_unicode[n] ? CallWindowProcW(g_previous[n], window, message, wParam, lParam)
                        : CallWindowProcA(g_previous[n], window, message, wParam, lParam);
}

template <int N>
LRESULT CALLBACK ChainProc(HWND window, UINT message, WPARAM wParam, LPARAM lParam)
{
    const bool outermost = N == g_installed - 1;
    if (message == kPing) LogFixtureEvent("CHAIN_PING", nullptr, N, 0);
    if (message == kFault && Is("reenter")) {
        if (g_depth < g_reentries) {
            ++g_depth;
            SendMessageA(window, kFault, 0, 0);
            --g_depth;
            return 0;
        }
        LogFixtureEvent("CHAIN_FAULT", nullptr, g_depth, 0);
        Fault();
    }
    if (message == kFault && (Is("lower") || (!Is("upper") && N == g_faultAt))) {
        LogFixtureEvent("CHAIN_FAULT", nullptr, N, 0);
        Fault();
    }
    if (message == kUnhook && outermost && Is("stale")) {
        SetWindowLongPtrA(window, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(g_previous[0]));
        g_unhooked = true;
        return 0;
    }
    LRESULT result = PassOn(N, window, message, wParam, lParam);
    if (message == kPass && outermost) Deepen(window);
    return result;
}

template <int... N>
constexpr std::array<WNDPROC, sizeof...(N)> ChainProcTable(std::integer_sequence<int, N...>)
{
    return {&ChainProc<N>...};
}

const std::array<WNDPROC, kMostLayers> kChainProcs = ChainProcTable(std::make_integer_sequence<int, kMostLayers>());

void Deepen(HWND window)
{
    if (g_installed >= g_layers) return;
    int n = g_installed;
    auto proc = reinterpret_cast<LONG_PTR>(kChainProcs[static_cast<size_t>(n)]);
    g_unicode[n] = Is("wide") || (Is("mixed") && n % 2 == 1);
    g_previous[n] = reinterpret_cast<WNDPROC>(g_unicode[n] ? SetWindowLongPtrW(window, GWLP_WNDPROC, proc)
                                                           : SetWindowLongPtrA(window, GWLP_WNDPROC, proc));
    g_installed = n + 1;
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
            info.lData = 6000;
            return 0;
        }
        case CPL_NEWINQUIRE: {
            LogFixtureRecordEvent("CPL_NEWINQUIRE", window, param1, reinterpret_cast<const void*>(param2));
            if (!param2 || param1 != 0) return 0;
            NEWCPLINFOA& record = *reinterpret_cast<NEWCPLINFOA*>(param2);
            record.dwSize = sizeof record;
            record.lData = 6000;
            record.hIcon = nullptr;
            lstrcpynA(record.szName, g_base, sizeof record.szName);
            lstrcpyA(record.szInfo, "Chains of ");
            lstrcpynA(record.szInfo + lstrlenA(record.szInfo), g_base, 40);
            return 0;
        }
        case CPL_DBLCLK:
            LogFixtureEvent("CPL_DBLCLK", window, param1, param2);
            if (window && !g_installed) Deepen(window);
            if (window && g_unhooked) {
                CallWindowProcA(g_previous[g_installed - 1], window, WM_SETTEXT, 0,
                                reinterpret_cast<LPARAM>("Stale Probe"));
                char title[64] = "";
                GetWindowTextA(window, title, sizeof title);
                LogFixtureEvent("CHAIN_STALE", nullptr, std::strcmp(title, "Stale Probe") == 0 ? 1 : 0, 0);
            }
            return 0;
        case CPL_EXIT:
            LogFixtureEvent("CPL_EXIT", window, param1, param2);
            return 0;
        default:
            return 0;
    }
}
