#include "AppletQuarantine.h"

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include <windows.h>

#include "catalogue/AppletTable.h"
#include "catalogue/FileNames.h"

namespace {

#if defined(_WIN64)
constexpr char KEY_PATH[] = "Software\\Mirvane Project\\Mirvane\\x64";
#else
constexpr char KEY_PATH[] = "Software\\Mirvane Project\\Mirvane\\x86";
#endif
constexpr char ASKING_VALUE[] = "Asking";
constexpr char QUARANTINED_KEY[] = "Quarantined";
constexpr DWORD QUARANTINED_DATA = 1;

// As many names as there are: a quarantine that was not remembered would
// have its module loaded again, to hang or end the program once more.
struct FileList {
    std::vector<std::string> names;

    int Find(const char* name) const
    {
        for (size_t i = 0; i < names.size(); ++i) {
            if (SameFileName(names[i].c_str(), name)) return static_cast<int>(i);
        }
        return -1;
    }
    bool Contains(const char* name) const { return Find(name) >= 0; }
    void Add(const char* name)
    {
        if (!Contains(name)) names.emplace_back(name);
    }
    void Remove(const char* name)
    {
        int at = Find(name);
        if (at >= 0) names.erase(names.begin() + at);
    }
};

// As the key last said, with this run's changes over it: a quarantine the
// key would not keep still holds for the run, and an entry the user opened
// stays open for the run even when the key would not forget it.
FileList quarantined;
FileList quarantinedThisRun;
FileList liftedThisRun;

HKEY key = nullptr;
// The session's Asking subkey, where this process's mark goes.
HKEY marksKey = nullptr;
int sessionDepth = 0;
// Cleared at the first write the key refuses, so that a registry under a
// policy costs one failed call per session, not two per module.
bool writable = false;
bool leftoverMarkTaken = false;

// A name the scan could have found in the folder: not empty, no directory.
bool IsPlainFileName(const char* name)
{
    return name[0] != '\0' && !std::strpbrk(name, "\\/:");
}

void ReadQuarantined()
{
    quarantined.names.clear();
    HKEY list = nullptr;
    if (key && ::RegOpenKeyExA(key, QUARANTINED_KEY, 0, KEY_QUERY_VALUE, &list) == ERROR_SUCCESS) {
        for (DWORD index = 0;; ++index) {
            char name[MAX_PATH];
            DWORD nameLength = sizeof name;
            DWORD type = REG_NONE;
            DWORD data = 0;
            DWORD dataSize = sizeof data;
            LONG status = ::RegEnumValueA(list, index, name, &nameLength, nullptr, &type,
                                          reinterpret_cast<BYTE*>(&data), &dataSize);
            if (status == ERROR_NO_MORE_ITEMS) break;
            // A value too long to read, or of another kind, is no quarantine.
            if (status != ERROR_SUCCESS) continue;
            if (type != REG_DWORD || dataSize != sizeof data || data != QUARANTINED_DATA) continue;
            if (IsPlainFileName(name)) quarantined.Add(name);
        }
        ::RegCloseKey(list);
    }
    for (const std::string& name : quarantinedThisRun.names) quarantined.Add(name.c_str());
    for (const std::string& name : liftedThisRun.names) quarantined.Remove(name.c_str());
}

void WriteQuarantined(const char* fileName)
{
    if (!key || !writable) return;
    HKEY list = nullptr;
    if (::RegCreateKeyExA(key, QUARANTINED_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &list, nullptr) !=
        ERROR_SUCCESS) {
        writable = false;
        return;
    }
    if (::RegSetValueExA(list, fileName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&QUARANTINED_DATA),
                         sizeof QUARANTINED_DATA) != ERROR_SUCCESS) {
        writable = false;
    }
    ::RegCloseKey(list);
}

void EraseQuarantined(const char* fileName)
{
    HKEY list = nullptr;
    if (!key || !writable || ::RegOpenKeyExA(key, QUARANTINED_KEY, 0, KEY_SET_VALUE, &list) != ERROR_SUCCESS) return;
    ::RegDeleteValueA(list, fileName);
    ::RegCloseKey(list);
}

// This process as its marks name it: its id and its creation time, so that a
// later process that gets the same id is not taken for it.
struct MarkNameText {
    char text[32];
};

