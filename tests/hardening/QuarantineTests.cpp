// Modules that no guard in the process can contain: one that hangs while it is
// asked, so that the program is ended from outside, and one that ends the
// program itself. The program as a user starts it, Mirvane.exe in a process of
// its own, must not be locked out by them at the next start: it lists such a
// module by one entry without loading it, and the user can try it again or
// disable it.
#include <gtest/gtest.h>

#include <windows.h>

#include <cstdio>
#include <functional>
#include <ostream>
#include <string>
#include <vector>

#include "AppletLog.h"
#include "AppletLogCheck.h"
#include "RunningProgram.h"
#include "SystemFolder.h"
#include "WindowTesting.h"
#include "resource.h"

using namespace testing_support;

namespace {

#if defined(_WIN64)
const char kOwnKey[] = "Software\\Mirvane Project\\Mirvane\\x64";
const char kOtherKey[] = "Software\\Mirvane Project\\Mirvane\\x86";
#else
const char kOwnKey[] = "Software\\Mirvane Project\\Mirvane\\x86";
const char kOtherKey[] = "Software\\Mirvane Project\\Mirvane\\x64";
#endif

// What a start's scan asks the sound module.
const std::vector<std::string> kSoundScan = {"attach 0 0 0", "CPL_INIT hwnd 0 0", "CPL_GETCOUNT hwnd 0 0",
                                             "CPL_INQUIRE hwnd 2 ptr"};
const char kHang[] = "fault-getcount-hang.cpl";
const char kExit[] = "fault-init-exit.cpl";

bool SetValue(const char* keyPath, const char* name, DWORD type, const void* data, DWORD size)
{
    HKEY key = nullptr;
    if (::RegCreateKeyExA(HKEY_CURRENT_USER, keyPath, 0, nullptr, 0, KEY_SET_VALUE, nullptr, &key, nullptr) !=
        ERROR_SUCCESS) {
        return false;
    }
    bool written = ::RegSetValueExA(key, name, 0, type, static_cast<const BYTE*>(data), size) == ERROR_SUCCESS;
    ::RegCloseKey(key);
    return written;
}

// The text of a REG_SZ value, or "(none)" when there is no such value.
std::string StringValue(const char* keyPath, const char* name)
{
    char text[MAX_PATH] = "";
    DWORD size = sizeof text - 1;
    DWORD type = REG_NONE;
    if (::RegGetValueA(HKEY_CURRENT_USER, keyPath, name, RRF_RT_ANY, &type, text, &size) != ERROR_SUCCESS)
        return "(none)";
    return text;
}

bool HasValue(const char* keyPath, const char* name)
{
    return ::RegGetValueA(HKEY_CURRENT_USER, keyPath, name, RRF_RT_ANY, nullptr, nullptr, nullptr) == ERROR_SUCCESS;
}

std::string OwnQuarantineKey()
{
    return std::string(kOwnKey) + "\\Quarantined";
}

// This process's mark name, with its creation time or another one.
std::string OwnProcessMarkName(bool ownCreationTime = true)
{
    FILETIME created{}, ended{}, kernel{}, user{};
    ::GetProcessTimes(::GetCurrentProcess(), &created, &ended, &kernel, &user);
    if (!ownCreationTime) created.dwLowDateTime ^= 1;
    char name[32];
    std::snprintf(name, sizeof name, "%lu-%08lx%08lx", static_cast<unsigned long>(::GetCurrentProcessId()),
                  static_cast<unsigned long>(created.dwHighDateTime),
                  static_cast<unsigned long>(created.dwLowDateTime));
    return name;
}

std::string OwnMarksKey()
{
    return std::string(kOwnKey) + "\\Asking";
}

bool HasKey(const std::string& keyPath)
{
    HKEY key = nullptr;
    if (::RegOpenKeyExA(HKEY_CURRENT_USER, keyPath.c_str(), 0, KEY_READ, &key) != ERROR_SUCCESS) return false;
    ::RegCloseKey(key);
    return true;
}

class Quarantine : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearProgramKey();
        char folder[MAX_PATH];
        ::GetTempPathA(MAX_PATH, folder);
        char file[MAX_PATH];
        ::GetTempFileNameA(folder, "hng", 0, file);
        m_flag = file;
        ::SetEnvironmentVariableA(kAppletHangFlagVariable, m_flag.c_str());
    }
    void TearDown() override
    {
        ::DeleteFileA(m_flag.c_str());
        ::SetEnvironmentVariableA(kAppletHangFlagVariable, nullptr);
        // No mark or quarantine of these cases may reach another program's run.
        ClearProgramKey();
    }

    void RemoveHangFlag() { ::DeleteFileA(m_flag.c_str()); }

    std::vector<std::string> ExpectedEntries(const std::vector<std::string>& single) const
    {
        return testing_support::ExpectedEntries(folder, single);
    }

    // Lines that the module logged, from line from of the log on.
    int LinesOf(const std::string& module, size_t from = 0) const
    {
        std::vector<AppletLogLine> lines = log.Read();
        int count = 0;
        for (size_t i = from; i < lines.size(); ++i) count += SameModuleName(lines[i].module, module);
        return count;
    }

    // Ends a program that hangs in the hang module's CPL_GETCOUNT from
    // outside, as a user does through the task list; markName gets the name
    // of its marks.
    void KillWhileHanging(std::string* markName = nullptr)
    {
        Program program;
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(WaitFor(
            [&] {
                for (const AppletLogLine& line : log.Read()) {
                    if (SameModuleName(line.module, kHang) && line.event == "CPL_GETCOUNT") return true;
                }
                return false;
            },
            60000))
            << "the hang module was never asked for its count";
        EXPECT_EQ(program.Title(), "Mirvane - Loading files...");
        if (markName) *markName = program.MarkName();
        program.Kill();
    }

    SystemFolder folder;
    ScopedAppletLog log;
    std::string m_flag;
};

