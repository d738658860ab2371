#include "DisabledApplets.h"

#include <algorithm>
#include <cstring>

#include "catalogue/AppletModuleFile.h"
#include "catalogue/AppletTable.h"
#include "catalogue/FileNames.h"

namespace {

// One key per target, as the quarantine's: the 32-bit and the 64-bit
// program list different folders. The 64-bit view of the registry for both,
// so that the 32-bit program's records are where the path says on a 64-bit
// system too, not in its redirected copy.
#if defined(_WIN64)
constexpr char DISABLED_KEY[] = "Software\\Mirvane Project\\Mirvane\\x64\\Disabled";
#else
constexpr char DISABLED_KEY[] = "Software\\Mirvane Project\\Mirvane\\x86\\Disabled";
#endif
constexpr REGSAM MACHINE_VIEW = KEY_WOW64_64KEY;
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

bool SameIdentity(const DisabledFileIdentity& a, const DisabledFileIdentity& b)
{
    return a.volumeSerial == b.volumeSerial && a.fileIndexHigh == b.fileIndexHigh && a.fileIndexLow == b.fileIndexLow &&
           a.sizeHigh == b.sizeHigh && a.sizeLow == b.sizeLow && a.lastWriteLow == b.lastWriteLow &&
           a.lastWriteHigh == b.lastWriteHigh;
}

// The identity of the file an open handle holds; false for a folder or when
// the system does not say.
bool IdentityOf(HANDLE file, DisabledFileIdentity* identity)
{
    BY_HANDLE_FILE_INFORMATION information;
    if (!::GetFileInformationByHandle(file, &information)) return false;
    if (information.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) return false;
    *identity = DisabledFileIdentity{information.dwVolumeSerialNumber,
                                     information.nFileIndexHigh,
                                     information.nFileIndexLow,
                                     information.nFileSizeHigh,
                                     information.nFileSizeLow,
                                     information.ftLastWriteTime.dwLowDateTime,
                                     information.ftLastWriteTime.dwHighDateTime};
    return true;
}

// The entry itself, not what a link in its place leads to: the rename moves
// the entry. Shared for everything but deletion, so that nobody renames it
// while it is held.
HANDLE OpenEntryA(const char* path, DWORD access)
{
    return ::CreateFileA(path, access, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr, OPEN_EXISTING,
                         FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
}

// The folder the scan lists and Delete renames in, with its last separator.
bool ScannedFolder(std::string* folder)
{
    char windowsDirectory[MAX_PATH];
    if (!GetWindowsFolder(windowsDirectory)) return false;
    *folder = std::string(windowsDirectory) + SYSTEM_FOLDER;
    return true;
}

// Only a plain file name directly in that folder can be a record: Enable
// runs with an administrator's rights and renames what the record names.
bool InScannedFolder(const std::string& path)
{
    std::string folder;
    if (!ScannedFolder(&folder) || path.size() <= folder.size()) return false;
    if (::CompareStringA(LOCALE_INVARIANT, NORM_IGNORECASE, path.c_str(), static_cast<int>(folder.size()),
                         folder.c_str(), static_cast<int>(folder.size())) != CSTR_EQUAL) {
        return false;
    }
    return IsBareFileName(path.c_str() + folder.size());
}

// The display names after the identity: NUL-ended texts, ended by an empty
// one or by the data's end.
std::vector<std::string> SplitNames(const std::vector<char>& data, size_t at, size_t size)
{
    std::vector<std::string> names;
    while (at < size) {
        size_t end = at;
        while (end < size && data[end] != '\0') ++end;
        if (end == at) break;
        names.emplace_back(&data[at], end - at);
        at = end + 1;
    }
    return names;
}

HKEY OpenRecords(REGSAM access)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_LOCAL_MACHINE, DISABLED_KEY, 0, access | MACHINE_VIEW, &key) != ERROR_SUCCESS) {
        return nullptr;
    }
    return key;
}

