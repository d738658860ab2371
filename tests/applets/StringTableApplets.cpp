// The string-table fixture modules: every applet names its strings and icon
// by resource id in CPL_INQUIRE. Which module this source builds is chosen by
// one FIXTURE_KIND_* definition; AppletLog.h lists what each one answers.
#include "FixtureApplet.h"
#include "FixtureIds.h"
#include "FixtureModule.h"

namespace {

struct StringApplet {
    int idIcon;
    int idName;
    int idInfo;
    LONG_PTR lData;
};

constexpr int kMissing = IDS_FIXTURE_MISSING;

#if defined(FIXTURE_KIND_STRINGS3)
constexpr StringApplet kApplets[] = {
    {IDI_FIXTURE_RED, IDS_ALPHA_NAME, IDS_ALPHA_INFO, 1000},
    {IDI_FIXTURE_GREEN, IDS_BETA_NAME, IDS_BETA_INFO, 1001},
    {IDI_FIXTURE_BLUE, IDS_GAMMA_NAME, IDS_GAMMA_INFO, 1002},
};
#elif defined(FIXTURE_KIND_NOINFO)
constexpr StringApplet kApplets[] = {
    {IDI_FIXTURE_RED, IDS_NO_INFO_NAME, kMissing, 1100},
};
#elif defined(FIXTURE_KIND_NONAME)
constexpr StringApplet kApplets[] = {
    {IDI_FIXTURE_GREEN, kMissing, IDS_NO_NAME_INFO, 1200},
    {IDI_FIXTURE_BLUE, kMissing, kMissing, 1201},
};
#elif defined(FIXTURE_KIND_NOICON)
constexpr StringApplet kApplets[] = {
    {kMissing, IDS_NO_ICON_NAME, IDS_NO_ICON_INFO, 1300},
};
#elif defined(FIXTURE_KIND_INITFAIL)
// Reports failure and still answers every later message.
#define FIXTURE_INIT_FAILS
constexpr StringApplet kApplets[] = {
    {IDI_FIXTURE_RED, IDS_INIT_FAILED_0_NAME, IDS_INIT_FAILED_0_INFO, 1400},
    {IDI_FIXTURE_GREEN, IDS_INIT_FAILED_1_NAME, IDS_INIT_FAILED_1_INFO, 1401},
};
#elif defined(FIXTURE_KIND_COUNT0)
// Inquiring it anyway would list this applet: the count says there is none.
#define FIXTURE_COUNTS_NONE
constexpr StringApplet kApplets[] = {
    {IDI_FIXTURE_RED, IDS_NEVER_LISTED_NAME, IDS_NEVER_LISTED_INFO, 1500},
};
#elif defined(FIXTURE_KIND_DUPWITHIN)
constexpr StringApplet kApplets[] = {
    {IDI_FIXTURE_RED, IDS_DUP_0_NAME, IDS_DUP_INFO, 1600},
    {IDI_FIXTURE_GREEN, IDS_TWIN_NAME, IDS_TWIN_1_INFO, 1601},
    {IDI_FIXTURE_RED, IDS_DUP_2_NAME, IDS_DUP_INFO, 1602},
    {IDI_FIXTURE_RED, IDS_DUP_3_NAME, IDS_DUP_INFO, 1603},
    {IDI_FIXTURE_BLUE, IDS_TWIN_NAME, IDS_TWIN_4_INFO, 1604},
};
#elif defined(FIXTURE_KIND_DUPACROSS)
constexpr StringApplet kApplets[] = {
    {IDI_FIXTURE_BLUE, IDS_ALPHA_NAME, IDS_ACROSS_ALPHA_INFO, 1700},
    {IDI_FIXTURE_GREEN, IDS_ACROSS_NAME, IDS_ACROSS_INFO, 1701},
};
#elif defined(FIXTURE_KIND_LDATA)
// The last value, which the module's row keeps, does not fit 32 bits on
// 64-bit Windows and is negative on 32-bit Windows.
#ifdef _WIN64
constexpr LONG_PTR kLastData = 0x10000070A;
#else
constexpr LONG_PTR kLastData = -1802;
#endif
constexpr StringApplet kApplets[] = {
    {IDI_FIXTURE_RED, IDS_LDATA_0_NAME, IDS_LDATA_INFO, 1800},
    {IDI_FIXTURE_GREEN, IDS_LDATA_1_NAME, IDS_LDATA_INFO, 1801},
    {IDI_FIXTURE_BLUE, IDS_LDATA_2_NAME, IDS_LDATA_INFO, kLastData},
};
#elif defined(FIXTURE_KIND_MANY60)
#define FIXTURE_COMPUTED_APPLETS
constexpr LONG_PTR kComputedDataBase = 1900;
#elif defined(FIXTURE_KIND_COUNTMAX)
// Counts 0xFFFFFFFF applets, of which only the first 60 answer.
#define FIXTURE_COMPUTED_APPLETS
#define FIXTURE_COUNT_RESULT LONG(0xFFFFFFFFu)
constexpr LONG_PTR kComputedDataBase = 2300;
#elif defined(FIXTURE_KIND_BADIDS)
// Ids that are negative or do not fit the 16 bits of a resource id; the
// second icon id is green's in its low 16 bits.
constexpr int kLowest = int(0x80000000u);
constexpr StringApplet kApplets[] = {
    {-1, -5, 0x7FFFFFFF, 2400},
    {0x10002, 0x7FFFFFFF, -100, 2401},
    {kLowest, kLowest, kLowest, 2402},
    {IDI_FIXTURE_RED, 0x1000A, 0x10000 + IDS_ALPHA_INFO, 2403},
};
#elif defined(FIXTURE_KIND_LONGSTR)
constexpr StringApplet kApplets[] = {
    {IDI_FIXTURE_RED, IDS_LONG_TEXT_1023, IDS_LONG_TEXT_1023, 2500},
    {IDI_FIXTURE_GREEN, IDS_INFO_510_NAME, IDS_LONG_TEXT_510, 2501},
    {IDI_FIXTURE_BLUE, IDS_INFO_511_NAME, IDS_LONG_TEXT_511, 2502},
};
#elif defined(FIXTURE_KIND_MEDDLER)
#define FIXTURE_MEDDLES
constexpr StringApplet kApplets[] = {
    {IDI_FIXTURE_BLUE, IDS_MEDDLER_NAME, IDS_MEDDLER_INFO, 2600},
};
#elif defined(FIXTURE_KIND_SLOW)
#define FIXTURE_COUNTS_SLOWLY
constexpr StringApplet kApplets[] = {
    {IDI_FIXTURE_RED, IDS_SLOW_NAME, IDS_SLOW_INFO, 2700},
};
#elif defined(FIXTURE_KIND_LONGNAME)
constexpr StringApplet kApplets[] = {
    {IDI_FIXTURE_RED, IDS_LONG_40_NAME, IDS_LONG_INFO, 2000},
    {IDI_FIXTURE_GREEN, IDS_LONG_31_NAME, IDS_LONG_INFO, 2001},
    {IDI_FIXTURE_BLUE, IDS_LONG_32_NAME, IDS_LONG_INFO, 2002},
};
#elif defined(FIXTURE_KIND_SINGLE)
constexpr StringApplet kApplets[] = {
    {IDI_FIXTURE_RED, IDS_SINGLE_NAME, IDS_SINGLE_INFO, 2100},
};
#elif defined(FIXTURE_KIND_MODAL)
#define FIXTURE_OPENS_WINDOW
constexpr StringApplet kApplets[] = {
    {IDI_FIXTURE_GREEN, IDS_MODAL_NAME, IDS_MODAL_INFO, 2200},
};
#else
#error "a string-table fixture module needs one FIXTURE_KIND_* definition"
#endif

#ifdef FIXTURE_COMPUTED_APPLETS
constexpr LONG kAppletCount = FIXTURE_MANY_COUNT;

bool AppletAt(LPARAM number, StringApplet& applet)
{
    if (number < 0 || number >= kAppletCount)
        return false;
    const int n = int(number);
    applet = {IDI_FIXTURE_RED, IDS_MANY_NAME + n, IDS_MANY_INFO + n, kComputedDataBase + n};
    return true;
}
#else
constexpr LONG kAppletCount = LONG(sizeof kApplets / sizeof kApplets[0]);

bool AppletAt(LPARAM number, StringApplet& applet)
{
    if (number < 0 || number >= kAppletCount)
        return false;
    applet = kApplets[number];
    return true;
}
#endif

#ifdef FIXTURE_OPENS_WINDOW
// The window lives for the milliseconds it was given and then ends itself.
INT_PTR CALLBACK ModalWindowProc(HWND dialog, UINT message, WPARAM, LPARAM lParam)
{
    switch (message) {
    case WM_INITDIALOG:
        SetTimer(dialog, 1, UINT(lParam), nullptr);
        return TRUE;
    case WM_TIMER:
        KillTimer(dialog, 1);
        EndDialog(dialog, IDOK);
        return TRUE;
    case WM_CLOSE:
        EndDialog(dialog, IDCANCEL);
        return TRUE;
    default:
        return FALSE;
    }
}
#endif

}  // namespace

