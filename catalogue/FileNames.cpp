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
