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
constexpr char QUARANTINED_KEY[] = "Quarantined";
constexpr char SUSPECTED_KEY[] = "Suspected";
constexpr DWORD MARK_DATA = 1;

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
// As the key said at the last read, with this run's changes.
FileList suspected;

// Cleared at the first write the key refuses, so that a registry under a
// policy costs one failed call, not one per module.
bool writable = true;

// A name the scan could have found in the folder: not empty, no directory.
bool IsPlainFileName(const char* name)
{
    return name[0] != '\0' && !std::strpbrk(name, "\\/:");
}

std::string ListKey(const char* name)
{
    return std::string(KEY_PATH) + "\\" + name;
}

// The files the key marks.
void ReadMarks(const char* keyName, FileList& marked)
{
    marked.names.clear();
    HKEY list = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, ListKey(keyName).c_str(), 0, KEY_QUERY_VALUE, &list) == ERROR_SUCCESS) {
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
            if (type != REG_DWORD || dataSize != sizeof data || data != MARK_DATA) continue;
            if (IsPlainFileName(name)) marked.Add(name);
        }
        ::RegCloseKey(list);
    }
}

void ReadQuarantined()
{
    ReadMarks(QUARANTINED_KEY, quarantined);
    for (const std::string& name : quarantinedThisRun.names) quarantined.Add(name.c_str());
    for (const std::string& name : liftedThisRun.names) quarantined.Remove(name.c_str());
}

void WriteMark(const char* keyName, const char* fileName)
{
    if (!writable) return;
    HKEY list = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, ListKey(keyName).c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &list,
                          nullptr) != ERROR_SUCCESS) {
        writable = false;
        return;
    }
    if (::RegSetValueExA(list, fileName, 0, REG_DWORD, reinterpret_cast<const BYTE*>(&MARK_DATA), sizeof MARK_DATA) !=
        ERROR_SUCCESS) {
        writable = false;
    }
    ::RegCloseKey(list);
}

void EraseMark(const char* keyName, const char* fileName)
{
    HKEY list = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, ListKey(keyName).c_str(), 0, KEY_SET_VALUE, &list) != ERROR_SUCCESS) return;
    ::RegDeleteValueA(list, fileName);
    ::RegCloseKey(list);
}

void WriteQuarantined(const char* fileName)
{
    WriteMark(QUARANTINED_KEY, fileName);
}

void EraseQuarantined(const char* fileName)
{
    EraseMark(QUARANTINED_KEY, fileName);
}

}  // namespace

void ReadQuarantine()
{
    ReadQuarantined();
    ReadMarks(SUSPECTED_KEY, suspected);
}

void SuspectFile(const char* fileName)
{
    if (!IsPlainFileName(fileName)) return;
    suspected.Add(fileName);
    WriteMark(SUSPECTED_KEY, fileName);
}

bool IsSuspect(const char* fileName)
{
    return suspected.Contains(fileName);
}

void ClearSuspect(const char* fileName)
{
    if (!suspected.Contains(fileName)) return;
    suspected.Remove(fileName);
    EraseMark(SUSPECTED_KEY, fileName);
}

bool IsQuarantined(const char* fileName)
{
    return quarantined.Contains(fileName);
}

void QuarantineFile(const char* fileName)
{
    if (!IsPlainFileName(fileName)) return;
    quarantined.Add(fileName);
    quarantinedThisRun.Add(fileName);
    liftedThisRun.Remove(fileName);
    WriteQuarantined(fileName);
}

void LiftQuarantine(const char* fileName)
{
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
                  "%s stopped answering and was ended; it is not loaded. Open tries it again; Delete disables it.",
                  fileName);
    CopyText(buffer, size, text);
}
