#include "RealInput.h"

#include <cstdio>
#include <cstdlib>

namespace testing_support {

namespace {

// What the tool takes at most to start, move the pointer, wait its fifth of
// a second and give the input, on a machine that runs much else besides.
const DWORD TOOL_TIME_MS = 15000;

// The tool's Unix path, which the build found and the test's environment
// names; the system starts a Unix program given by such a path.
std::string Tool()
{
    const char* tool = std::getenv("MIRVANE_XDOTOOL");
    return tool ? tool : "";
}

// Screen coordinates of the window's centre. The test prefix's desktop
// fills the virtual screen from its corner, so they are the display's too.
POINT Centre(HWND window)
{
    RECT rect{};
    ::GetWindowRect(window, &rect);
    return POINT{(rect.left + rect.right) / 2, (rect.top + rect.bottom) / 2};
}

}  // namespace

RealInput::RealInput(const std::string& arguments)
{
    std::string tool = Tool();
    if (tool.empty()) return;
    // The system hands back no process to wait on for a Unix program: the
    // shell leaves a file once the tool has ended, and all its input is out.
    static unsigned runs = 0;
    char done[96];
    std::snprintf(done, sizeof done, "/tmp/mirvane-input-%lu-%lu-%u",
                  static_cast<unsigned long>(::GetCurrentProcessId()), static_cast<unsigned long>(::GetTickCount()),
                  ++runs);
    std::string commandLine = "/bin/sh -c \"'" + tool + "' " + arguments + "; : > " + done + "\"";
    m_done = std::string("Z:") + done;
    for (char& c : m_done) {
        if (c == '/') c = '\\';
    }
    STARTUPINFOA startup{};
    startup.cb = sizeof startup;
    PROCESS_INFORMATION process{};
    if (!::CreateProcessA(nullptr, &commandLine[0], nullptr, nullptr, FALSE, 0, nullptr, nullptr, &startup, &process)) {
        return;
    }
    // The handles given back for a Unix program are none of ours to close:
    // they name nothing, or something else of this process.
    m_started = true;
    m_startTick = ::GetTickCount();
}

RealInput::~RealInput()
{
    // The input must not land in the next case's windows.
    while (m_started && !Done()) ::Sleep(20);
    if (m_started) ::DeleteFileA(m_done.c_str());
}

bool RealInput::Done() const
{
    if (!m_started) return false;
    // A tool that never ends (no display, say) is given up on.
    return ::GetFileAttributesA(m_done.c_str()) != INVALID_FILE_ATTRIBUTES ||
           ::GetTickCount() - m_startTick >= TOOL_TIME_MS;
}

std::string RealInput::Click(HWND window)
{
    POINT centre = Centre(window);
    char arguments[128];
    std::snprintf(arguments, sizeof arguments, "mousemove %ld %ld sleep 0.2 click 1", static_cast<long>(centre.x),
                  static_cast<long>(centre.y));
    return arguments;
}

std::string RealInput::Key(HWND window, const char* key)
{
    POINT centre = Centre(window);
    char arguments[128];
    // Released once more at the end: a key left down would press itself into
    // whatever window comes next.
    std::snprintf(arguments, sizeof arguments, "mousemove %ld %ld sleep 0.2 key %s keyup %s",
                  static_cast<long>(centre.x), static_cast<long>(centre.y), key, key);
    return arguments;
}

bool RealInputNow(const std::string& arguments)
{
    RealInput input(arguments);
    if (!input.Started()) return false;
    while (!input.Done()) ::Sleep(20);
    return input.Done();
}

}  // namespace testing_support
