// Mirvane.exe in a process of its own, started, watched and steered from a
// test as a user would: its window, its list, its title and its end.
#pragma once

#include <windows.h>

#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "AppletLog.h"
#include "RealInput.h"
#include "SystemFolder.h"
#include "WindowTesting.h"
#include "resource.h"

namespace testing_support {

inline std::string ProgramPath()
{
    return SystemFolder::BuildFolder() + "Mirvane.exe";
}

struct TitleSearch {
    DWORD processId;
    const char* title;
    HWND found;
};

inline BOOL CALLBACK MatchTitledWindow(HWND hwnd, LPARAM context)
{
    auto* search = reinterpret_cast<TitleSearch*>(context);
    DWORD processId = 0;
    ::GetWindowThreadProcessId(hwnd, &processId);
    char text[256] = "";
    ::GetWindowTextA(hwnd, text, sizeof text);
    if (processId != search->processId || std::string(text) != search->title) return TRUE;
    search->found = hwnd;
    return FALSE;
}

// A top-level window of the process titled exactly title, or null.
inline HWND FindWindowOf(DWORD processId, const char* title)
{
    TitleSearch search{processId, title, nullptr};
    ::EnumWindows(&MatchTitledWindow, reinterpret_cast<LPARAM>(&search));
    return search.found;
}

inline bool WaitFor(const std::function<bool()>& condition, DWORD milliseconds)
{
    DWORD start = ::GetTickCount();
    while (!condition()) {
        if (::GetTickCount() - start > milliseconds) return false;
        ::Sleep(20);
    }
    return true;
}

// Mirvane.exe started as a child process, watched and steered from here.
class Program {
public:
    Program()
    {
        STARTUPINFOA startup{};
        startup.cb = sizeof startup;
        std::string path = ProgramPath();
        std::string commandLine = "\"" + path + "\"";
        m_started = ::CreateProcessA(path.c_str(), &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr,
                                     &startup, &m_process) != FALSE;
    }
    // A Mirvane.exe that is already running, started by another process.
    explicit Program(DWORD processId)
    {
        m_process.dwProcessId = processId;
        m_process.hProcess =
            ::OpenProcess(SYNCHRONIZE | PROCESS_TERMINATE | PROCESS_QUERY_INFORMATION, FALSE, processId);
        m_started = m_process.hProcess != nullptr;
    }
    ~Program()
    {
        if (!m_started) return;
        if (!Ended(0)) Kill();
        if (m_process.hThread) ::CloseHandle(m_process.hThread);
        ::CloseHandle(m_process.hProcess);
    }
    Program(const Program&) = delete;
    Program& operator=(const Program&) = delete;

    bool Started() const { return m_started; }
    DWORD Id() const { return m_process.dwProcessId; }
    // The name of the process's marks in the registry: "<id>-<creation time>",
    // the creation time's FILETIME in 16 hex digits.
    std::string MarkName() const
    {
        FILETIME created{}, ended{}, kernel{}, user{};
        ::GetProcessTimes(m_process.hProcess, &created, &ended, &kernel, &user);
        char name[32];
        std::snprintf(name, sizeof name, "%lu-%08lx%08lx", static_cast<unsigned long>(m_process.dwProcessId),
                      static_cast<unsigned long>(created.dwHighDateTime),
                      static_cast<unsigned long>(created.dwLowDateTime));
        return name;
    }
    bool Ended(DWORD waitMs) const { return ::WaitForSingleObject(m_process.hProcess, waitMs) == WAIT_OBJECT_0; }
    void Kill() const
    {
        ::TerminateProcess(m_process.hProcess, 1);
        ::WaitForSingleObject(m_process.hProcess, 30000);
    }
    DWORD ExitCode() const
    {
        DWORD code = 0;
        ::GetExitCodeProcess(m_process.hProcess, &code);
        return code;
    }

    HWND Window()
    {
        if (!m_window) {
            m_window = FindDialogOfProcess(m_process.dwProcessId, IDC_APPLET_LIST);
        }
        return m_window;
    }
    HWND List() { return Window() ? ::GetDlgItem(Window(), IDC_APPLET_LIST) : nullptr; }

    std::string Title()
    {
        char title[1024] = "";
        if (Window()) ::GetWindowTextA(Window(), title, sizeof title);
        return title;
    }

