#include "DisabledApplets.h"

#include <algorithm>
#include <cstring>

#include "catalogue/AppletTable.h"
#include "catalogue/FileNames.h"

namespace {

// The quarantine's key (containment/AppletQuarantine.cpp), one per target:
// the 32-bit and the 64-bit program list different folders.
#if defined(_WIN64)
constexpr char DISABLED_KEY[] = "Software\\Mirvane Project\\Mirvane\\x64\\Disabled";
#else
constexpr char DISABLED_KEY[] = "Software\\Mirvane Project\\Mirvane\\x86\\Disabled";
#endif
constexpr char MODULE_EXTENSION[] = ".cpl";
// ERROR_ELEVATION_REQUIRED, which the toolchain's headers leave out.
constexpr DWORD ELEVATION_REQUIRED = 740;

enum class FileState { There, Gone, Unknown };

FileState StateOf(const std::string& path)
{
    if (::GetFileAttributesA(path.c_str()) != INVALID_FILE_ATTRIBUTES) return FileState::There;
    DWORD error = ::GetLastError();
    return error == ERROR_FILE_NOT_FOUND || error == ERROR_PATH_NOT_FOUND ? FileState::Gone : FileState::Unknown;
}

// Only a file directly in the folder that the scan lists and Delete renames
// in can be a record: the key is the user's to write, and Enable may run
// with an administrator's rights.
bool InScannedFolder(const std::string& path)
{
    char windowsDirectory[MAX_PATH];
    if (!GetWindowsFolder(windowsDirectory)) return false;
    std::string folder = std::string(windowsDirectory) + SYSTEM_FOLDER;
    if (path.size() <= folder.size()) return false;
    if (!SameFileName(path.substr(0, folder.size()).c_str(), folder.c_str())) return false;
    return path.find_first_of("\\/:", folder.size()) == std::string::npos;
}

// The display names of a REG_MULTI_SZ: NUL-separated texts, ended by an
// empty one or by the data's end.
std::vector<std::string> SplitNames(const std::vector<char>& data, DWORD size)
{
    std::vector<std::string> names;
    size_t at = 0;
    while (at < size) {
        size_t end = at;
        while (end < size && data[end] != '\0') ++end;
        if (end == at) break;
        names.emplace_back(&data[at], end - at);
        at = end + 1;
    }
    return names;
}

// Every record of the key, whether or not its file is still there.
std::vector<DisabledModule> ReadRecords()
{
    std::vector<DisabledModule> modules;
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, DISABLED_KEY, 0, KEY_QUERY_VALUE, &key) != ERROR_SUCCESS) return modules;
    DWORD longestName = 0;
    DWORD longestData = 0;
    if (::RegQueryInfoKeyA(key, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, &longestName,
                           &longestData, nullptr, nullptr) == ERROR_SUCCESS) {
        std::vector<char> name(longestName + 1);
        std::vector<char> data(longestData + 1);
        for (DWORD index = 0;; ++index) {
            DWORD nameLength = static_cast<DWORD>(name.size());
            DWORD dataSize = static_cast<DWORD>(data.size());
            DWORD type = REG_NONE;
            LONG status = ::RegEnumValueA(key, index, name.data(), &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(data.data()), &dataSize);
            if (status == ERROR_NO_MORE_ITEMS) break;
            if (status != ERROR_SUCCESS || type != REG_MULTI_SZ) continue;
            std::string path(name.data(), nameLength);
            if (!InScannedFolder(path)) continue;
            modules.push_back(DisabledModule{path, SplitNames(data, dataSize)});
        }
    }
    ::RegCloseKey(key);
    return modules;
}

void ForgetRecord(const std::string& path)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, DISABLED_KEY, 0, KEY_SET_VALUE, &key) != ERROR_SUCCESS) return;
    ::RegDeleteValueA(key, path.c_str());
    ::RegCloseKey(key);
}

std::wstring Wide(const std::string& text)
{
    int length = ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, nullptr, 0);
    if (length <= 0) return std::wstring();
    std::wstring wide(static_cast<size_t>(length), L'\0');
    ::MultiByteToWideChar(CP_ACP, 0, text.c_str(), -1, &wide[0], length);
    wide.resize(static_cast<size_t>(length - 1));
    return wide;
}

}  // namespace

