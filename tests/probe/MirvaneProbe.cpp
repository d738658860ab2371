// MirvaneProbe COMMAND [ARGS]: watches a running Mirvane from another process.
//
//   wait-ready [SECONDS]  waits until the main window exists, has run its
//                         first scan and answers messages; prints its title
//   close [SECONDS]       asks the main window to close; succeeds only when the
//                         window was there, went, and the program's process
//                         then ended with exit code 0
//   serve                 answers the queries below, one per line read from
//                         standard input, until end of input
//
// Queries of serve, each answered with one line, "ok" and tab-separated
// fields, or "none" when the window asked about is not there. Text is UTF-8
// with backslash, tab, line feed and carriage return escaped as \\, \t, \n
// and \r; rectangles are "left top right bottom" in the desktop's coordinates.
//
//   title                 the main window's title and whether it is enabled (1/0)
//   rect                  the main window's rectangle
//   entries               the list's entries, in order
//   selection             the list's selected index, -1 for none
//   item N                the rectangle of the list's entry N
//   list                  the rectangle of the list's client area
//   window TITLE          a visible top-level window titled exactly TITLE: its
//                         rectangle, whether it is enabled, its owner's title,
//                         whether its owner is a window of the main window's
//                         process (1/0), and whether it is the foreground window
//   front                 the title of the foreground window, whether it is the
//                         main window (1/0), its class, and whether it is visible (1/0)
//   controls TITLE        that window's child controls: "class|text|rectangle" each
//   hit CODE TITLE        the centre of the part of that window that answers
//                         WM_NCHITTEST with CODE (20 the close box, 3 the
//                         system-menu icon)
//   menu                  the rectangle of the popup menu that is open
//   tooltip               the main window's tooltip while it shows: its rectangle
//                         and its text
//   running               1 while a Mirvane.exe process exists, else 0
//
// MIRVANE_DESKTOP names the Wine desktop the program runs on, if not this one.
// Exit code 0 on success; 1 when the window did not come or go in time, or
// (close) was not there or the program did not end with exit code 0, which
// standard error then says.
#include <windows.h>
#include <commctrl.h>
#include <tlhelp32.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <functional>
#include <iostream>
#include <sstream>
#include <string>
#include <vector>

