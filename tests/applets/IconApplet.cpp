// The icon modules: applets whose icons are what a module may hold, made by
// make_icon_fixtures.py at build time.
//
//   icons      six applets: "Icon Large PNG" (a PNG of 2048 x 2048), "Icon
//              Huge Interlaced PNG" (an interlaced PNG of 20000 x 20000),
//              "Icon Broken PNG" (a PNG whose image data is no deflate
//              stream), "Icon Lying PNG" (a PNG of 2048 x 2048 that the icon
//              directory calls 16 x 16), "Icon Lying Bitmap" (a bitmap whose
//              header says 256 x 256 and that holds only 16 x 16's bits) and
//              "Icon Plain" (the red 32 x 32 icon of the other fixtures)
//   bigicons   50 applets "Big Icon 00" to "Big Icon 49", each with a 32-bit
//              bitmap icon of 256 x 256, the largest an icon directory
//              describes
//
// Inquired by resource ids; descriptions are the names. lData is 5000 + n.
// Every call is logged (AppletLog.h).
#include "FixtureApplet.h"

namespace {

#if defined(FIXTURE_KIND_ICONS)
constexpr LONG kCount = 6;
int IconOf(LPARAM applet)
{
    return static_cast<int>(applet) + 1;
}
int NameOf(LPARAM applet)
{
    return 101 + static_cast<int>(applet);
}
#else
constexpr LONG kCount = 50;
int IconOf(LPARAM)
{
    return 7;
}
int NameOf(LPARAM applet)
{
    return 200 + static_cast<int>(applet);
}
#endif

}  // namespace

LONG FixtureInit()
{
    return 1;
}

LONG FixtureCount()
{
    return kCount;
}

void FixtureInquire(LPARAM applet, CPLINFO& info)
{
    if (applet < 0 || applet >= kCount) return;
    info.idIcon = IconOf(applet);
    info.idName = NameOf(applet);
    info.idInfo = NameOf(applet);
    info.lData = 5000 + applet;
}

void FixtureNewInquire(LPARAM, void*) {}

void FixtureOpen(HWND, LPARAM, LPARAM) {}
