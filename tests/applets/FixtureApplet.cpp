/*
 * Turns each control panel message into a log line and then a call to the Fixture functions, which
 * the module's own source defines. Logging comes first, so a call that crashes or blocks has
 * already left its line. Only CPL_INIT and CPL_GETCOUNT return the module's answer; every other
 * message returns 0.
 */
#include "FixtureApplet.h"

#include "FixtureModule.h"

namespace {

// Messages without a name of their own are logged as CPL_<number>.
void LogNumberedMessage(UINT message, HWND window, LPARAM param1, LPARAM param2)
{
    // Fits the largest UINT: 4 prefix characters, 10 digits and the terminator take 15 of the 16.
    char event[16] = "CPL_";
    char digits[12];
    int count = 0;
    // Tests after the first pass, so that message 0 still yields the digit "0".
    do {
        digits[count++] = char('0' + message % 10);
        message /= 10;
    } while (message != 0);
    int length = 4;
    // The digits were collected lowest first, 10 as '0' then '1', so reading them backwards gives
    // "CPL_10".
    while (count > 0)
        event[length++] = digits[--count];
    event[length] = 0;
    LogFixtureEvent(event, window, param1, param2);
}

}  // namespace

// dllexport limits the exports to this one; on i686 the build strips the
// stdcall decoration (--kill-at), so the name is the plain "CPlApplet".
extern "C" __declspec(dllexport) LONG CALLBACK CPlApplet(HWND window, UINT message, LPARAM param1, LPARAM param2)
{
    switch (message) {
    case CPL_INIT:
        LogFixtureEvent("CPL_INIT", window, param1, param2);
        return FixtureInit();
    case CPL_GETCOUNT:
        LogFixtureEvent("CPL_GETCOUNT", window, param1, param2);
        return FixtureCount();
    case CPL_INQUIRE:
        LogFixtureRecordEvent("CPL_INQUIRE", window, param1, reinterpret_cast<const void*>(param2));
        // A null record is logged but never dereferenced.
        if (param2)
            FixtureInquire(param1, *reinterpret_cast<CPLINFO*>(param2));
        return 0;
    case CPL_NEWINQUIRE:
        LogFixtureRecordEvent("CPL_NEWINQUIRE", window, param1, reinterpret_cast<const void*>(param2));
        if (param2)
            FixtureNewInquire(param1, reinterpret_cast<void*>(param2));
        return 0;
    case CPL_DBLCLK:
        LogFixtureEvent("CPL_DBLCLK", window, param1, param2);
        FixtureOpen(window, param1, param2);
        return 0;
    case CPL_STOP:
        LogFixtureEvent("CPL_STOP", window, param1, param2);
        return 0;
    case CPL_EXIT:
        LogFixtureEvent("CPL_EXIT", window, param1, param2);
        return 0;
    default:
        LogNumberedMessage(message, window, param1, param2);
        return 0;
    }
}
