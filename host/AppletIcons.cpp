#include "AppletIcons.h"

#include <cstring>

#include "host/HostProtocol.h"

namespace {

uint32_t iconWidth = 0;
uint32_t iconHeight = 0;

// The largest image an icon directory can describe: no image larger is
// decoded, however small the icon made from it.
constexpr uint32_t MAX_IMAGE_SIDE = 256;

uint32_t BigEndian(const BYTE* bytes)
{
    return (static_cast<uint32_t>(bytes[0]) << 24) | (static_cast<uint32_t>(bytes[1]) << 16) |
           (static_cast<uint32_t>(bytes[2]) << 8) | bytes[3];
}

// Whether the image is one the decoder may be given: a PNG whose header says
// it is at most MAX_IMAGE_SIDE a side, or a BITMAPINFOHEADER of such a size
// whose bits are all there. A PNG's stream the decoder checks itself.
bool DecodableImage(const BYTE* bytes, DWORD size)
{
    static const BYTE png[8] = {0x89, 'P', 'N', 'G', 0x0D, 0x0A, 0x1A, 0x0A};
    if (size >= sizeof png && std::memcmp(bytes, png, sizeof png) == 0) {
        // The first chunk is IHDR: its length, its type, then width and height.
        if (size < 24 || std::memcmp(bytes + 12, "IHDR", 4) != 0) return false;
        uint32_t width = BigEndian(bytes + 16);
        uint32_t height = BigEndian(bytes + 20);
        return width >= 1 && width <= MAX_IMAGE_SIDE && height >= 1 && height <= MAX_IMAGE_SIDE;
    }
    BITMAPINFOHEADER header;
    if (size < sizeof header) return false;
    std::memcpy(&header, bytes, sizeof header);
    if (header.biSize < sizeof header || header.biSize > 124 || header.biPlanes != 1) return false;
    if (header.biCompression != BI_RGB) return false;
    if (header.biWidth < 1 || header.biWidth > static_cast<LONG>(MAX_IMAGE_SIDE) || header.biHeight < 2 ||
        header.biHeight > static_cast<LONG>(2 * MAX_IMAGE_SIDE) || header.biHeight % 2 != 0) {
        return false;
    }
    uint32_t bits = header.biBitCount;
    if (bits != 1 && bits != 4 && bits != 8 && bits != 16 && bits != 24 && bits != 32) return false;
    uint64_t colours = header.biClrUsed != 0 ? header.biClrUsed : (bits <= 8 ? (1u << bits) : 0);
    if (colours > 256) return false;
    uint64_t width = static_cast<uint64_t>(header.biWidth);
    uint64_t height = static_cast<uint64_t>(header.biHeight) / 2;
    uint64_t colourRow = ((width * bits + 31) / 32) * 4;
    uint64_t maskRow = ((width + 31) / 32) * 4;
    return header.biSize + colours * 4 + colourRow * height + maskRow * height <= size;
}

// The icon's colour image and mask as ICON_PIXELS, when it has a colour
// image of exactly the asked size.
std::vector<BYTE> ReadPixels(HICON icon)
{
    std::vector<BYTE> pixels;
    ICONINFO info{};
    if (!::GetIconInfo(icon, &info)) return pixels;
    BITMAP colour{};
    auto width = static_cast<LONG>(iconWidth);
    auto height = static_cast<LONG>(iconHeight);
    if (info.hbmColor && ::GetObjectA(info.hbmColor, sizeof colour, &colour) && colour.bmWidth == width &&
        colour.bmHeight == height) {
        pixels.resize(host_protocol::IconPixelBytes(iconWidth, iconHeight));
        struct {
            BITMAPINFOHEADER header;
            RGBQUAD colours[2];
        } format{};
        auto describe = [&](WORD bits) {
            format.header = BITMAPINFOHEADER{};
            format.header.biSize = sizeof format.header;
            format.header.biWidth = width;
            format.header.biHeight = -height;  // top-down
            format.header.biPlanes = 1;
            format.header.biBitCount = bits;
            format.header.biCompression = BI_RGB;
            return reinterpret_cast<BITMAPINFO*>(&format);
        };
        HDC dc = ::GetDC(nullptr);
        auto rows = static_cast<UINT>(height);
        bool read = ::GetDIBits(dc, info.hbmColor, 0, rows, pixels.data(), describe(32), DIB_RGB_COLORS) == height;
        BYTE* mask = pixels.data() + iconWidth * iconHeight * 4;
        read = read && ::GetDIBits(dc, info.hbmMask, 0, rows, mask, describe(1), DIB_RGB_COLORS) == height;
        ::ReleaseDC(nullptr, dc);
        if (!read) pixels.clear();
    }
    if (info.hbmColor) ::DeleteObject(info.hbmColor);
    if (info.hbmMask) ::DeleteObject(info.hbmMask);
    return pixels;
}

}  // namespace

void SetAppletIconSize(uint32_t width, uint32_t height)
{
    bool fits =
        width >= 1 && width <= host_protocol::MAX_ICON_SIDE && height >= 1 && height <= host_protocol::MAX_ICON_SIDE;
    iconWidth = fits ? width : 0;
    iconHeight = fits ? height : 0;
}

uint32_t AppletIconWidth()
{
    return iconWidth;
}

uint32_t AppletIconHeight()
{
    return iconHeight;
}

std::vector<BYTE> ResourceIconPixels(HMODULE module, WORD id)
{
    if (iconWidth == 0) return {};
    auto width = static_cast<int>(iconWidth);
    auto height = static_cast<int>(iconHeight);
    HRSRC group = ::FindResourceA(module, MAKEINTRESOURCEA(id), MAKEINTRESOURCEA(14));  // RT_GROUP_ICON
    HGLOBAL groupData = group ? ::LoadResource(module, group) : nullptr;
    auto* directory = groupData ? static_cast<BYTE*>(::LockResource(groupData)) : nullptr;
    if (!directory) return {};
    // The image LoadImage would take for this size.
    int imageId = ::LookupIconIdFromDirectoryEx(directory, TRUE, width, height, LR_DEFAULTCOLOR);
    HRSRC image =
        imageId ? ::FindResourceA(module, MAKEINTRESOURCEA(imageId), MAKEINTRESOURCEA(3)) : nullptr;  // RT_ICON
    HGLOBAL imageData = image ? ::LoadResource(module, image) : nullptr;
    auto* data = imageData ? static_cast<BYTE*>(::LockResource(imageData)) : nullptr;
    DWORD size = image ? ::SizeofResource(module, image) : 0;
    if (!data || !DecodableImage(data, size)) return {};
    HICON icon = ::CreateIconFromResourceEx(data, size, TRUE, 0x00030000, width, height, LR_DEFAULTCOLOR);
    if (!icon) return {};
    std::vector<BYTE> pixels = HandleIconPixels(icon);
    ::DestroyIcon(icon);
    return pixels;
}

std::vector<BYTE> HandleIconPixels(HICON icon)
{
    if (iconWidth == 0 || !icon) return {};
    std::vector<BYTE> pixels = ReadPixels(icon);
    if (!pixels.empty()) return pixels;
    // Another size: a copy at the asked one, which the system scales.
    auto copy =
        static_cast<HICON>(::CopyImage(icon, IMAGE_ICON, static_cast<int>(iconWidth), static_cast<int>(iconHeight), 0));
    if (!copy) return {};
    pixels = ReadPixels(copy);
    ::DestroyIcon(copy);
    return pixels;
}
