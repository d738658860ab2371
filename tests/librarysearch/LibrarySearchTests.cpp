// The real program started from a folder of its own, where a user unpacked
// it, beside libraries planted under the names its applets need.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <cstring>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "SearchFixture.h"
#include "SystemFolder.h"

namespace {

using testing_support::SystemFolder;

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return text;
}

std::string FixturePath(const std::string& file)
{
    return testing_support::SystemFolder::BuildFolder() + "librarysearch\\" + file;
}

std::string ReadFileBytes(const std::string& path)
{
    std::ifstream file(path, std::ios::binary);
    std::ostringstream bytes;
    bytes << file.rdbuf();
    return bytes.str();
}

void RemoveTree(const std::string& folder)
{
    WIN32_FIND_DATAA found;
    HANDLE search = ::FindFirstFileA((folder + "\\*").c_str(), &found);
    if (search != INVALID_HANDLE_VALUE) {
        do {
            std::string name = found.cFileName;
            if (name == "." || name == "..") continue;
            std::string path = folder + "\\" + name;
            if (found.dwFileAttributes & FILE_ATTRIBUTE_DIRECTORY) {
                RemoveTree(path);
            } else {
                ::SetFileAttributesA(path.c_str(), FILE_ATTRIBUTE_NORMAL);
                ::DeleteFileA(path.c_str());
            }
        } while (::FindNextFileA(search, &found));
        ::FindClose(search);
    }
    ::RemoveDirectoryA(folder.c_str());
}

// Folders of the case's own under C:\, gone again afterwards.
class ScratchFolders {
public:
    ScratchFolders()
    {
        char windows[MAX_PATH] = "";
        ::GetWindowsDirectoryA(windows, MAX_PATH);
        m_root = std::string(windows, 3) + "mirvane-library-search";
        RemoveTree(m_root);
        ::CreateDirectoryA(m_root.c_str(), nullptr);
    }
    ~ScratchFolders() { RemoveTree(m_root); }
    ScratchFolders(const ScratchFolders&) = delete;
    ScratchFolders& operator=(const ScratchFolders&) = delete;

    // root\name\, made.
    std::string Make(const std::string& name) const
    {
        std::string folder = m_root + "\\" + name + "\\";
        ::CreateDirectoryA(folder.c_str(), nullptr);
        return folder;
    }
    std::string Root() const { return m_root + "\\"; }

private:
    std::string m_root;
};

void Copy(const std::string& source, const std::string& target)
{
    ASSERT_TRUE(::CopyFileA(source.c_str(), target.c_str(), FALSE)) << source << " to " << target;
}

struct WindowSearch {
    DWORD process;
    std::vector<HWND> found;
};

BOOL CALLBACK CollectWindow(HWND hwnd, LPARAM lParam)
{
    auto* search = reinterpret_cast<WindowSearch*>(lParam);
    DWORD owner = 0;
    ::GetWindowThreadProcessId(hwnd, &owner);
    if (owner == search->process && ::IsWindowVisible(hwnd)) search->found.push_back(hwnd);
    return TRUE;
}

std::string TextOf(HWND hwnd)
{
    char text[1024] = "";
    ::GetWindowTextA(hwnd, text, sizeof text);
    return text;
}

BOOL CALLBACK CollectText(HWND hwnd, LPARAM lParam)
{
    *reinterpret_cast<std::string*>(lParam) += TextOf(hwnd) + "\n";
    return TRUE;
}

// Mirvane.exe run as a child process with an environment and a current folder
// of the case's choosing; ended at the end of the case, whatever happened.
class ChildProgram {
public:
    ChildProgram(const std::string& exe, const std::string& currentFolder, const std::vector<std::string>& changes)
    {
        std::vector<std::string> variables;
        for (const std::string& change : changes) variables.push_back(change);
        char* block = ::GetEnvironmentStringsA();
        for (const char* entry = block; *entry; entry += std::strlen(entry) + 1) {
            std::string variable = entry;
            std::string name = Lower(variable.substr(0, variable.find('=') + 1));
            bool replaced = std::any_of(changes.begin(), changes.end(), [&](const std::string& change) {
                return Lower(change.substr(0, change.find('=') + 1)) == name;
            });
            if (!replaced) variables.push_back(variable);
        }
        ::FreeEnvironmentStringsA(block);
        std::string environment;
        for (const std::string& variable : variables) environment += variable + '\0';
        environment += '\0';

        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        std::string commandLine = "\"" + exe + "\"";
        m_started = ::CreateProcessA(exe.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, &environment[0],
                                     currentFolder.c_str(), &startup, &m_info) != FALSE;
    }
    ~ChildProgram()
    {
        if (!m_started) return;
        if (::WaitForSingleObject(m_info.hProcess, 0) == WAIT_TIMEOUT) {
            ::TerminateProcess(m_info.hProcess, 99);
            ::WaitForSingleObject(m_info.hProcess, 10000);
        }
        ::CloseHandle(m_info.hThread);
        ::CloseHandle(m_info.hProcess);
    }
    ChildProgram(const ChildProgram&) = delete;
    ChildProgram& operator=(const ChildProgram&) = delete;