namespace {

// The desktop the program runs on: Wine's virtual desktop when
// MIRVANE_DESKTOP names it, else this process's own.
HDESK ProgramDesktop()
{
    const char* name = std::getenv("MIRVANE_DESKTOP");
    if (!name || !*name) return nullptr;
    return ::OpenDesktopA(name, 0, FALSE, DESKTOP_READOBJECTS | DESKTOP_ENUMERATE);
}

DWORD WINAPI ReadForeground(void* result)
{
    // The foreground window is the thread's desktop's: this thread moves to
    // the program's first. It has no window, so the move is allowed.
    if (HDESK desktop = ProgramDesktop()) {
        ::SetThreadDesktop(desktop);
    }
    *static_cast<HWND*>(result) = ::GetForegroundWindow();
    return 0;
}

// The foreground window of the desktop the program runs on.
HWND ProgramForeground()
{
    HWND front = nullptr;
    HANDLE thread = ::CreateThread(nullptr, 0, &ReadForeground, &front, 0, nullptr);
    if (!thread) return nullptr;
    ::WaitForSingleObject(thread, 5000);
    ::CloseHandle(thread);
    return front;
}

struct TopLevelSearch {
    const std::function<bool(HWND)>* matches;
    HWND found;
};

BOOL CALLBACK VisitTopLevel(HWND hwnd, LPARAM context)
{
    auto* search = reinterpret_cast<TopLevelSearch*>(context);
    if (!(*search->matches)(hwnd)) return TRUE;
    search->found = hwnd;
    return FALSE;
}

// The first top-level window of the program's desktop that matches.
HWND FindTopLevel(const std::function<bool(HWND)>& matches)
{
    TopLevelSearch search{&matches, nullptr};
    HDESK desktop = ProgramDesktop();
    if (desktop) {
        ::EnumDesktopWindows(desktop, &VisitTopLevel, reinterpret_cast<LPARAM>(&search));
        ::CloseDesktop(desktop);
    } else {
        ::EnumWindows(&VisitTopLevel, reinterpret_cast<LPARAM>(&search));
    }
    return search.found;
}

// A top-level window is shown when it has the style; IsWindowVisible also
// asks the calling thread's own desktop window, which is not the program's.
bool IsShown(HWND hwnd)
{
    return (::GetWindowLongW(hwnd, GWL_STYLE) & WS_VISIBLE) != 0;
}

std::string ClassOf(HWND hwnd)
{
    char name[64] = "";
    ::GetClassNameA(hwnd, name, sizeof name);
    return name;
}

std::string Utf8(const wchar_t* text, int length)
{
    if (length <= 0) return "";
    int size = ::WideCharToMultiByte(CP_UTF8, 0, text, length, nullptr, 0, nullptr, nullptr);
    std::string out(static_cast<size_t>(size), '\0');
    ::WideCharToMultiByte(CP_UTF8, 0, text, length, &out[0], size, nullptr, nullptr);
    return out;
}

// Titles are read in UTF-16: across processes the single-byte calls may hand
// back the other process's text unconverted.
std::string TitleOf(HWND hwnd)
{
    wchar_t title[1024] = L"";
    int length = ::GetWindowTextW(hwnd, title, 1024);
    return Utf8(title, length);
}

// The id of the running Mirvane.exe process, 0 when there is none.
DWORD ProgramProcess()
{
    HANDLE snapshot = ::CreateToolhelp32Snapshot(TH32CS_SNAPPROCESS, 0);
    if (snapshot == INVALID_HANDLE_VALUE) return 0;
    PROCESSENTRY32W entry{};
    entry.dwSize = sizeof entry;
    // The program's applet hosts are Mirvane.exe too, each started by it:
    // the program is the Mirvane.exe that no other Mirvane.exe started.
    std::vector<PROCESSENTRY32W> programs;
    for (BOOL more = ::Process32FirstW(snapshot, &entry); more; more = ::Process32NextW(snapshot, &entry)) {
        if (_wcsicmp(entry.szExeFile, L"Mirvane.exe") == 0) programs.push_back(entry);
    }
    ::CloseHandle(snapshot);
    for (const PROCESSENTRY32W& candidate : programs) {
        bool host = false;
        for (const PROCESSENTRY32W& other : programs)
            host = host || other.th32ProcessID == candidate.th32ParentProcessID;
        if (!host) return candidate.th32ProcessID;
    }
    return 0;
}

HWND MainWindow()
{
    // The main window is the program's shown dialog that holds the applet
    // list; its title is anything the program last showed. While it is
    // created hidden, its title is still the template's.
    DWORD program = ProgramProcess();
    if (!program) return nullptr;
    return FindTopLevel([program](HWND hwnd) {
        DWORD process = 0;
        ::GetWindowThreadProcessId(hwnd, &process);
        return process == program && IsShown(hwnd) && ClassOf(hwnd) == "#32770" && ::GetDlgItem(hwnd, 1000);
    });
}

HWND MainList()
{
    HWND main = MainWindow();
    return main ? ::GetDlgItem(main, 1000) : nullptr;
}

// A buffer in another process, for the messages whose parameters point to
// memory that the window system does not carry across.
class RemoteBuffer {
public:
    RemoteBuffer(HWND window, size_t size) : m_size(size)
    {
        DWORD processId = 0;
        ::GetWindowThreadProcessId(window, &processId);
        m_process = ::OpenProcess(PROCESS_VM_OPERATION | PROCESS_VM_READ | PROCESS_VM_WRITE, FALSE, processId);
        if (m_process) m_address = ::VirtualAllocEx(m_process, nullptr, size, MEM_COMMIT, PAGE_READWRITE);
    }
    ~RemoteBuffer()
    {
        if (m_address) ::VirtualFreeEx(m_process, m_address, 0, MEM_RELEASE);
        if (m_process) ::CloseHandle(m_process);
    }
    RemoteBuffer(const RemoteBuffer&) = delete;
    RemoteBuffer& operator=(const RemoteBuffer&) = delete;

