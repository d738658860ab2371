// Real keys and clicks, made by the X server's test extension (xdotool), so
// that they reach a window through the display as the user's own keyboard
// and mouse do, and not as messages another program posts or sends.
#pragma once

#include <windows.h>

#include <string>

namespace testing_support {

// One run of the input tool, started at once and not waited for: a test on
// the thread of the window it aims at pumps that thread's messages meanwhile.
class RealInput {
public:
    explicit RealInput(const std::string& arguments);
    ~RealInput();
    RealInput(const RealInput&) = delete;
    RealInput& operator=(const RealInput&) = delete;

    bool Started() const { return m_started; }
    // True once the tool has ended, and its input is out.
    bool Done() const;

    // Moves the pointer to the centre of the window and clicks the left button.
    static std::string Click(HWND window);
    // Moves the pointer over the window, then presses and releases the key
    // ("Return", "space", "n").
    static std::string Key(HWND window, const char* key);

private:
    bool m_started = false;
    DWORD m_startTick = 0;
    std::string m_done;  // the file the tool's shell leaves when it has ended
};

// Runs the input tool to its end; for windows of another process.
bool RealInputNow(const std::string& arguments);

}  // namespace testing_support
