#include "FixtureModule.h"

#include <cstring>

namespace {

HINSTANCE g_instance;

// Bounded appends into the fixed line buffer: a log line never overruns it.
struct LineBuffer {
    char text[MAX_PATH + 128];
    int length = 0;

    void Append(const char* piece)
    {
        while (*piece && length < int(sizeof text) - 2) text[length++] = *piece++;
    }

    void AppendDecimal(long long value)
    {
        // Unsigned arithmetic, so that the most negative value has a magnitude.
        unsigned long long magnitude = value < 0 ? 0ULL - (unsigned long long)value : (unsigned long long)value;
        char digits[24];
        int count = 0;
        do {
            digits[count++] = char('0' + magnitude % 10);
            magnitude /= 10;
        } while (magnitude != 0);
        if (value < 0) Append("-");
        while (count > 0) {
            const char digit[2] = {digits[--count], 0};
            Append(digit);
        }
    }
};

// The name under which the module was loaded, so that one module copied under
// many names tells the copies apart.
void AppendModuleName(LineBuffer& line)
{
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(g_instance, path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) {
        line.Append("?");
        return;
    }
    const char* name = path;
    for (const char* at = path; *at; ++at) {
        if (*at == '\\' || *at == '/') name = at + 1;
    }
    line.Append(name);
}

// Opened, appended and closed per line, so that a crash after a call still
// leaves the call in the log.
void WriteLine(const char* event, HWND window, LPARAM param1, const char* param2Text, LPARAM param2)
{
    char logPath[MAX_PATH];
    const DWORD pathLength = GetEnvironmentVariableA("MIRVANE_APPLET_LOG", logPath, MAX_PATH);
    if (pathLength == 0 || pathLength >= MAX_PATH) return;

    LineBuffer line;
    AppendModuleName(line);
    line.Append(" ");
    line.Append(event);
    line.Append(window ? " hwnd " : " 0 ");
    line.AppendDecimal(param1);
    line.Append(" ");
    if (param2Text)
        line.Append(param2Text);
    else
        line.AppendDecimal(param2);
    line.text[line.length++] = '\r';
    line.text[line.length++] = '\n';

    // Modules in several host processes append at once, and Wine's appends
    // from two processes can land on the same place: one line at a time. A
    // process ended while it holds the mutex leaves it abandoned, not held.
    const HANDLE turn = CreateMutexA(nullptr, FALSE, "MirvaneFixtureAppletLog");
    if (turn) WaitForSingleObject(turn, 2000);
    // Shared for reading and writing: a test reads the log while modules of
    // the program under test still append to it.
    const HANDLE file = CreateFileA(logPath, FILE_APPEND_DATA, FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE,
                                    nullptr, OPEN_ALWAYS, FILE_ATTRIBUTE_NORMAL, nullptr);
    if (file != INVALID_HANDLE_VALUE) {
        DWORD written = 0;
        WriteFile(file, line.text, DWORD(line.length), &written, nullptr);
        CloseHandle(file);
    }
    if (turn) {
        ReleaseMutex(turn);
        CloseHandle(turn);
    }
}

}  // namespace

HINSTANCE FixtureInstance()
{
    return g_instance;
}

void LogFixtureEvent(const char* event, HWND window, LPARAM param1, LPARAM param2)
{
    WriteLine(event, window, param1, nullptr, param2);
}

void LogFixtureRecordEvent(const char* event, HWND window, LPARAM param1, const void* record)
{
    WriteLine(event, window, param1, record ? "ptr" : "0", 0);
}

UINT FixtureMilliseconds(const char* variable)
{
    char text[16];
    const DWORD length = GetEnvironmentVariableA(variable, text, sizeof text);
    if (length == 0 || length >= sizeof text) return 0;
    UINT value = 0;
    for (const char* at = text; *at >= '0' && *at <= '9'; ++at) value = value * 10 + UINT(*at - '0');
    return value;
}

void FixtureFileBase(char* base)
{
    base[0] = 0;
    char path[MAX_PATH];
    const DWORD length = GetModuleFileNameA(FixtureInstance(), path, MAX_PATH);
    if (length == 0 || length >= MAX_PATH) return;
    const char* name = path;
    for (const char* at = path; *at; ++at) {
        if (*at == '\\' || *at == '/') name = at + 1;
    }
    lstrcpynA(base, name, MAX_PATH);
    char* dot = std::strrchr(base, '.');
    if (dot) *dot = 0;
}

void FixtureNamePart(const char* base, int index, char* part, size_t size)
{
    part[0] = 0;
    const char* start = base;
    for (int skipped = 0; skipped < index; ++skipped) {
        start = std::strchr(start, '-');
        if (!start) return;
        ++start;
    }
    const char* end = std::strchr(start, '-');
    const size_t length = end ? size_t(end - start) : std::strlen(start);
    if (length >= size) return;
    std::memcpy(part, start, length);
    part[length] = 0;
    CharLowerA(part);
}

// The process-detach line carries 1 as its first parameter when the process is
// ending rather than the module being freed, so that tests can tell a
// FreeLibrary from the end of the program.
extern "C" BOOL WINAPI DllMain(HINSTANCE instance, DWORD reason, LPVOID reserved)
{
    if (reason == DLL_PROCESS_ATTACH) {
        g_instance = instance;
        DisableThreadLibraryCalls(instance);
        LogFixtureEvent("attach", nullptr, 0, 0);
#ifdef FIXTURE_KIND_SLOW
        // A module slow to load keeps the loader, and so the scan, waiting.
        Sleep(FixtureMilliseconds("MIRVANE_APPLET_SLOW_MS"));
#endif
#ifdef FIXTURE_KIND_FAULTY
        FaultyModuleAttached();
#endif
    } else if (reason == DLL_PROCESS_DETACH) {
        LogFixtureEvent("detach", nullptr, reserved ? 1 : 0, 0);
    }
    return TRUE;
}
