#include "catalogue/LibrarySearch.h"

#include <string>
#include <vector>

namespace {

// The system folder and the folders added one by one. Never
// LOAD_LIBRARY_SEARCH_DEFAULT_DIRS, which holds the program's own folder: an
// applet's import found nowhere else would be taken from beside the program.
constexpr DWORD kProcessSearch = LOAD_LIBRARY_SEARCH_USER_DIRS | LOAD_LIBRARY_SEARCH_SYSTEM32;
constexpr DWORD kAppletSearch = LOAD_LIBRARY_SEARCH_DLL_LOAD_DIR | kProcessSearch;

using SetDefaultDllDirectoriesProc = BOOL(WINAPI*)(DWORD);
using AddDllDirectoryProc = DLL_DIRECTORY_COOKIE(WINAPI*)(PCWSTR);

template <typename Proc>
Proc KernelEntry(const char* name)
{
    HMODULE kernel = ::GetModuleHandleA("kernel32.dll");
    return kernel ? reinterpret_cast<Proc>(reinterpret_cast<void*>(::GetProcAddress(kernel, name))) : nullptr;
}

// "X:\..." and "\\server\share\..." name the same folder from anywhere;
// "C:folder", "\folder" and "." depend on the current drive and folder.
bool IsAbsolute(const std::wstring& folder)
{
    if (folder.size() >= 3 && folder[1] == L':' && (folder[2] == L'\\' || folder[2] == L'/')) {
        wchar_t drive = folder[0];
        return (drive >= L'A' && drive <= L'Z') || (drive >= L'a' && drive <= L'z');
    }
    return folder.size() >= 3 && (folder[0] == L'\\' || folder[0] == L'/') && folder[0] == folder[1];
}

// GetFullPathName of an absolute folder, without a trailing separator (a
// drive's root keeps its own), for comparing one folder with another.
std::wstring Normalised(const std::wstring& folder)
{
    DWORD size = ::GetFullPathNameW(folder.c_str(), 0, nullptr, nullptr);
    if (size == 0) return std::wstring();
    std::vector<wchar_t> full(size);
    DWORD length = ::GetFullPathNameW(folder.c_str(), size, full.data(), nullptr);
    if (length == 0 || length >= size) return std::wstring();
    std::wstring result(full.data(), length);
    while (result.size() > 3 && (result.back() == L'\\' || result.back() == L'/')) result.pop_back();
    return result;
}

// What a folder is, whatever it is called: the volume and the file index of
// the folder itself. A short (8.3) name, a "\\?\" form, another drive letter
// for the same place and a junction all lead to the same identity, where
// comparing spellings would take them for other folders.
struct FolderIdentity {
    DWORD volume;
    DWORD indexHigh;
    DWORD indexLow;
};

// CreateFileW with FILE_FLAG_BACKUP_SEMANTICS, which opens a folder, and
// GetFileInformationByHandle; false when the path is no folder that can be
// opened.
bool IdentifyFolder(const std::wstring& folder, FolderIdentity& identity)
{
    if (folder.empty()) return false;
    HANDLE handle =
        ::CreateFileW(folder.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                      nullptr, OPEN_EXISTING, FILE_FLAG_BACKUP_SEMANTICS, nullptr);
    if (handle == INVALID_HANDLE_VALUE) return false;
    BY_HANDLE_FILE_INFORMATION information;
    BOOL known = ::GetFileInformationByHandle(handle, &information);
    ::CloseHandle(handle);
    if (!known || !(information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) return false;
    identity = {information.dwVolumeSerialNumber, information.nFileIndexHigh, information.nFileIndexLow};
    return true;
}

bool SameFolder(const FolderIdentity& left, const FolderIdentity& right)
{
    return left.volume == right.volume && left.indexHigh == right.indexHigh && left.indexLow == right.indexLow;
}

std::wstring ProgramFolder()
{
    // The longest path the system knows, so that a deep folder is no reason to fail.
    std::vector<wchar_t> path(32768);
    DWORD size = static_cast<DWORD>(path.size());
    DWORD length = ::GetModuleFileNameW(nullptr, path.data(), size);
    if (length == 0 || length >= size) return std::wstring();
    std::wstring folder(path.data(), length);
    folder.erase(folder.find_last_of(L'\\') + 1);
    return Normalised(folder);
}

std::wstring CurrentFolder()
{
    DWORD size = ::GetCurrentDirectoryW(0, nullptr);
    if (size == 0) return std::wstring();
    std::vector<wchar_t> folder(size);
    DWORD length = ::GetCurrentDirectoryW(size, folder.data());
    if (length == 0 || length >= size) return std::wstring();
    return Normalised(std::wstring(folder.data(), length));
}

std::wstring SystemFolder()
{
    wchar_t folder[MAX_PATH];
    UINT length = ::GetSystemDirectoryW(folder, MAX_PATH);
    return length == 0 || length >= MAX_PATH ? std::wstring() : std::wstring(folder, length);
}

// PATH's entries as written, each without the quotes it may carry. Read in
// UTF-16: a folder's name need not fit the ANSI code page.
std::vector<std::wstring> PathEntries()
{
    std::vector<std::wstring> entries;
    DWORD size = ::GetEnvironmentVariableW(L"PATH", nullptr, 0);
    if (size == 0) return entries;
    std::vector<wchar_t> value(size);
    DWORD length = ::GetEnvironmentVariableW(L"PATH", value.data(), size);
    if (length == 0 || length >= size) return entries;
    std::wstring entry;
    for (DWORD i = 0; i <= length; ++i) {
        wchar_t c = i < length ? value[i] : L';';
        if (c == L';') {
            if (!entry.empty()) entries.push_back(entry);
            entry.clear();
        } else if (c != L'"') {
            entry += c;
        }
    }
    return entries;
}

}  // namespace

bool LimitLibrarySearch()
{
    auto setDefault = KernelEntry<SetDefaultDllDirectoriesProc>("SetDefaultDllDirectories");
    auto add = KernelEntry<AddDllDirectoryProc>("AddDllDirectory");
    if (!setDefault || !add) return false;
    if (!setDefault(kProcessSearch)) return false;

    // Windows may try the added folders before the system folder, and in an
    // order of its own choosing: added before and after PATH's, the system
    // folder comes before every PATH folder whichever way the list is walked.
    std::wstring system = SystemFolder();
    if (!system.empty()) add(system.c_str());

    // Without knowing the program's folder and the current one, no PATH
    // folder can be told apart from them, and none is added.
    FolderIdentity program{};
    FolderIdentity current{};
    std::vector<std::wstring> entries;
    if (IdentifyFolder(ProgramFolder(), program) && IdentifyFolder(CurrentFolder(), current)) entries = PathEntries();
    for (const std::wstring& entry : entries) {
        if (!IsAbsolute(entry)) continue;
        std::wstring folder = Normalised(entry);
        // A folder that cannot be opened is not searched: it does not exist,
        // or what it is cannot be told.
        FolderIdentity identity{};
        if (!IdentifyFolder(folder, identity)) continue;
        if (SameFolder(identity, program) || SameFolder(identity, current)) continue;
        add(folder.c_str());
    }
    if (!system.empty()) add(system.c_str());
    return true;
}

HMODULE LoadAppletLibrary(const char* path)
{
    return ::LoadLibraryExA(path, nullptr, kAppletSearch);
}