    bool Valid() const { return m_address != nullptr; }
    char* Address() const { return static_cast<char*>(m_address); }
    bool Write(size_t offset, const void* data, size_t size)
    {
        return offset + size <= m_size && ::WriteProcessMemory(m_process, Address() + offset, data, size, nullptr);
    }
    bool Read(size_t offset, void* data, size_t size) const
    {
        return offset + size <= m_size && ::ReadProcessMemory(m_process, Address() + offset, data, size, nullptr);
    }

private:
    size_t m_size;
    HANDLE m_process = nullptr;
    void* m_address = nullptr;
};

std::string RectText(const RECT& rect)
{
    std::ostringstream out;
    out << rect.left << ' ' << rect.top << ' ' << rect.right << ' ' << rect.bottom;
    return out.str();
}

const char kNone[] = "none";

// A field never holds the line's separators: backslash, tab, line feed and
// carriage return stand as \\, \t, \n and \r.
std::string Escaped(const std::string& field)
{
    std::string out;
    for (char c : field) {
        switch (c) {
            case '\\':
                out += "\\\\";
                break;
            case '\t':
                out += "\\t";
                break;
            case '\n':
                out += "\\n";
                break;
            case '\r':
                out += "\\r";
                break;
            default:
                out += c;
        }
    }
    return out;
}

std::string Ok(const std::vector<std::string>& fields)
{
    std::string line = "ok";
    for (const std::string& field : fields) line += "\t" + Escaped(field);
    return line;
}

std::string QueryTitle()
{
    HWND main = MainWindow();
    if (!main) return kNone;
    return Ok({TitleOf(main), ::IsWindowEnabled(main) ? "1" : "0"});
}

std::string QueryRect()
{
    HWND main = MainWindow();
    if (!main) return kNone;
    RECT rect;
    ::GetWindowRect(main, &rect);
    return Ok({RectText(rect)});
}

std::string QueryEntries()
{
    HWND list = MainList();
    if (!list) return kNone;
    std::vector<std::string> entries;
    LRESULT count = ::SendMessageW(list, LB_GETCOUNT, 0, 0);
    for (LRESULT i = 0; i < count; ++i) {
        LRESULT length = ::SendMessageW(list, LB_GETTEXTLEN, static_cast<WPARAM>(i), 0);
        if (length < 0 || length > 4096) continue;
        std::vector<wchar_t> text(static_cast<size_t>(length) + 1, L'\0');
        ::SendMessageW(list, LB_GETTEXT, static_cast<WPARAM>(i), reinterpret_cast<LPARAM>(text.data()));
        entries.push_back(Utf8(text.data(), static_cast<int>(wcslen(text.data()))));
    }
    return Ok(entries);
}

std::string QuerySelection()
{
    HWND list = MainList();
    if (!list) return kNone;
    return Ok({std::to_string(static_cast<int>(::SendMessageW(list, LB_GETCURSEL, 0, 0)))});
}

std::string QueryItem(int index)
{
    HWND list = MainList();
    if (!list) return kNone;
    // The window system carries this rectangle across processes itself.
    RECT rect{};
    if (::SendMessageW(list, LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect)) == LB_ERR) {
        return kNone;
    }
    ::MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return Ok({RectText(rect)});
}

std::string QueryList()
{
    HWND list = MainList();
    if (!list) return kNone;
    RECT rect;
    ::GetClientRect(list, &rect);
    ::MapWindowPoints(list, nullptr, reinterpret_cast<POINT*>(&rect), 2);
    return Ok({RectText(rect)});
}

HWND WindowTitled(const std::string& title)
{
    return FindTopLevel([&](HWND hwnd) { return IsShown(hwnd) && TitleOf(hwnd) == title; });
}

std::string QueryWindow(const std::string& title)
{
    HWND window = WindowTitled(title);
    if (!window) return kNone;
    RECT rect;
    ::GetWindowRect(window, &rect);
    HWND owner = ::GetWindow(window, GW_OWNER);
    DWORD ownerProcess = 0;
    DWORD mainProcess = 0;
    if (owner) ::GetWindowThreadProcessId(owner, &ownerProcess);
    if (HWND main = MainWindow()) ::GetWindowThreadProcessId(main, &mainProcess);
    bool ownedByMirvane = owner && ownerProcess == mainProcess;
    return Ok({RectText(rect), ::IsWindowEnabled(window) ? "1" : "0", owner ? TitleOf(owner) : "",
               ownedByMirvane ? "1" : "0", ProgramForeground() == window ? "1" : "0"});
}

std::string QueryFront()
{
    HWND front = ProgramForeground();
    if (!front) return kNone;
    return Ok(
        {TitleOf(front), front == MainWindow() ? "1" : "0", ClassOf(front), ::IsWindowVisible(front) ? "1" : "0"});
}