MarkNameText MakeOwnMarkName()
{
    MarkNameText name{};
    FILETIME created{}, ended{}, kernel{}, user{};
    ::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user);
    std::snprintf(name.text, sizeof name.text, "%lu-%08lx%08lx", static_cast<unsigned long>(::GetCurrentProcessId()),
                  static_cast<unsigned long>(created.dwHighDateTime),
                  static_cast<unsigned long>(created.dwLowDateTime));
    return name;
}

// Made once, by whichever thread asks first (the watchdog's may).
const char* OwnMarkName()
{
    static const MarkNameText name = MakeOwnMarkName();
    return name.text;
}

struct MarkWriter {
    unsigned long id, high, low;
};

// The process a mark's name names; false for a name of another form.
bool ReadMarkName(const char* markName, MarkWriter* writer)
{
    char end = 0;
    return std::strlen(markName) > 17 &&
           std::sscanf(markName, "%lu-%8lx%8lx%c", &writer->id, &writer->high, &writer->low, &end) == 3;
}

bool MarkersProcessRuns(const MarkWriter& writer)
{
    unsigned long id = writer.id, high = writer.high, low = writer.low;
    HANDLE process = ::OpenProcess(PROCESS_QUERY_LIMITED_INFORMATION, FALSE, static_cast<DWORD>(id));
    if (!process) return ::GetLastError() == ERROR_ACCESS_DENIED;
    FILETIME created{}, ended{}, kernel{}, user{};
    DWORD exitCode = 0;
    bool runs = ::GetProcessTimes(process, &created, &ended, &kernel, &user) && created.dwHighDateTime == high &&
                created.dwLowDateTime == low && ::GetExitCodeProcess(process, &exitCode) && exitCode == STILL_ACTIVE;
    ::CloseHandle(process);
    return runs;
}

void QuarantineLeftover(const char* name)
{
    quarantinedThisRun.Add(name);
    liftedThisRun.Remove(name);
    quarantined.Add(name);
    WriteQuarantined(name);
}

// The marks that processes which no longer run left: each never came back
// from its module. A mark of a process that still runs is its own business.
void TakeLeftoverMarks()
{
    if (!key) return;
    // The form of earlier versions names no process: nothing tells whose it is.
    if (writable) ::RegDeleteValueA(key, ASKING_VALUE);
    HKEY marks = nullptr;
    if (::RegOpenKeyExA(key, ASKING_VALUE, 0, KEY_QUERY_VALUE | KEY_SET_VALUE, &marks) != ERROR_SUCCESS) return;
    std::vector<std::string> ended;
    for (DWORD index = 0;; ++index) {
        char markName[64];
        DWORD markNameLength = sizeof markName;
        char name[MAX_PATH + 1];
        DWORD type = REG_NONE;
        DWORD size = sizeof name;
        LONG status = ::RegEnumValueA(marks, index, markName, &markNameLength, nullptr, &type,
                                      reinterpret_cast<BYTE*>(name), &size);
        if (status == ERROR_NO_MORE_ITEMS) break;
        MarkWriter writer{};
        bool named = (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) && ReadMarkName(markName, &writer);
        if (named && MarkersProcessRuns(writer)) continue;
        // A value too long to read, or of a name that names no process, is
        // no mark; each goes.
        if (status == ERROR_SUCCESS || status == ERROR_MORE_DATA) ended.push_back(markName);
        if (!named || status != ERROR_SUCCESS || type != REG_SZ || size < 2 || size > MAX_PATH) continue;
        if (name[size - 1] != '\0' || std::strlen(name) != size - 1 || !IsPlainFileName(name)) continue;
        QuarantineLeftover(name);
    }
    // Whatever they held, they name no module once their processes are gone.
    if (writable) {
        for (const std::string& markName : ended) ::RegDeleteValueA(marks, markName.c_str());
    }
    ::RegCloseKey(marks);
}

// Opened at start for a restart that may come while a module holds the
// loader lock, when nothing may be loaded to open them.
HKEY restartMarks = nullptr;
HKEY restartQuarantine = nullptr;

}  // namespace

