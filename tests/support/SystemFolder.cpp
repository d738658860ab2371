/*
 * Swaps the .cpl files of system32 for the length of a test: the constructor repairs what an
 * earlier run left, then moves each one into the stash folder, and the destructor removes what the
 * case added before it brings the stash back. AddModule and AddFile record a name in m_added once
 * the file is made, which is how the destructor knows what to remove. All objects use the same
 * stash, so their lifetimes must not overlap.
 */
#include "SystemFolder.h"

#include <windows.h>

#include <stdexcept>

namespace testing_support {

namespace {

std::string WindowsDirectory()
{
    char buffer[MAX_PATH] = "";
    ::GetWindowsDirectoryA(buffer, MAX_PATH);
    return buffer;
}

// Where the prefix's own modules wait while a case runs; a run that died
// half-way left them here, and the next case puts them back first.
std::string StashPath()
{
    return WindowsDirectory() + "\\mirvane-test-stash";
}

// Collects the whole list before returning, so callers can rename or delete the files without
// disturbing the search. Directories are left out, and no match gives an empty list.
std::vector<std::string> Names(const std::string& pattern)
{
    std::vector<std::string> names;
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA(pattern.c_str(), &found);
    if (search == INVALID_HANDLE_VALUE) return names;
    do {
        if (!(found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY)) names.push_back(found.cFileName);
    } while (::FindNextFileA(search, &found));
    ::FindClose(search);
    return names;
}

// A module whose code faulted stays loaded until its process ends, and its
// file cannot be deleted until then; it is renamed in place, out of the
// search's way, and the next process deletes it.
const char LEFTOVER_MARK[] = ".mirvane-leftover-";

void RemoveOrPutAside(const std::string& path)
{
    ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
    // A missing file also ends here, which covers a name that was added twice.
    if (::DeleteFileA(path.c_str()) || ::GetFileAttributesA(path.c_str()) == INVALID_FILE_ATTRIBUTES) return;
    static int putAside = 0;
    // Process id and counter keep the name unique: X.cpl becomes X.cpl.mirvane-leftover-812-1 for
    // the first such file of process 812, and no longer ends in .cpl.
    std::string aside =
        path + LEFTOVER_MARK + std::to_string(::GetCurrentProcessId()) + "-" + std::to_string(++putAside);
    ::MoveFileA(path.c_str(), aside.c_str());
}

void DeleteLeftovers()
{
    for (const std::string& name : Names(SystemFolder::Path() + "*" + LEFTOVER_MARK + "*")) {
        ::DeleteFileA((SystemFolder::Path() + name).c_str());
    }
}

void RestoreStash()
{
    for (const std::string& name : Names(StashPath() + "\\*")) {
        // The target has to go first because MoveFileA does not replace an existing file.
        std::string target = SystemFolder::Path() + name;
        ::SetFileAttributesA(target.c_str(), FILE_ATTRIBUTE_NORMAL);
        ::DeleteFileA(target.c_str());
        ::MoveFileA((StashPath() + "\\" + name).c_str(), target.c_str());
    }
    ::RemoveDirectoryA(StashPath().c_str());
}

}  // namespace

std::string SystemFolder::Path()
{
    return WindowsDirectory() + "\\system32\\";
}

std::string SystemFolder::BuildFolder()
{
    char exe[MAX_PATH] = "";
    ::GetModuleFileNameA(nullptr, exe, MAX_PATH);
    std::string folder(exe);
    // The backslash stays: C:\b\t.exe gives C:\b\. With no backslash at all, npos + 1 is 0 and the
    // result is empty.
    return folder.erase(folder.find_last_of('\\') + 1);
}

std::string SystemFolder::ModuleFolder()
{
    return BuildFolder() + "applets\\";
}

SystemFolder::SystemFolder()
{
    DeleteLeftovers();
    // Must come before the moves below: a file of the same name still in the stash would make
    // MoveFileA fail.
    RestoreStash();
    ::CreateDirectoryA(StashPath().c_str(), nullptr);
    for (const std::string& name : Names(Path() + "*.cpl")) {
        if (!::MoveFileA((Path() + name).c_str(), (StashPath() + "\\" + name).c_str())) {
            throw std::runtime_error("cannot move " + name + " aside");
        }
    }
}

SystemFolder::~SystemFolder()
{
    for (const std::string& name : m_added) {
        std::string path = Path() + name;
        // Delete gives X.cpl the name X: the case's file may be there too.
        for (const std::string& candidate : {path, path.substr(0, path.size() > 4 ? path.size() - 4 : 0)}) {
            // A file named just ".cpl" leaves the folder path itself after the cut, and that is
            // skipped.
            if (candidate.empty() || candidate == Path()) continue;
            RemoveOrPutAside(candidate);
        }
    }
    RestoreStash();
}

void SystemFolder::AddModule(const std::string& module, const std::string& fileName)
{
    std::string source = ModuleFolder() + module + ".cpl";
    // FALSE lets the copy replace a file that already has this name.
    if (!::CopyFileA(source.c_str(), (Path() + fileName).c_str(), FALSE)) {
        throw std::runtime_error("cannot copy " + source);
    }
    m_added.push_back(fileName);
}

void SystemFolder::AddFile(const std::string& fileName, const std::string& bytes)
{
    HANDLE file = ::CreateFileA((Path() + fileName).c_str(), GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS,
                                FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file == INVALID_HANDLE_VALUE) throw std::runtime_error("cannot write " + fileName);
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    ::CloseHandle(file);
    m_added.push_back(fileName);
}

bool SystemFolder::Exists(const std::string& fileName) const
{
    return ::GetFileAttributesA((Path() + fileName).c_str()) != INVALID_FILE_ATTRIBUTES;
}

std::vector<std::string> SystemFolder::SearchOrder() const
{
    return Names(Path() + "*.cpl");
}

}  // namespace testing_support