LONG FixtureInit()
{
#ifdef FIXTURE_INIT_FAILS
    return 0;
#else
    return 1;
#endif
}

LONG FixtureCount()
{
#if defined(FIXTURE_COUNTS_NONE)
    return 0;
#elif defined(FIXTURE_COUNT_RESULT)
    return FIXTURE_COUNT_RESULT;
#elif defined(FIXTURE_COUNTS_SLOWLY)
    Sleep(FixtureMilliseconds("MIRVANE_APPLET_SLOW_MS"));
    return kAppletCount;
#else
    return kAppletCount;
#endif
}

void FixtureInquire(LPARAM number, CPLINFO& info)
{
    StringApplet applet;
    if (!AppletAt(number, applet))
        return;
    info.idIcon = applet.idIcon;
    info.idName = applet.idName;
    info.idInfo = applet.idInfo;
    info.lData = applet.lData;
}

// String-table applets have no dynamic record; a caller that asks anyway
// finds the record as it left it.
void FixtureNewInquire(LPARAM, void*) {}

#ifdef FIXTURE_OPENS_WINDOW
// The modal loop of the window dispatches the caller's messages too, as an
// applet's own window does; the end of the call is logged so that tests can
// tell what happened inside it.
void FixtureOpen(HWND window, LPARAM number, LPARAM data)
{
    const UINT milliseconds = FixtureMilliseconds("MIRVANE_APPLET_DBLCLK_MS");
    if (milliseconds != 0)
        DialogBoxParamA(FixtureInstance(), MAKEINTRESOURCEA(IDD_FIXTURE_MODAL), window, ModalWindowProc,
                        LPARAM(milliseconds));
    LogFixtureEvent("CPL_DBLCLK_END", window, number, data);
}
#elif defined(FIXTURE_MEDDLES)
// Treats the window it was given as its own, as some applets do.
void FixtureOpen(HWND window, LPARAM, LPARAM)
{
    if (!window)
        return;
    SetWindowTextA(window, "Fixture Meddler Was Here");
    PostMessageA(window, WM_CLOSE, 0, 0);
}
#else
void FixtureOpen(HWND, LPARAM, LPARAM) {}
#endif
