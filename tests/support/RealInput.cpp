#include "RealInput.h"

#include <cstdio>
#include <cstdlib>

namespace testing_support {

namespace {

// What the tool takes at most to start, move the pointer, wait its fifth of
// a second and give the input, with room to spare.
const DWORD TOOL_TIME_MS = 1000;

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
    std::string commandLine = "\"" + tool + "\" " + arguments;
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
}

bool RealInput::Done() const
{
    return m_started && ::GetTickCount() - m_startTick >= TOOL_TIME_MS;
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
    for (int waited = 0; waited < 10000 && !input.Done(); waited += 20) ::Sleep(20);
    return input.Done();
}

}  // namespace testing_support