    // The entries, read through messages that the program's thread answers
    // only between its own messages, so never half-way through a scan.
    std::vector<std::string> Entries()
    {
        std::vector<std::string> entries;
        DWORD_PTR count = 0;
        if (!List() || !::SendMessageTimeoutW(List(), LB_GETCOUNT, 0, 0, SMTO_NORMAL, 5000, &count)) return entries;
        for (DWORD_PTR i = 0; i < count; ++i) {
            wchar_t text[1024] = L"";
            DWORD_PTR length = 0;
            if (!::SendMessageTimeoutW(List(), LB_GETTEXTLEN, i, 0, SMTO_NORMAL, 5000, &length) || length >= 1024)
                continue;
            ::SendMessageTimeoutW(List(), LB_GETTEXT, i, reinterpret_cast<LPARAM>(text), SMTO_NORMAL, 5000, nullptr);
            char narrow[1024] = "";
            ::WideCharToMultiByte(CP_ACP, 0, text, -1, narrow, sizeof narrow, nullptr, nullptr);
            entries.push_back(narrow);
        }
        return entries;
    }

    // Ready, with exactly these entries.
    bool WaitReadyWith(const std::vector<std::string>& expected, DWORD milliseconds = 60000)
    {
        return WaitFor([&] { return !Ended(0) && Title() == "Mirvane - Ready" && Entries() == expected; },
                       milliseconds);
    }

    int IndexOf(const std::string& entry)
    {
        std::vector<std::string> entries = Entries();
        for (size_t i = 0; i < entries.size(); ++i) {
            if (entries[i] == entry) return static_cast<int>(i);
        }
        return -1;
    }

    // Selects the entry as a click does, so that the title shows its description.
    bool Select(const std::string& entry)
    {
        int index = IndexOf(entry);
        if (index < 0) return false;
        DWORD_PTR ignored = 0;
        ::SendMessageTimeoutA(List(), LB_SETCURSEL, static_cast<WPARAM>(index), 0, SMTO_NORMAL, 5000, &ignored);
        ::SendMessageTimeoutA(Window(), WM_COMMAND, MAKEWPARAM(IDC_APPLET_LIST, LBN_SELCHANGE),
                              reinterpret_cast<LPARAM>(List()), SMTO_NORMAL, 5000, &ignored);
        return true;
    }

    // Open, as a double click on the selected entry.
    void OpenSelected()
    {
        ::PostMessageA(Window(), WM_COMMAND, MAKEWPARAM(IDC_APPLET_LIST, LBN_DBLCLK), reinterpret_cast<LPARAM>(List()));
    }

    // Delete from the entry's menu, confirmed with the user's own click on Yes
    // (the box takes no posted or sent answer).
    bool DeleteSelected()
    {
        ::PostMessageA(List(), WM_COMMAND, MAKEWPARAM(ID_APPLET_DELETE, 0), 0);
        HWND confirm = nullptr;
        if (!WaitFor([&] { return (confirm = FindWindowOf(m_process.dwProcessId, "Confirm")) != nullptr; }, 20000))
            return false;
        return RealInputNow(RealInput::Click(::GetDlgItem(confirm, IDYES)));
    }

    bool Close()
    {
        if (Window()) ::PostMessageA(Window(), WM_CLOSE, 0, 0);
        return Ended(30000);
    }

private:
    PROCESS_INFORMATION m_process{};
    bool m_started = false;
    HWND m_window = nullptr;
};

// The program's key, both targets' sets: no mark, quarantine or record of a
// case may reach another case's run.
inline void ClearProgramKey()
{
    const char programKey[] = "Software\\Mirvane Project\\Mirvane";
    ::RegDeleteTreeA(HKEY_CURRENT_USER, programKey);
    ::RegDeleteKeyA(HKEY_CURRENT_USER, programKey);
    // Delete's records, in the machine's key.
    for (const char* records :
         {"Software\\Mirvane Project\\Mirvane\\x86\\Disabled", "Software\\Mirvane Project\\Mirvane\\x64\\Disabled"}) {
        ::RegDeleteKeyExA(HKEY_LOCAL_MACHINE, records, KEY_WOW64_64KEY, 0);
    }
}

// The sound module, whose three entries these cases list beside the faulty
// module's.
const char kSound[] = "strings3.cpl";
const std::vector<std::string> kSoundEntries = {"Fixture Alpha", "Fixture Beta", "Fixture Gamma"};

// What the list shows for the folder, each file's entries in the search's
// order: the sound module's three, one entry for each file in single, the
// faulty module's three for any other.
inline std::vector<std::string> ExpectedEntries(const SystemFolder& folder, const std::vector<std::string>& single)
{
    std::vector<std::string> entries;
    for (const std::string& name : folder.SearchOrder()) {
        std::string base = name.substr(0, name.size() - 4);
        if (SameModuleName(name, kSound)) {
            entries.insert(entries.end(), kSoundEntries.begin(), kSoundEntries.end());
            continue;
        }
        bool one = false;
        for (const std::string& file : single) one = one || SameModuleName(name, file);
        if (one) {
            entries.push_back(base);
        } else {
            for (int n = 0; n < 3; ++n) entries.push_back(base + " " + std::to_string(n));
        }
    }
    return entries;
}

}  // namespace testing_support