    bool Started() const { return m_started; }

    // A visible top-level window of the program whose title is exactly title,
    // waited for up to timeoutMs; null when none came.
    HWND WaitForWindow(const std::string& title, DWORD timeoutMs) const
    {
        DWORD start = ::GetTickCount();
        do {
            WindowSearch search{m_info.dwProcessId, {}};
            ::EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&search));
            for (HWND hwnd : search.found) {
                if (TextOf(hwnd) == title) return hwnd;
            }
            if (Ended()) return nullptr;
            ::Sleep(50);
        } while (::GetTickCount() - start < timeoutMs);
        return nullptr;
    }

    // The titles of the program's visible top-level windows, for a failure's message.
    std::string Titles() const
    {
        WindowSearch search{m_info.dwProcessId, {}};
        ::EnumWindows(&CollectWindow, reinterpret_cast<LPARAM>(&search));
        std::string titles;
        for (HWND hwnd : search.found) titles += "\"" + TextOf(hwnd) + "\" ";
        return titles.empty() ? "none" : titles;
    }

    bool Ended() const { return ::WaitForSingleObject(m_info.hProcess, 0) == WAIT_OBJECT_0; }

    // The exit code once the program has ended within timeoutMs; -1 if not.
    long WaitForExit(DWORD timeoutMs) const
    {
        if (::WaitForSingleObject(m_info.hProcess, timeoutMs) != WAIT_OBJECT_0) return -1;
        DWORD code = 0;
        ::GetExitCodeProcess(m_info.hProcess, &code);
        return static_cast<long>(code);
    }

private:
    bool m_started = false;
    PROCESS_INFORMATION m_info{};
};