void RememberDisabledModule(const char* disabledPath, const AppletFileRecord& file)
{
    // A fixed buffer and the system's own calls only: the watchdog records
    // from its own thread while the stuck one may hold the heap's lock.
    char names[MAX_APPLETS_PER_FILE * APPLET_NAME_SIZE + 1];
    size_t size = 0;
    for (UINT slot = 0; slot < file.appletCount && slot < MAX_APPLETS_PER_FILE; ++slot) {
        const char* name = file.applets[slot].name;
        // Empty names would end the list early; the list showed them as nothing.
        if (name[0] == '\0') continue;
        size_t length = strnlen(name, APPLET_NAME_SIZE - 1);
        std::memcpy(names + size, name, length);
        size += length;
        names[size++] = '\0';
    }
    names[size++] = '\0';
    HKEY key = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, DISABLED_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return;
    }
    ::RegSetValueExA(key, disabledPath, 0, REG_MULTI_SZ, reinterpret_cast<const BYTE*>(names),
                     static_cast<DWORD>(size));
    ::RegCloseKey(key);
}

std::vector<DisabledModule> DisabledModulesToEnable()
{
    std::vector<DisabledModule> modules;
    for (DisabledModule& module : ReadRecords()) {
        if (StateOf(module.path) == FileState::There) modules.push_back(std::move(module));
    }
    // By file name, as a folder lists them, whatever order the key keeps.
    std::sort(modules.begin(), modules.end(), [](const DisabledModule& a, const DisabledModule& b) {
        return ::lstrcmpiA(a.path.c_str(), b.path.c_str()) < 0;
    });
    return modules;
}

bool AnyDisabledModuleToEnable()
{
    return !DisabledModulesToEnable().empty();
}

void ForgetStaleDisabledModules()
{
    for (const DisabledModule& module : ReadRecords()) {
        // A file that cannot be looked at now may be there: it is kept.
        if (StateOf(module.path) == FileState::Gone || StateOf(module.path + MODULE_EXTENSION) == FileState::There) {
            ForgetRecord(module.path);
        }
    }
}

std::string DescribeDisabledModule(const DisabledModule& module)
{
    std::string line = module.path.substr(module.path.find_last_of('\\') + 1) + MODULE_EXTENSION + ":";
    for (size_t i = 0; i < module.appletNames.size(); ++i) {
        line += i == 0 ? " " : ", ";
        line += module.appletNames[i];
    }
    return line;
}

EnableOutcome EnableDisabledModule(const std::string& path, DWORD* error)
{
    *error = ERROR_SUCCESS;
    std::string target = path + MODULE_EXTENSION;
    // Without MOVEFILE_REPLACE_EXISTING: a file of the new name stays as it is.
    if (::MoveFileExW(Wide(path).c_str(), Wide(target).c_str(), 0)) {
        ForgetRecord(path);
        return EnableOutcome::Enabled;
    }
    *error = ::GetLastError();
    EnableOutcome outcome =
        EnableRefusal(*error, StateOf(target) == FileState::There, StateOf(path) != FileState::Gone);
    if (outcome == EnableOutcome::Gone) ForgetRecord(path);
    return outcome;
}

EnableOutcome EnableRefusal(DWORD error, bool targetThere, bool fileThere)
{
    // The name taken says more than the code: a folder of that name answers
    // as access denied on some systems.
    if (targetThere) return EnableOutcome::NameTaken;
    if (!fileThere) return EnableOutcome::Gone;
    switch (error) {
        case ERROR_ALREADY_EXISTS:
        case ERROR_FILE_EXISTS:
            return EnableOutcome::NameTaken;
        case ERROR_ACCESS_DENIED:
        case ERROR_PRIVILEGE_NOT_HELD:
        case ELEVATION_REQUIRED:
            return EnableOutcome::NeedsAdministrator;
        case ERROR_SHARING_VIOLATION:
        case ERROR_LOCK_VIOLATION:
            return EnableOutcome::InUse;
        default:
            break;
    }
    return EnableOutcome::Failed;
}
