/*
 * Looks up InitCommonControlsEx at run time and calls it, keeping the library handle in a static;
 * a failed load leaves that null, so the next call tries again.
 */
#include "CommonControls.h"

namespace {

using InitCommonControlsExProc = BOOL(WINAPI*)(const INITCOMMONCONTROLSEX*);

constexpr char kLibraryName[] = "\\comctl32.dll";

// LoadLibrary of the system folder's copy, once.
HMODULE CommonControlsLibrary()
{
    static HMODULE library = nullptr;
    if (library) return library;
    char path[MAX_PATH];
    UINT length = ::GetSystemDirectoryA(path, MAX_PATH);
    // The sizeof includes the terminating null, 14 in all, so a folder path of up to 246
    // characters fits in MAX_PATH (260).
    if (length == 0 || length + sizeof kLibraryName > MAX_PATH) {
        if (length != 0) ::SetLastError(ERROR_FILENAME_EXCED_RANGE);
        return nullptr;
    }
    lstrcpynA(path + length, kLibraryName, MAX_PATH - static_cast<int>(length));
    library = ::LoadLibraryA(path);
    return library;
}

}  // namespace

BOOL AfxInitCommonControls(DWORD classes)
{
    HMODULE library = CommonControlsLibrary();
    if (!library) return FALSE;
    auto init = reinterpret_cast<InitCommonControlsExProc>(
        reinterpret_cast<void*>(::GetProcAddress(library, "InitCommonControlsEx")));
    if (!init) return FALSE;
    INITCOMMONCONTROLSEX controls{sizeof controls, classes};
    return init(&controls);
}