struct StoredRecord {
    std::string path;
    bool wellFormed;  // of the program's own form, naming a file it may rename
    DisabledModule module;
};

// Every value of the key, whether or not it is a record the program wrote.
std::vector<StoredRecord> ReadRecords()
{
    std::vector<StoredRecord> records;
    HKEY key = OpenRecords(KEY_QUERY_VALUE);
    if (!key) return records;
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
            if (status != ERROR_SUCCESS) continue;
            StoredRecord record{std::string(name.data(), nameLength), false, DisabledModule{}};
            record.module.path = record.path;
            if (type == REG_BINARY && dataSize >= sizeof(DisabledFileIdentity) && InScannedFolder(record.path)) {
                std::memcpy(&record.module.identity, data.data(), sizeof(DisabledFileIdentity));
                record.module.appletNames = SplitNames(data, sizeof(DisabledFileIdentity), dataSize);
                record.wellFormed = true;
            }
            records.push_back(std::move(record));
        }
    }
    ::RegCloseKey(key);
    return records;
}

void ForgetRecord(const std::string& path)
{
    HKEY key = OpenRecords(KEY_SET_VALUE);
    if (!key) return;
    ::RegDeleteValueA(key, path.c_str());
    ::RegCloseKey(key);
}

enum class RecordState {
    Offered,    // X is the file Delete renamed, an applet module, and X.cpl is free
    NotModule,  // X is that file, but no applet module: named, never renamed
    Stale,      // of no use any more: forgotten at start
    Unknown,    // not offered now, but may be once the file can be looked at
};

RecordState StateOf(const StoredRecord& record)
{
    if (!record.wellFormed) return RecordState::Stale;
    const std::string& path = record.module.path;
    FileState enabled = StateOf(path + MODULE_EXTENSION);
    if (enabled == FileState::There) return RecordState::Stale;
    HANDLE file = OpenEntryA(path.c_str(), FILE_READ_ATTRIBUTES | FILE_READ_DATA);
    if (file == INVALID_HANDLE_VALUE) {
        return StateOf(path) == FileState::Gone ? RecordState::Stale : RecordState::Unknown;
    }
    DisabledFileIdentity now;
    bool same = IdentityOf(file, &now) && SameIdentity(now, record.module.identity);
    // Read only for a record that would be offered otherwise.
    bool module = same && enabled == FileState::Gone && IsAppletModuleFile(file);
    ::CloseHandle(file);
    if (!same) return RecordState::Stale;
    if (enabled != FileState::Gone) return RecordState::Unknown;
    return module ? RecordState::Offered : RecordState::NotModule;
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

// Renames the file a handle holds, opened with DELETE access, to target (a
// full path), never over an existing file.
bool RenameHeldFile(HANDLE file, const std::string& target)
{
    // The system's own form of the path: the rename takes no other.
    std::wstring name = L"\\??\\" + Wide(target);
    std::vector<BYTE> buffer(sizeof(FILE_RENAME_INFO) + name.size() * sizeof(wchar_t));
    auto* rename = reinterpret_cast<FILE_RENAME_INFO*>(buffer.data());
    rename->ReplaceIfExists = FALSE;
    rename->RootDirectory = nullptr;
    rename->FileNameLength = static_cast<DWORD>(name.size() * sizeof(wchar_t));
    std::memcpy(rename->FileName, name.c_str(), name.size() * sizeof(wchar_t));
    return ::SetFileInformationByHandle(file, FileRenameInfo, rename, static_cast<DWORD>(buffer.size())) != FALSE;
}

}  // namespace