TEST_F(Quarantine, AModuleThatHungIsListedByOneEntryUntilOpenedAndThenAsUsual)
{
    folder.AddModule("strings3", kSound);
    folder.AddModule("faulty", kHang);
    std::string markName;
    KillWhileHanging(&markName);
    // The mark names the file and the process, under this target's own key only.
    EXPECT_EQ(StringValue(OwnMarksKey().c_str(), markName.c_str()), kHang);
    EXPECT_FALSE(HasValue(kOwnKey, "Asking"));
    EXPECT_FALSE(HasKey(std::string(kOtherKey) + "\\Asking"));

    // The flag is still there: a start that loaded the module would hang again.
    size_t logged = log.Read().size();
    std::string entry = "fault-getcount-hang";
    {
        Program program;
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(program.WaitReadyWith(ExpectedEntries({kHang}))) << program.Title();
        AppletLogCheck check(log.Read(), logged);
        ASSERT_TRUE(check.Holds(kSound, kSoundScan));
        EXPECT_TRUE(check.NothingFrom(kHang)) << "the quarantined module was loaded";
        ASSERT_TRUE(program.Select(entry));
        std::string description = program.Title();
        EXPECT_NE(description.find(kHang), std::string::npos) << description;
        EXPECT_NE(description.find("not loaded"), std::string::npos) << description;
        EXPECT_NE(description.find("Open tries it again; Delete disables it."), std::string::npos) << description;
        EXPECT_FALSE(HasValue(OwnMarksKey().c_str(), markName.c_str()));
        EXPECT_TRUE(HasValue(OwnQuarantineKey().c_str(), kHang));

        RemoveHangFlag();
        program.OpenSelected();
        EXPECT_TRUE(program.WaitReadyWith(ExpectedEntries({}))) << program.Title();
        EXPECT_GT(LinesOf(kHang, logged), 0);
        EXPECT_FALSE(HasValue(OwnQuarantineKey().c_str(), kHang));
        EXPECT_TRUE(program.Close());
    }
    {
        Program program;
        ASSERT_TRUE(program.Started());
        EXPECT_TRUE(program.WaitReadyWith(ExpectedEntries({}))) << program.Title();
        EXPECT_TRUE(program.Close());
    }
    EXPECT_FALSE(HasValue(OwnMarksKey().c_str(), markName.c_str()));
}

// This test program's own mark, as a Mirvane that runs beside the one started
// here and is asking strings3.cpl: left alone, and the module listed as usual.
TEST_F(Quarantine, AMarkOfAProcessThatStillRunsIsLeftAlone)
{
    folder.AddModule("strings3", kSound);
    std::string ownName = OwnProcessMarkName();
    ASSERT_TRUE(SetValue(OwnMarksKey().c_str(), ownName.c_str(), REG_SZ, kSound, sizeof kSound));
    {
        Program program;
        ASSERT_TRUE(program.Started());
        EXPECT_TRUE(program.WaitReadyWith(kSoundEntries)) << program.Title();
        EXPECT_TRUE(program.Close());
    }
    EXPECT_EQ(StringValue(OwnMarksKey().c_str(), ownName.c_str()), kSound);
    EXPECT_FALSE(HasValue(OwnQuarantineKey().c_str(), kSound));
}

