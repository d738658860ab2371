#include "catalogue/FileNames.h"

#include <cstring>

#include <windows.h>

namespace {

// The name in UTF-16 into a MAX_PATH buffer; false when it does not fit.
bool Widened(const char* name, wchar_t (&wide)[MAX_PATH])
{
    return ::MultiByteToWideChar(CP_ACP, MB_ERR_INVALID_CHARS, name, -1, wide, MAX_PATH) != 0;
}

}  // namespace

bool SameFileName(const char* left, const char* right)
{
    wchar_t wideLeft[MAX_PATH];
    wchar_t wideRight[MAX_PATH];
    // A name that cannot be read as text is the same only as its own bytes.
    if (!Widened(left, wideLeft) || !Widened(right, wideRight)) return std::strcmp(left, right) == 0;
    return ::CompareStringOrdinal(wideLeft, -1, wideRight, -1, TRUE) == CSTR_EQUAL;
}

bool IsBareFileName(const char* name)
{
    size_t length = std::strlen(name);
    if (length == 0 || length >= MAX_PATH) return false;
    // Walked by character, so that a trail byte of a double-byte character
    // that looks like a separator is not taken for one.
    const char* last = name;
    for (const char* at = name; *at; at = ::CharNextA(at)) {
        auto byte = static_cast<unsigned char>(*at);
        if (byte < 32 || std::strchr("\\/:*?\"<>|", byte)) return false;
        last = at;
    }
    if (*last == '.' || *last == ' ') return false;
    // A device name is one whatever its extension, and with spaces before it.
    size_t stem = std::strcspn(name, ".");
    while (stem > 0 && name[stem - 1] == ' ') --stem;
    static const char* const devices[] = {"CON", "PRN", "AUX", "NUL", "CONIN$", "CONOUT$", "CLOCK$"};
    for (const char* device : devices) {
        if (stem == std::strlen(device) && ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, name,
                                                            static_cast<int>(stem), device, -1) == CSTR_EQUAL) {
            return false;
        }
    }
    if (stem == 4 && (::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, name, 3, "COM", 3) == CSTR_EQUAL ||
                      ::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, name, 3, "LPT", 3) == CSTR_EQUAL)) {
        // COM0 to COM9 and LPT0 to LPT9, and the superscript digits that the
        // system takes for 1, 2 and 3 in the Western code page.
        auto digit = static_cast<unsigned char>(name[3]);
        if ((digit >= '0' && digit <= '9') || digit == 0xB9 || digit == 0xB2 || digit == 0xB3) return false;
    }
    return true;
}