void RememberDisabledModule(const char* disabledPath, const AppletFileRecord& file)
{
    // A fixed buffer: the record's size is bounded by the table's.
    char record[sizeof(DisabledFileIdentity) + MAX_APPLETS_PER_FILE * APPLET_NAME_SIZE + 1];
    HANDLE disabled = OpenEntryA(disabledPath, FILE_READ_ATTRIBUTES);
    if (disabled == INVALID_HANDLE_VALUE) return;
    DisabledFileIdentity identity;
    bool identified = IdentityOf(disabled, &identity);
    ::CloseHandle(disabled);
    // A record that cannot tell its file from another would never be offered.
    if (!identified) return;
    std::memcpy(record, &identity, sizeof identity);
    size_t size = sizeof identity;
    for (UINT slot = 0; slot < file.appletCount && slot < MAX_APPLETS_PER_FILE; ++slot) {
        const char* name = file.applets[slot].name;
        // Empty names would end the list early; the list showed them as nothing.
        if (name[0] == '\0') continue;
        size_t length = strnlen(name, APPLET_NAME_SIZE - 1);
        std::memcpy(record + size, name, length);
        size += length;
        record[size++] = '\0';
    }
    record[size++] = '\0';
    HKEY key = nullptr;
    if (::RegCreateKeyExA(HKEY_LOCAL_MACHINE, DISABLED_KEY, 0, nullptr, 0, KEY_SET_VALUE | MACHINE_VIEW, nullptr, &key,
                          nullptr) != ERROR_SUCCESS) {
        return;
    }
    ::RegSetValueExA(key, disabledPath, 0, REG_BINARY, reinterpret_cast<const BYTE*>(record), static_cast<DWORD>(size));
    ::RegCloseKey(key);
}

std::vector<DisabledModule> DisabledModulesToEnable(std::vector<std::string>* notModules)
{
    std::vector<DisabledModule> modules;
    for (StoredRecord& record : ReadRecords()) {
        RecordState state = StateOf(record);
        if (state == RecordState::Offered) modules.push_back(std::move(record.module));
        if (state == RecordState::NotModule && notModules) notModules->push_back(record.module.path);
    }
    if (notModules)
        std::sort(notModules->begin(), notModules->end(),
                  [](const std::string& a, const std::string& b) { return ::lstrcmpiA(a.c_str(), b.c_str()) < 0; });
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
    for (const StoredRecord& record : ReadRecords()) {
        // A file that cannot be looked at now may be the one: it is kept.
        if (StateOf(record) == RecordState::Stale) ForgetRecord(record.path);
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

EnableOutcome EnableDisabledModule(const DisabledModule& module, DWORD* error)
{
    *error = ERROR_SUCCESS;
    const std::string& path = module.path;
    std::string target = path + MODULE_EXTENSION;
    // Checked again here: the box may have been up for a while.
    if (!InScannedFolder(path)) return EnableOutcome::Replaced;
    // Held from the look at its identity and its contents to its rename, so
    // that the file renamed is the file looked at.
    HANDLE file = OpenEntryA(path.c_str(), DELETE | FILE_READ_ATTRIBUTES | FILE_READ_DATA | SYNCHRONIZE);
    if (file == INVALID_HANDLE_VALUE) {
        *error = ::GetLastError();
    } else {
        DisabledFileIdentity now;
        if (!IdentityOf(file, &now) || !SameIdentity(now, module.identity)) {
            ::CloseHandle(file);
            ForgetRecord(path);
            return EnableOutcome::Replaced;
        }
        if (!IsAppletModuleFile(file)) {
            ::CloseHandle(file);
            return EnableOutcome::NotModule;
        }
        bool renamed = RenameHeldFile(file, target);
        if (!renamed) *error = ::GetLastError();
        ::CloseHandle(file);
        if (renamed) {
            ForgetRecord(path);
            return EnableOutcome::Enabled;
        }
    }
    EnableOutcome outcome =
        EnableRefusal(*error, StateOf(target) == FileState::There, StateOf(path) != FileState::Gone);
    if (outcome == EnableOutcome::Gone) ForgetRecord(path);
    return outcome;
}

EnableOutcome EnableRefusal(DWORD error, bool targetThere, bool fileThere)
{
    // The name taken says more than the code: a folder of that name answers
    // as access denied, and a rename onto a taken name as an invalid name, on
    // some systems.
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