TEST_F(Quarantine, AModuleThatEndedTheProgramIsListedByOneEntryAndDeleteRenamesIt)
{
    folder.AddModule("strings3", kSound);
    folder.AddModule("faulty", kExit);
    {
        Program program;
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(program.Ended(60000)) << "the module did not end the program";
        EXPECT_EQ(program.ExitCode(), 3u);
    }
    size_t logged = log.Read().size();
    {
        Program program;
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(program.WaitReadyWith(ExpectedEntries({kExit}))) << program.Title();
        AppletLogCheck check(log.Read(), logged);
        ASSERT_TRUE(check.Holds(kSound, kSoundScan));
        EXPECT_TRUE(check.NothingFrom(kExit)) << "the quarantined module was loaded";
        ASSERT_TRUE(program.Select("fault-init-exit"));
        EXPECT_NE(program.Title().find(kExit), std::string::npos) << program.Title();
        ASSERT_TRUE(program.DeleteSelected());
        EXPECT_TRUE(WaitFor([&] { return folder.Exists("fault-init-exit") && !folder.Exists(kExit); }, 20000));
        EXPECT_TRUE(program.WaitReadyWith(kSoundEntries)) << program.Title();
        EXPECT_TRUE(program.Close());
    }
    AppletLogCheck check(log.Read(), logged);
    // Listed at the start and again after the Delete, and told at the end.
    ASSERT_TRUE(check.Holds(kSound, {"attach 0 0 0", "CPL_INIT hwnd 0 0", "detach 0 0 0", "attach 0 0 0",
                                     "CPL_INIT hwnd 0 0", "CPL_EXIT 0 0 0", "detach 0 0 0"}));
    EXPECT_TRUE(check.NothingFrom(kExit)) << "the deleted module was loaded";
    // The file is no longer there under its name: nothing is kept of it.
    EXPECT_FALSE(HasValue(OwnQuarantineKey().c_str(), kExit));
}

TEST_F(Quarantine, AQuarantinedFileThatIsGoneIsForgotten)
{
    folder.AddModule("strings3", kSound);
    folder.AddModule("faulty", kHang);
    KillWhileHanging();
    // Renamed back from the disabled name, as a user may do by hand, the
    // file is a new module to the program.
    std::string path = SystemFolder::Path() + kHang;
    ASSERT_TRUE(::MoveFileA(path.c_str(), (SystemFolder::Path() + "fault-getcount-hang").c_str()));
    RemoveHangFlag();
    {
        Program program;
        ASSERT_TRUE(program.Started());
        ASSERT_TRUE(program.WaitReadyWith(kSoundEntries)) << program.Title();
        EXPECT_FALSE(HasValue(OwnQuarantineKey().c_str(), kHang));
        EXPECT_TRUE(program.Close());
    }
    ASSERT_TRUE(::MoveFileA((SystemFolder::Path() + "fault-getcount-hang").c_str(), path.c_str()));
    Program program;
    ASSERT_TRUE(program.Started());
    EXPECT_TRUE(program.WaitReadyWith(ExpectedEntries({}))) << program.Title();
    EXPECT_TRUE(program.Close());
}

// More quarantines than any scan lists: each is kept, the last one written too.
TEST_F(Quarantine, EveryQuarantinedFileIsKeptHoweverManyThereAre)
{
    const char kLate[] = "fault-none-none-late.cpl";
    folder.AddModule("strings3", kSound);
    folder.AddModule("faulty", kLate);
    const DWORD one = 1;
    // Files that are gone, written first and named to come first.
    for (int n = 0; n < 100; ++n) {
        const std::string gone = "a-gone-" + std::to_string(n) + ".cpl";
        ASSERT_TRUE(SetValue(OwnQuarantineKey().c_str(), gone.c_str(), REG_DWORD, &one, sizeof one));
    }
    ASSERT_TRUE(SetValue(OwnQuarantineKey().c_str(), kLate, REG_DWORD, &one, sizeof one));
    size_t logged = log.Read().size();
    Program program;
    ASSERT_TRUE(program.Started());
    EXPECT_TRUE(program.WaitReadyWith(ExpectedEntries({kLate}))) << program.Title();
    AppletLogCheck check(log.Read(), logged);
    ASSERT_TRUE(check.Holds(kSound, kSoundScan));
    EXPECT_TRUE(check.NothingFrom(kLate)) << "the quarantined module was loaded";
    EXPECT_TRUE(program.Close());
    EXPECT_TRUE(HasValue(OwnQuarantineKey().c_str(), kLate));
    for (int n = 0; n < 100; ++n) {
        const std::string gone = "a-gone-" + std::to_string(n) + ".cpl";
        EXPECT_FALSE(HasValue(OwnQuarantineKey().c_str(), gone.c_str())) << gone << " was not forgotten";
    }
}

