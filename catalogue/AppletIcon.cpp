/*
 * Settles the side lengths for small icons and builds an icon handle from the pixels in an
 * applet's record. The record's buffer holds the colour pixels first and the one-bit mask rows
 * after them; each part becomes a bitmap, and the two are joined.
 */
#include "AppletIcon.h"

#include <cstring>
#include <vector>

#include "catalogue/AppletTable.h"
#include "host/HostProtocol.h"

void ShownIconSize(uint32_t* width, uint32_t* height)
{
    int cx = ::GetSystemMetrics(SM_CXSMICON);
    int cy = ::GetSystemMetrics(SM_CYSMICON);
    // A metric of 0, which GetSystemMetrics returns on failure, stays 0.
    auto cut = [](int side) {
        if (side < 1) return 0u;
        return static_cast<uint32_t>(side) < host_protocol::MAX_ICON_SIDE ? static_cast<uint32_t>(side)
                                                                          : host_protocol::MAX_ICON_SIDE;
    };
    *width = cut(cx);
    *height = cut(cy);
}

HICON MakeAppletIcon(const AppletRecord& applet)
{
    uint32_t width = applet.iconWidth;
    uint32_t height = applet.iconHeight;
    // The copies below take their lengths from width and height, not from the vector, so they rely
    // on this check.
    if (width < 1 || width > host_protocol::MAX_ICON_SIDE || height < 1 || height > host_protocol::MAX_ICON_SIDE ||
        applet.icon.size() != host_protocol::IconPixelBytes(width, height)) {
        return nullptr;
    }
    BITMAPINFO format{};
    format.bmiHeader.biSize = sizeof format.bmiHeader;
    format.bmiHeader.biWidth = static_cast<LONG>(width);
    format.bmiHeader.biHeight = -static_cast<LONG>(height);  // top-down, as the host sends it
    format.bmiHeader.biPlanes = 1;
    format.bmiHeader.biBitCount = 32;
    format.bmiHeader.biCompression = BI_RGB;
    void* bits = nullptr;
    HBITMAP colour = ::CreateDIBSection(nullptr, &format, DIB_RGB_COLORS, &bits, nullptr, 0);
    if (!colour) return nullptr;
    size_t colourBytes = static_cast<size_t>(width) * height * 4;
    std::memcpy(bits, applet.icon.data(), colourBytes);
    // The mask's rows come padded to 32 bits; CreateBitmap takes them padded
    // to 16.
    size_t sentRow = (width + 31) / 32 * 4;
    // At width 16 a sent row has 4 bytes and a bitmap row 2; at 40 they have 8 and 6. Only
    // trailing padding is dropped.
    size_t wordRow = (width + 15) / 16 * 2;
    std::vector<BYTE> mask(wordRow * height);
    for (uint32_t row = 0; row < height; ++row) {
        std::memcpy(&mask[row * wordRow], applet.icon.data() + colourBytes + row * sentRow, wordRow);
    }
    HBITMAP monochrome = ::CreateBitmap(static_cast<int>(width), static_cast<int>(height), 1, 1, mask.data());
    HICON icon = nullptr;
    if (monochrome) {
        // CreateIconIndirect copies both bitmaps, so they are deleted afterwards even when it
        // succeeds.
        ICONINFO info{TRUE, 0, 0, monochrome, colour};
        icon = ::CreateIconIndirect(&info);
        ::DeleteObject(monochrome);
    }
    ::DeleteObject(colour);
    return icon;
}
