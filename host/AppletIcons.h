// The icons a host sends for its applets: made here, in the host, at the one
// size Mirvane shows them, and sent as that image's pixels (ICON_PIXELS of
// host/HostProtocol.h).
//
// Whatever a module's icon holds (a PNG of any size, an image that lies
// about its size, bytes that are no image), it is decoded in this process:
// a decoder that fails gives no icon, one that faults, hangs or runs out of
// memory costs this host, as any call into the module would.
#pragma once

#include <cstdint>
#include <vector>

#include <windows.h>

// The size HELLO asked for; 0 by 0 (the default) makes no icons.
void SetAppletIconSize(uint32_t width, uint32_t height);
uint32_t AppletIconWidth();
uint32_t AppletIconHeight();

// The pixels of the module's icon group id at that size, or none.
std::vector<BYTE> ResourceIconPixels(HMODULE module, WORD id);
// The pixels of an icon handle of the applet's own at that size, or none. The
// handle stays the applet's.
std::vector<BYTE> HandleIconPixels(HICON icon);