AppletMarkSession::AppletMarkSession()
{
    if (sessionDepth++ > 0) return;
    writable = ::RegCreateKeyExA(HKEY_CURRENT_USER, KEY_PATH, 0, nullptr, 0,
                                 KEY_QUERY_VALUE | KEY_SET_VALUE | KEY_CREATE_SUB_KEY | KEY_ENUMERATE_SUB_KEYS, nullptr,
                                 &key, nullptr) == ERROR_SUCCESS;
    if (!writable && ::RegOpenKeyExA(HKEY_CURRENT_USER, KEY_PATH, 0, KEY_QUERY_VALUE | KEY_ENUMERATE_SUB_KEYS, &key) !=
                         ERROR_SUCCESS) {
        key = nullptr;
    }
    ReadQuarantined();
    if (!leftoverMarkTaken) {
        leftoverMarkTaken = true;
        TakeLeftoverMarks();
    }
    if (writable && ::RegCreateKeyExA(key, ASKING_VALUE, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &marksKey, nullptr) !=
                        ERROR_SUCCESS) {
        marksKey = nullptr;
        writable = false;
    }
}

AppletMarkSession::~AppletMarkSession()
{
    if (--sessionDepth > 0) return;
    if (marksKey) ::RegCloseKey(marksKey);
    marksKey = nullptr;
    if (key) ::RegCloseKey(key);
    key = nullptr;
    writable = false;
}

AskingMark::AskingMark(const char* fileName) : m_set(false)
{
    if (!marksKey || !writable) return;
    DWORD size = static_cast<DWORD>(std::strlen(fileName) + 1);
    m_set = ::RegSetValueExA(marksKey, OwnMarkName(), 0, REG_SZ, reinterpret_cast<const BYTE*>(fileName), size) ==
            ERROR_SUCCESS;
    if (!m_set) writable = false;
}

AskingMark::~AskingMark()
{
    if (m_set && marksKey) ::RegDeleteValueA(marksKey, OwnMarkName());
}

bool PrepareRestartQuarantine()
{
    OwnMarkName();
    HKEY program = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, KEY_PATH, 0, nullptr, 0, KEY_CREATE_SUB_KEY, nullptr, &program, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    ::RegCreateKeyExA(program, ASKING_VALUE, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &restartMarks, nullptr);
    ::RegCreateKeyExA(program, QUARANTINED_KEY, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &restartQuarantine, nullptr);
    ::RegCloseKey(program);
    return restartMarks && restartQuarantine;
}

void QuarantineForRestart(const char* fileName)
{
    // Written here for every hang, not left to this process's mark: the new
    // process may start before this one has ended and would leave the mark
    // of a process that still runs alone.
    if (restartQuarantine && IsPlainFileName(fileName)) {
        ::RegSetValueExA(restartQuarantine, fileName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&QUARANTINED_DATA),
                         sizeof QUARANTINED_DATA);
    }
    // Once the quarantine holds, the mark has said what it had to; left, a
    // later start would quarantine the file again after the user opened it.
    if (restartMarks) ::RegDeleteValueA(restartMarks, OwnMarkName());
}

bool IsQuarantined(const char* fileName)
{
    return quarantined.Contains(fileName);
}

void LiftQuarantine(const char* fileName)
{
    AppletMarkSession session;
    quarantined.Remove(fileName);
    quarantinedThisRun.Remove(fileName);
    liftedThisRun.Add(fileName);
    EraseQuarantined(fileName);
}

void ForgetMissingQuarantines(const char* folder)
{
    // A copy: names go from the list while it is walked.
    const std::vector<std::string> names = quarantined.names;
    for (const std::string& kept : names) {
        const char* name = kept.c_str();
        char path[MAX_PATH * 2];
        std::snprintf(path, sizeof path, "%s%s", folder, name);
        if (::GetFileAttributesA(path) != INVALID_FILE_ATTRIBUTES) continue;
        DWORD error = ::GetLastError();
        if (error != ERROR_FILE_NOT_FOUND && error != ERROR_PATH_NOT_FOUND) continue;
        quarantined.Remove(name);
        quarantinedThisRun.Remove(name);
        EraseQuarantined(name);
    }
}

void DescribeQuarantine(const char* fileName, char* buffer, size_t size)
{
    char text[1024];
    std::snprintf(text, sizeof text,
                  "Mirvane hung or was ended while %s was answering; it is not loaded. Open tries it again; Delete "
                  "disables it.",
                  fileName);
    CopyText(buffer, size, text);
}
