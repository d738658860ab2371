// Mirvane.exe over a system32 of eight modules, four hosts of two each, one of
// which misbehaves: what the program's own process and window must go on
// showing, read from another process as a user or a tool would see them.
#pragma once

#include <gtest/gtest.h>

#include <windows.h>

#include <atomic>
#include <string>
#include <thread>
#include <vector>

#include "AppletLog.h"
#include "RunningProgram.h"
#include "SystemFolder.h"

namespace hosting {

// The descriptions' distinctive parts, after "<file> ".
extern const char kAskedAbout[];  // " while Mirvane asked about it. Delete disables it."
extern const char kWhileOpen[];   // " while it was open. Delete disables it."
extern const char kEndedItsProcess[];
extern const char kBrokeMessages[];
extern const char kStoppedAnswering[];

// Every Mirvane.exe that the given process started, by id, whether it still
// runs or not (the snapshot keeps a child's parent id after the parent ends).
std::vector<DWORD> HostsOf(DWORD parent);
// The file names of the modules loaded in the process, in lower case.
std::vector<std::string> ModulesOf(DWORD processId);
bool HoldsModule(DWORD processId, const std::string& fileName);
// The hosts that hold the module.
std::vector<DWORD> HostsHolding(DWORD parent, const std::string& fileName);

// Whether the window takes a message within a second, asked every 100 ms from a
// thread of its own for as long as the object lives.
class AnswerWatch {
public:
    explicit AnswerWatch(HWND window);
    ~AnswerWatch();
    AnswerWatch(const AnswerWatch&) = delete;
    AnswerWatch& operator=(const AnswerWatch&) = delete;

    // Asked at least once, and answered every time.
    ::testing::AssertionResult AnsweredThroughout() const;

private:
    HWND m_window;
    std::atomic<bool> m_stop{false};
    std::atomic<int> m_asked{0};
    std::atomic<int> m_missed{0};
    std::atomic<DWORD> m_firstMissMs{0};
    DWORD m_start;
    std::thread m_thread;
};

// The window of Mirvane's own process that asks whether to end a module, while
// it shows, or null.
HWND ShownBox(DWORD processId);
// Its static text.
std::string BoxText(HWND box);

// A key pressed on the real keyboard of the virtual screen (through the X
// server, as xdotool gives it), into whichever window Wine's desktop has made
// the foreground one; true once the key went.
bool PressRealKey(const char* key);

// A case's folder, log and hang flag, with seven modules that behave beside the
// case's own, so that each of the four hosts holds two.
class HostingCase : public ::testing::Test {
protected:
    void SetUp() override;
    void TearDown() override;

    // Adds the well-behaved modules and then the case's own (a copy of faulty
    // or another fixture module).
    void AddModules(const std::string& module, const std::string& fileName);
    // The modules that behave, by file name.
    static const std::vector<std::string>& WellBehaved();

    // The shared host that the file's module goes to at the scan: row i to
    // host i modulo the shared hosts that the folder's modules are given.
    int HostIndex(const std::string& fileName) const;
    // What the list shows, in the search's order: each module's own entries,
    // and one entry for each file in single.
    std::vector<std::string> Expected(const std::vector<std::string>& single) const;
    // Selects the entry; its description, which the title then shows, holds part.
    ::testing::AssertionResult Describes(testing_support::Program& program, const std::string& entry,
                                         const std::string& part);
    // Opens the module's first entry and waits for its CPL_DBLCLK.
    ::testing::AssertionResult Opens(testing_support::Program& program, const std::string& fileName);
    // Opens every well-behaved module listed (all but except).
    void ExpectOthersOpen(testing_support::Program& program, const std::string& except = "");

    // What the program shows, for a failure's message: its title, its
    // entries and, when the file is listed by one entry, that entry's
    // description.
    std::string Seen(testing_support::Program& program, const std::string& fileName);
    // The box naming the file, once it shows (and no box naming another file).
    HWND WaitForBox(testing_support::Program& program, const std::string& fileName, DWORD milliseconds = 60000);
    // Clicks a button of the box with the real mouse; true once the click went.
    static bool Click(HWND box, int id);
    // The same, as another program would: a posted command.
    static void PostClick(HWND box, int id);

    bool Logged(const std::string& fileName, const std::string& event, size_t from = 0) const;
    int Count(const std::string& fileName, const std::string& event, size_t from = 0) const;
    static bool Quarantined(const std::string& fileName);
    void EndHang() { ::DeleteFileA(m_hangFlag.c_str()); }

    testing_support::SystemFolder folder;
    ScopedAppletLog log;
    std::string m_hangFlag;
};

}  // namespace hosting