std::string QueryControls(const std::string& title)
{
    HWND window = WindowTitled(title);
    if (!window) return kNone;
    std::vector<std::string> controls;
    for (HWND child = ::GetWindow(window, GW_CHILD); child; child = ::GetWindow(child, GW_HWNDNEXT)) {
        RECT rect;
        ::GetWindowRect(child, &rect);
        controls.push_back(ClassOf(child) + "|" + TitleOf(child) + "|" + RectText(rect));
    }
    return Ok(controls);
}

// The centre of the part of a window's frame that answers WM_NCHITTEST with
// code: the window itself says where its close box or system-menu icon is.
std::string QueryHitArea(const std::string& argument)
{
    size_t space = argument.find(' ');
    if (space == std::string::npos) return "error\tusage: hit CODE TITLE";
    LRESULT code = std::atoi(argument.substr(0, space).c_str());
    HWND window = WindowTitled(argument.substr(space + 1));
    if (!window) return kNone;
    auto hitAt = [window](int x, int y) -> LRESULT {
        DWORD_PTR hit = HTNOWHERE;
        if (!::SendMessageTimeoutW(window, WM_NCHITTEST, 0, MAKELPARAM(x, y), SMTO_NORMAL, 2000, &hit))
            return HTNOWHERE;
        return static_cast<LRESULT>(hit);
    };
    RECT rect;
    ::GetWindowRect(window, &rect);
    for (int y = rect.top; y < rect.bottom && y < rect.top + 60; y += 2) {
        for (int x = rect.left; x < rect.right; x += 2) {
            if (hitAt(x, y) != code) continue;
            int left = x, right = x;
            while (left > rect.left && hitAt(left - 1, y) == code) --left;
            while (right + 1 < rect.right && hitAt(right + 1, y) == code) ++right;
            int centreX = (left + right) / 2;
            int top = y, bottom = y;
            while (top > rect.top && hitAt(centreX, top - 1) == code) --top;
            while (bottom + 1 < rect.bottom && hitAt(centreX, bottom + 1) == code) ++bottom;
            return Ok({std::to_string(centreX) + " " + std::to_string((top + bottom) / 2)});
        }
    }
    return kNone;
}

std::string QueryMenu()
{
    HWND menu = FindTopLevel([](HWND hwnd) { return IsShown(hwnd) && ClassOf(hwnd) == "#32768"; });
    if (!menu) return kNone;
    RECT rect;
    ::GetWindowRect(menu, &rect);
    return Ok({RectText(rect)});
}

std::string QueryTooltip()
{
    HWND main = MainWindow();
    HWND list = MainList();
    if (!main || !list) return kNone;
    HWND tip = FindTopLevel([&](HWND hwnd) {
        return IsShown(hwnd) && ClassOf(hwnd) == TOOLTIPS_CLASSA && ::GetWindow(hwnd, GW_OWNER) == main;
    });
    if (!tip) return kNone;
    RECT rect;
    ::GetWindowRect(tip, &rect);

    // The tool is the list box itself, filed under the dialog.
    const size_t textChars = 1024;
    RemoteBuffer remote(tip, sizeof(TOOLINFOW) + textChars * sizeof(wchar_t));
    if (!remote.Valid()) return kNone;
    TOOLINFOW tool{};
    tool.cbSize = TTTOOLINFOW_V2_SIZE;
    tool.hwnd = main;
    tool.uId = reinterpret_cast<UINT_PTR>(list);
    tool.lpszText = reinterpret_cast<LPWSTR>(remote.Address() + sizeof(TOOLINFOW));
    wchar_t empty = L'\0';
    remote.Write(0, &tool, sizeof tool);
    remote.Write(sizeof(TOOLINFOW), &empty, sizeof empty);
    ::SendMessageW(tip, TTM_GETTEXTW, textChars, reinterpret_cast<LPARAM>(remote.Address()));
    std::vector<wchar_t> text(textChars, L'\0');
    remote.Read(sizeof(TOOLINFOW), text.data(), (textChars - 1) * sizeof(wchar_t));
    return Ok({RectText(rect), Utf8(text.data(), static_cast<int>(wcslen(text.data())))});
}

std::string QueryRunning()
{
    return Ok({ProgramProcess() ? "1" : "0"});
}

