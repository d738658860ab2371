// ticker.cpl: one applet that, when opened, sets a timer of its own on the
// window it was given and returns, as an applet that takes that window for
// its own may do (AppletLog.h).
#include <windows.h>
#include <cpl.h>

#include "AppletLog.h"
#include "FixtureIds.h"
#include "FixtureModule.h"

extern "C" __declspec(dllexport) LONG CALLBACK CPlApplet(HWND window, UINT message, LPARAM param1, LPARAM param2)
{
    switch (message) {
    case CPL_INIT:
        LogFixtureEvent("CPL_INIT", window, param1, param2);
        return 1;
    case CPL_GETCOUNT:
        LogFixtureEvent("CPL_GETCOUNT", window, param1, param2);
        return 1;
    case CPL_INQUIRE:
        LogFixtureRecordEvent("CPL_INQUIRE", window, param1, reinterpret_cast<const void*>(param2));
        if (param1 == 0 && param2) {
            // Ids of no string and no icon (0 would ask for the dynamic
            // record): listed under its file name.
            CPLINFO* info = reinterpret_cast<CPLINFO*>(param2);
            info->idIcon = IDS_FIXTURE_MISSING;
            info->idName = IDS_FIXTURE_MISSING;
            info->idInfo = IDS_FIXTURE_MISSING;
            info->lData = 2800;
        }
        return 0;
    case CPL_DBLCLK:
        LogFixtureEvent("CPL_DBLCLK", window, param1, param2);
        if (window)
            SetTimer(window, kTickerTimerId, kTickerTimerMs, nullptr);
        return 0;
    case CPL_EXIT:
        LogFixtureEvent("CPL_EXIT", window, param1, param2);
        return 0;
    default:
        return 0;
    }
}