// Values that do not say what the program writes, and the other target's
// marks, all naming the sound module: none of them quarantines it.
struct KeptValue {
    const char* name;
    std::string keyPath;
    const char* valueName;
    DWORD type;
    std::string data;
};

void PrintTo(const KeptValue& value, std::ostream* out)
{
    *out << value.name;
}

std::string Bytes(const char* text, size_t size)
{
    return std::string(text, size);
}

std::vector<KeptValue> GarbledValues()
{
    const std::string quarantineKey = OwnQuarantineKey();
    const std::string marksKey = OwnMarksKey();
    // The test program's id with a creation time that is not its own: a
    // process of that id that has ended.
    static const std::string endedName = OwnProcessMarkName(false);
    const std::string one("\x01\x00\x00\x00", 4);
    return {
        {"MarkOfAnotherType", kOwnKey, "Asking", REG_BINARY, Bytes("strings3.cpl", 13)},
        {"MarkWithAFolder", kOwnKey, "Asking", REG_SZ, Bytes("..\\system32\\strings3.cpl", 25)},
        {"MarkEmpty", kOwnKey, "Asking", REG_SZ, Bytes("", 1)},
        {"MarkTooLong", kOwnKey, "Asking", REG_SZ, std::string(600, 'x') + std::string(1, '\0')},
        {"QuarantineAsText", quarantineKey, "strings3.cpl", REG_SZ, Bytes("1", 2)},
        {"QuarantineOfAnotherNumber", quarantineKey, "strings3.cpl", REG_DWORD, std::string("\x02\x00\x00\x00", 4)},
        {"QuarantineTooShort", quarantineKey, "strings3.cpl", REG_BINARY, Bytes("\x01", 1)},
        {"MarkOfAnEndedProcessOfAnotherType", marksKey, endedName.c_str(), REG_BINARY, Bytes("strings3.cpl", 13)},
        {"MarkOfAnEndedProcessWithAFolder", marksKey, endedName.c_str(), REG_SZ,
         Bytes("..\\system32\\strings3.cpl", 25)},
        {"MarkOfNoProcess", marksKey, "strings3", REG_SZ, Bytes("strings3.cpl", 13)},
        {"OtherTargetsMark", kOtherKey, "Asking", REG_SZ, Bytes("strings3.cpl", 13)},
        {"OtherTargetsMarkOfAnEndedProcess", std::string(kOtherKey) + "\\Asking", endedName.c_str(), REG_SZ,
         Bytes("strings3.cpl", 13)},
        {"OtherTargetsQuarantine", std::string(kOtherKey) + "\\Quarantined", "strings3.cpl", REG_DWORD, one},
    };
}

class GarbledValue : public Quarantine, public ::testing::WithParamInterface<KeptValue> {};

TEST_P(GarbledValue, CountsAsNone)
{
    const KeptValue& value = GetParam();
    folder.AddModule("strings3", kSound);
    ASSERT_TRUE(SetValue(value.keyPath.c_str(), value.valueName, value.type, value.data.data(),
                         static_cast<DWORD>(value.data.size())));
    size_t logged = log.Read().size();
    Program program;
    ASSERT_TRUE(program.Started());
    EXPECT_TRUE(program.WaitReadyWith(kSoundEntries)) << program.Title();
    EXPECT_GT(LinesOf(kSound, logged), 0);
    EXPECT_TRUE(program.Close());
    // A mark, whatever it holds, is gone once the run is over; it quarantined nothing.
    if (value.keyPath == kOwnKey || value.keyPath == OwnMarksKey()) {
        EXPECT_FALSE(HasValue(value.keyPath.c_str(), value.valueName));
        EXPECT_FALSE(HasValue(OwnQuarantineKey().c_str(), kSound));
    }
    // The other target's own values are its own.
    if (value.keyPath.rfind(kOtherKey, 0) == 0) {
        EXPECT_TRUE(HasValue(value.keyPath.c_str(), value.valueName));
    }
}

INSTANTIATE_TEST_SUITE_P(Values, GarbledValue, ::testing::ValuesIn(GarbledValues()),
                         [](const ::testing::TestParamInfo<KeptValue>& info) { return std::string(info.param.name); });

}  // namespace
