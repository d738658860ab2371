// An applet's icon as Mirvane shows it: the window's small icon, made from
// the pixels its host sent (ICON_PIXELS of host/HostProtocol.h) at the one
// size Mirvane asked every host for.
#pragma once

#include <cstdint>

#include <windows.h>

struct AppletRecord;

// The size the hosts are asked for: the system's small icon, cut to the
// protocol's largest side.
void ShownIconSize(uint32_t* width, uint32_t* height);

// A new icon from the applet's pixels, owned by the caller; null when it has
// none or they are not of the size they say.
HICON MakeAppletIcon(const AppletRecord& applet);