std::vector<std::string> ReportLines(const std::string& path)
{
    std::vector<std::string> lines;
    std::ifstream file(path, std::ios::binary);
    std::string line;
    while (std::getline(file, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        lines.push_back(Lower(line));
    }
    return lines;
}

// The folders of one case, each ending in a backslash.
struct CaseFolders {
    std::string program;  // where the user unpacked the program
    std::string current;  // where it was started from
    std::string onPath;   // a folder on PATH
};

std::string WithoutLastBackslash(const std::string& folder)
{
    return folder.substr(0, folder.size() - 1);
}

// GetShortPathName: the folder by its 8.3 name, or empty when it has none
// that differs from its long name.
std::string ShortName(const std::string& folder)
{
    char name[MAX_PATH] = "";
    DWORD length = ::GetShortPathNameA(folder.c_str(), name, MAX_PATH);
    if (length == 0 || length >= MAX_PATH || Lower(name) == Lower(folder)) return std::string();
    return name;
}

// How PATH names the planted folders, besides the PATH folder (in quotes)
// and the system folder.
struct PathCase {
    const char* what;
    std::string (*path)(const CaseFolders& folders);
};

const PathCase kPathCases[] = {
    // The current folder as "." and by a relative name, and the program's and
    // the current folder by their full paths, with and without the last
    // backslash, before and after the PATH folder (the order among added
    // folders is the system's); besides a folder that does not exist.
    {"full paths",
     [](const CaseFolders& folders) {
         return ".;relative;C:\\no-such-folder-of-mirvane;" + folders.program + ";" + folders.current + ";\"" +
                folders.onPath + "\";" + WithoutLastBackslash(folders.program) + ";" +
                WithoutLastBackslash(folders.current);
     }},
    // Other spellings of the same folders: their short (8.3) names, one
    // folder at a time, and the "\\?\" form that takes a path as it stands.
    {"the program's folder by its short name",
     [](const CaseFolders& folders) {
         return ShortName(folders.program) + ";\"" + folders.onPath + "\";" +
                WithoutLastBackslash(ShortName(folders.program));
     }},
    {"the current folder by its short name",
     [](const CaseFolders& folders) {
         return ShortName(folders.current) + ";\"" + folders.onPath + "\";" +
                WithoutLastBackslash(ShortName(folders.current));
     }},
    {"\\\\?\\ forms",
     [](const CaseFolders& folders) {
         return "\\\\?\\" + folders.program + ";\\\\?\\" + WithoutLastBackslash(folders.current) + ";\"" +
                folders.onPath + "\"";
     }},
};

TEST(LibrarySearch, AnAppletGetsTheSystemFoldersLibrariesAndThoseOnPathNeverThePlantedOnes)
{
    for (const PathCase& pathCase : kPathCases) {
        SCOPED_TRACE(pathCase.what);
        SystemFolder system;
        ScratchFolders scratch;
        // The folder names are long, so that each has a short name of another spelling.
        CaseFolders folders{scratch.Make("unpacked program"), scratch.Make("started from here"),
                            scratch.Make("on the path")};
        const std::string relative = scratch.Make("started from here\\relative");
        ASSERT_NE("", ShortName(folders.program)) << "the system gives the folder no short name of its own";
        ASSERT_NE("", ShortName(folders.current)) << "the system gives the folder no short name of its own";
        Copy(testing_support::SystemFolder::BuildFolder() + "Mirvane.exe", folders.program + "Mirvane.exe");

        system.AddFile("searcher.cpl", ReadFileBytes(FixturePath("searcher.cpl")));
        for (const SearchLibrary& library : kSearchLibraries) {
            SCOPED_TRACE(library.name);
            const std::string built = FixturePath(library.name);
            // The system folder's libraries are on PATH too, where they must not
            // win over the system folder's copies.
            if (library.systemFolder) system.AddFile(library.name, ReadFileBytes(built));
            Copy(built, folders.onPath + library.name);
            // The planted copies: wherever Windows would look before the system
            // folder or PATH, and wherever a PATH entry that is skipped leads.
            for (const std::string& planted : {folders.program, folders.current, relative}) {
                Copy(built, planted + library.name);
            }
        }
        if (HasFatalFailure()) return;

        const std::string path = pathCase.path(folders) + ";" + SystemFolder::Path();
        SCOPED_TRACE("PATH=" + path);
        const std::string report = scratch.Root() + "report.txt";
        ChildProgram mirvane(folders.program + "Mirvane.exe", folders.current,
                             {"PATH=" + path, std::string(kLibraryReportVariable) + "=" + report});
        ASSERT_TRUE(mirvane.Started());
        HWND main = mirvane.WaitForWindow("Mirvane - Ready", 60000);
        ASSERT_NE(nullptr, main) << "the program did not come up; windows: " << mirvane.Titles();
        // The first scan runs 50 ms after the window shows; it ends at the same title.
        DWORD start = ::GetTickCount();
        while (ReportLines(report).size() < std::size(kSearchLibraries) && ::GetTickCount() - start < 30000) {
            ::Sleep(50);
        }
        ::PostMessageA(main, WM_CLOSE, 0, 0);
        EXPECT_EQ(0, mirvane.WaitForExit(30000));

        std::vector<std::string> expected;
        for (const SearchLibrary& library : kSearchLibraries) {
            const std::string folder = library.systemFolder ? SystemFolder::Path() : folders.onPath;
            expected.push_back(Lower(std::string(library.name) + " " + folder + library.name));
        }
        EXPECT_EQ(expected, ReportLines(report)) << "the copies the applet got; none when it did not load or run";
    }
}

// Files that make the system take a program's libraries from beside it: a
// folder or a file named after the program with ".local" (redirection), and a
// common controls library of its own beside it and in the current folder.
struct PlantCase {
    const char* what;
    void (*plant)(const std::string& program, const std::string& current);
};

void PlantLibraries(const std::string& folder)
{
    for (const SearchLibrary& library : kSearchLibraries) Copy(FixturePath(library.name), folder + library.name);
    // Not the common controls: a library that exports none of them.
    Copy(FixturePath("searchimport.dll"), folder + "comctl32.dll");
}

const PlantCase kPlantCases[] = {
    {"a .local folder",
     [](const std::string& program, const std::string&) {
         ::CreateDirectoryA((program + "Mirvane.exe.local").c_str(), nullptr);
         PlantLibraries(program + "Mirvane.exe.local\\");
     }},
    {"a .local file",
     [](const std::string& program, const std::string&) {
         std::ofstream(program + "Mirvane.exe.local", std::ios::binary) << "";
         PlantLibraries(program);
     }},
    {"a common controls library beside the program and in the current folder",
     [](const std::string& program, const std::string& current) {
         Copy(FixturePath("searchimport.dll"), program + "comctl32.dll");
         Copy(FixturePath("searchimport.dll"), current + "comctl32.dll");
     }},
};

TEST(LibrarySearch, RedirectionAndAPlantedCommonControlsLibraryGiveNeitherTheProgramNorTheAppletAPlantedCopy)
{
    for (const PlantCase& plantCase : kPlantCases) {
        SCOPED_TRACE(plantCase.what);
        SystemFolder system;
        ScratchFolders scratch;
        const std::string program = scratch.Make("unpacked");
        const std::string current = scratch.Make("current");
        const std::string onPath = scratch.Make("on-path");
        Copy(testing_support::SystemFolder::BuildFolder() + "Mirvane.exe", program + "Mirvane.exe");
        system.AddFile("searcher.cpl", ReadFileBytes(FixturePath("searcher.cpl")));
        for (const SearchLibrary& library : kSearchLibraries) {
            const std::string built = FixturePath(library.name);
            if (library.systemFolder) system.AddFile(library.name, ReadFileBytes(built));
            Copy(built, onPath + library.name);
        }
        plantCase.plant(program, current);
        if (HasFatalFailure()) return;

        const std::string report = scratch.Root() + "report.txt";
        ChildProgram mirvane(program + "Mirvane.exe", current,
                             {"PATH=" + onPath + ";" + SystemFolder::Path(),
                              std::string(kLibraryReportVariable) + "=" + report});
        ASSERT_TRUE(mirvane.Started());
        HWND main = mirvane.WaitForWindow("Mirvane - Ready", 60000);
        ASSERT_NE(nullptr, main) << "the program did not come up; windows: " << mirvane.Titles();
        DWORD start = ::GetTickCount();
        while (ReportLines(report).size() < std::size(kSearchLibraries) && ::GetTickCount() - start < 30000) {
            ::Sleep(50);
        }
        ::PostMessageA(main, WM_CLOSE, 0, 0);
        EXPECT_EQ(0, mirvane.WaitForExit(30000));

        std::vector<std::string> expected;
        for (const SearchLibrary& library : kSearchLibraries) {
            const std::string folder = library.systemFolder ? SystemFolder::Path() : onPath;
            expected.push_back(Lower(std::string(library.name) + " " + folder + library.name));
        }
        EXPECT_EQ(expected, ReportLines(report)) << "the copies the applet got; none when it did not load or run";
    }
}

TEST(LibrarySearch, AManifestPlantedBesideTheProgramNamesNoLibraryForIt)
{
    SystemFolder system;
    ScratchFolders scratch;
    const std::string program = scratch.Make("unpacked");
    const std::string onPath = scratch.Make("on-path");
    Copy(testing_support::SystemFolder::BuildFolder() + "Mirvane.exe", program + "Mirvane.exe");
    system.AddFile("searcher.cpl", ReadFileBytes(FixturePath("searcher.cpl")));
    // A program without a manifest of its own reads this file at its start,
    // and the system then takes every library it names as the program's own
    // files, from beside the program, whoever asks for them by name.
    std::string manifest =
        "<?xml version=\"1.0\" encoding=\"UTF-8\" standalone=\"yes\"?>\r\n"
        "<assembly xmlns=\"urn:schemas-microsoft-com:asm.v1\" manifestVersion=\"1.0\">\r\n"
        "  <assemblyIdentity type=\"win32\" name=\"Planted.Mirvane\" version=\"1.0.0.0\"/>\r\n";
    for (const SearchLibrary& library : kSearchLibraries) {
        const std::string built = FixturePath(library.name);
        if (library.systemFolder) system.AddFile(library.name, ReadFileBytes(built));
        Copy(built, onPath + library.name);
        Copy(built, program + library.name);
        manifest += std::string("  <file name=\"") + library.name + "\"/>\r\n";
    }
    manifest += "</assembly>\r\n";
    {
        std::ofstream planted(program + "Mirvane.exe.manifest", std::ios::binary);
        planted << manifest;
    }
    if (HasFatalFailure()) return;

    const std::string report = scratch.Root() + "report.txt";
    ChildProgram mirvane(program + "Mirvane.exe", scratch.Root(),
                         {"PATH=" + onPath + ";" + SystemFolder::Path(),
                          std::string(kLibraryReportVariable) + "=" + report});
    ASSERT_TRUE(mirvane.Started());
    HWND main = mirvane.WaitForWindow("Mirvane - Ready", 60000);
    ASSERT_NE(nullptr, main) << "the program did not come up; windows: " << mirvane.Titles();
    DWORD start = ::GetTickCount();
    while (ReportLines(report).size() < std::size(kSearchLibraries) && ::GetTickCount() - start < 30000) ::Sleep(50);
    ::PostMessageA(main, WM_CLOSE, 0, 0);
    EXPECT_EQ(0, mirvane.WaitForExit(30000));

    std::vector<std::string> expected;
    for (const SearchLibrary& library : kSearchLibraries) {
        const std::string folder = library.systemFolder ? SystemFolder::Path() : onPath;
        expected.push_back(Lower(std::string(library.name) + " " + folder + library.name));
    }
    EXPECT_EQ(expected, ReportLines(report)) << "the copies the applet got; none when it did not load or run";
}

// Wine's own setting for one program: it then gives that program no comctl32
// at all, as a system whose copy is missing or damaged would. Removed again
// with the object.
class CommonControlsWithheld {
public:
    explicit CommonControlsWithheld(const std::string& exeName)
        : m_key("Software\\Wine\\AppDefaults\\" + exeName + "\\DllOverrides")
    {
        HKEY key = nullptr;
        if (::RegCreateKeyExA(HKEY_CURRENT_USER, m_key.c_str(), 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
            ERROR_SUCCESS) {
            return;
        }
        m_set = ::RegSetValueExA(key, "comctl32", 0, REG_SZ, reinterpret_cast<const BYTE*>(""), 1) == ERROR_SUCCESS;
        ::RegCloseKey(key);
    }
    ~CommonControlsWithheld()
    {
        ::RegDeleteKeyA(HKEY_CURRENT_USER, m_key.c_str());
        ::RegDeleteKeyA(HKEY_CURRENT_USER, m_key.substr(0, m_key.rfind('\\')).c_str());
    }
    CommonControlsWithheld(const CommonControlsWithheld&) = delete;
    CommonControlsWithheld& operator=(const CommonControlsWithheld&) = delete;

    bool Set() const { return m_set; }

private:
    std::string m_key;
    bool m_set = false;
};

TEST(StartUp, WithoutTheCommonControlsItSaysSoAndEnds)
{
    // A copy of the program under a name of its own, so that the setting
    // holds for this start alone.
    ScratchFolders scratch;
    const std::string exe = scratch.Root() + "Mirvane-without-controls.exe";
    Copy(testing_support::SystemFolder::BuildFolder() + "Mirvane.exe", exe);
    CommonControlsWithheld withheld("Mirvane-without-controls.exe");
    ASSERT_TRUE(withheld.Set());
    ChildProgram mirvane(exe, scratch.Root(), {});
    ASSERT_TRUE(mirvane.Started());
    HWND box = mirvane.WaitForWindow("Mirvane", 60000);
    ASSERT_NE(nullptr, box) << "no message box came up; windows: " << mirvane.Titles();
    std::string texts;
    ::EnumChildWindows(box, &CollectText, reinterpret_cast<LPARAM>(&texts));
    EXPECT_NE(std::string::npos, texts.find("the common controls library (comctl32.dll) could not be loaded")) << texts;
    EXPECT_EQ(nullptr, mirvane.WaitForWindow("Mirvane - Ready", 0)) << "the main window came up regardless";
    ::PostMessageA(box, WM_COMMAND, IDOK, 0);
    EXPECT_EQ(1, mirvane.WaitForExit(30000)) << "the program did not end with a failure once the box was answered";
}

}  // namespace