std::string Answer(const std::string& line)
{
    size_t space = line.find(' ');
    std::string command = line.substr(0, space);
    std::string argument = space == std::string::npos ? "" : line.substr(space + 1);
    if (command == "title") return QueryTitle();
    if (command == "rect") return QueryRect();
    if (command == "entries") return QueryEntries();
    if (command == "selection") return QuerySelection();
    if (command == "item") return QueryItem(std::atoi(argument.c_str()));
    if (command == "list") return QueryList();
    if (command == "window") return QueryWindow(argument);
    if (command == "front") return QueryFront();
    if (command == "controls") return QueryControls(argument);
    if (command == "hit") return QueryHitArea(argument);
    if (command == "menu") return QueryMenu();
    if (command == "tooltip") return QueryTooltip();
    if (command == "running") return QueryRunning();
    return "error\tunknown query " + command;
}

int Serve()
{
    std::string line;
    while (std::getline(std::cin, line)) {
        if (!line.empty() && line.back() == '\r') line.pop_back();
        std::cout << Answer(line) << std::endl;
    }
    return 0;
}

int WaitReady(DWORD seconds)
{
    DWORD deadline = ::GetTickCount() + seconds * 1000;
    HWND window = nullptr;
    while (!(window = MainWindow())) {
        if (::GetTickCount() > deadline) return 1;
        ::Sleep(100);
    }
    // The first scan falls due 50 ms after the window starts and blocks its
    // message loop; a message answered after that means the scan is over.
    for (;;) {
        ::Sleep(300);
        DWORD_PTR ignored;
        if (!::SendMessageTimeoutA(window, WM_NULL, 0, 0, SMTO_NORMAL, 30000, &ignored)) return 1;
        char title[256] = "";
        ::GetWindowTextA(window, title, sizeof title);
        if (std::strcmp(title, "Mirvane - Ready") == 0) {
            std::printf("%s\n", title);
            return 0;
        }
        if (::GetTickCount() > deadline) return 1;
    }
}

// "Closed" is what a user sees when the program ends cleanly: its window
// there, gone on WM_CLOSE, and the process ended with exit code 0. No window
// to close is a failure: the program may have died before it was asked.
int Close(DWORD seconds)
{
    HWND window = MainWindow();
    if (!window) {
        std::fprintf(stderr, "no main window to close\n");
        return 1;
    }
    DWORD processId = 0;
    ::GetWindowThreadProcessId(window, &processId);
    HANDLE process = ::OpenProcess(SYNCHRONIZE | PROCESS_QUERY_LIMITED_INFORMATION, FALSE, processId);
    if (!process) {
        std::fprintf(stderr, "the program's process %lu cannot be watched\n", processId);
        return 1;
    }
    ::PostMessageA(window, WM_CLOSE, 0, 0);
    DWORD start = ::GetTickCount();
    DWORD limit = seconds * 1000;
    int status = 0;
    while (::IsWindow(window)) {
        if (::GetTickCount() - start > limit) {
            std::fprintf(stderr, "the window did not go on WM_CLOSE\n");
            status = 1;
            break;
        }
        ::Sleep(100);
    }
    if (status == 0) {
        DWORD elapsed = ::GetTickCount() - start;
        DWORD code = STILL_ACTIVE;
        if (::WaitForSingleObject(process, elapsed < limit ? limit - elapsed : 0) != WAIT_OBJECT_0) {
            std::fprintf(stderr, "the window went, but the program did not end\n");
            status = 1;
        } else if (!::GetExitCodeProcess(process, &code) || code != 0) {
            std::fprintf(stderr, "the program ended with exit code %lu\n", code);
            status = 1;
        }
    }
    ::CloseHandle(process);
    return status;
}

}  // namespace

int main(int argc, char** argv)
{
    if (argc < 2) {
        std::fprintf(stderr, "usage: MirvaneProbe wait-ready|close [SECONDS] | serve\n");
        return 2;
    }
    DWORD seconds = argc > 2 ? static_cast<DWORD>(std::atoi(argv[2])) : 60;
    if (std::strcmp(argv[1], "wait-ready") == 0) return WaitReady(seconds);
    if (std::strcmp(argv[1], "close") == 0) return Close(seconds);
    if (std::strcmp(argv[1], "serve") == 0) return Serve();
    std::fprintf(stderr, "unknown command %s\n", argv[1]);
    return 2;
}
