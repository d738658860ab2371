// What Delete disabled, enabled again from the context menu's "Enable...":
// the real main dialog over real fixture modules, its menu as the window
// system shows it, and the "Enable applets" box driven as a user would.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdint>
#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppletLog.h"
#include "RealInput.h"
#include "SystemFolder.h"
#include "WindowTesting.h"
#include "catalogue/AppletModuleFile.h"
#include "catalogue/DisabledApplets.h"
#include "ui/AppletViewerDlg.h"

using namespace testing_support;

namespace {

#if defined(_WIN64)
// The records are kept apart by the kind of build. The tests write and read both keys to check
// that a build leaves the other one's records alone.
const char kOwnKey[] = "Software\\Mirvane Project\\Mirvane\\x64\\Disabled";
const char kOtherKey[] = "Software\\Mirvane Project\\Mirvane\\x86\\Disabled";
#else
const char kOwnKey[] = "Software\\Mirvane Project\\Mirvane\\x86\\Disabled";
const char kOtherKey[] = "Software\\Mirvane Project\\Mirvane\\x64\\Disabled";
#endif
const char kEnableCaption[] = "Enable applets";
// A line is the file's name with ".cpl", a colon and its applets' names. Disabling works on the
// file, so the three applets share one line whichever of them was deleted.
const char kSoundLine[] = "strings3.cpl: Fixture Alpha, Fixture Beta, Fixture Gamma";

// Where the program keeps its records, and the user's key, which it must
// never read for them.
const HKEY kMachine = HKEY_LOCAL_MACHINE;
const HKEY kUser = HKEY_CURRENT_USER;
// The 64-bit view for both targets, as the program opens it.
const REGSAM kView = KEY_WOW64_64KEY;

void ClearRecords()
{
    for (const char* key : {kOwnKey, kOtherKey}) {
        ::RegDeleteKeyExA(kMachine, key, kView, 0);
        ::RegDeleteKeyA(kUser, key);
    }
}

// The names of the values of a key, or none when there is no key.
std::vector<std::string> RecordPaths(const char* keyPath, HKEY root = kMachine)
{
    std::vector<std::string> paths;
    HKEY key = nullptr;
    if (::RegOpenKeyExA(root, keyPath, 0, KEY_QUERY_VALUE | kView, &key) != ERROR_SUCCESS) return paths;
    for (DWORD index = 0;; ++index) {
        char name[1024];
        DWORD length = sizeof name;
        if (::RegEnumValueA(key, index, name, &length, nullptr, nullptr, nullptr, nullptr) != ERROR_SUCCESS) break;
        paths.push_back(name);
    }
    ::RegCloseKey(key);
    return paths;
}

// What identifies the file at path now, as Delete records it; zeros when
// there is no such file.
DisabledFileIdentity IdentityOf(const std::string& path)
{
    DisabledFileIdentity identity{};
    HANDLE file = ::CreateFileA(path.c_str(), FILE_READ_ATTRIBUTES, FILE_SHARE_READ | FILE_SHARE_WRITE, nullptr,
                                OPEN_EXISTING, FILE_FLAG_OPEN_REPARSE_POINT, nullptr);
    BY_HANDLE_FILE_INFORMATION information{};
    if (file == INVALID_HANDLE_VALUE) return identity;
    if (::GetFileInformationByHandle(file, &information)) {
        identity = DisabledFileIdentity{information.dwVolumeSerialNumber,
                                        information.nFileIndexHigh,
                                        information.nFileIndexLow,
                                        information.nFileSizeHigh,
                                        information.nFileSizeLow,
                                        information.ftLastWriteTime.dwLowDateTime,
                                        information.ftLastWriteTime.dwHighDateTime};
    }
    ::CloseHandle(file);
    return identity;
}

void WriteValue(HKEY root, const char* keyPath, const std::string& path, DWORD type, const std::string& data)
{
    HKEY key = nullptr;
    ASSERT_EQ(ERROR_SUCCESS,
              ::RegCreateKeyExA(root, keyPath, 0, nullptr, 0, KEY_SET_VALUE | kView, nullptr, &key, nullptr));
    ::RegSetValueExA(key, path.c_str(), 0, type, reinterpret_cast<const BYTE*>(data.data()),
                     static_cast<DWORD>(data.size()));
    ::RegCloseKey(key);
}

std::string NameList(const std::vector<std::string>& names)
{
    std::string data;
    for (const std::string& name : names) data += name + '\0';
    return data + '\0';
}

// A record as the program writes one: the file's identity, then the display
// names, in the machine's key unless another is given.
void WriteRecord(const char* keyPath, const std::string& path, const std::vector<std::string>& names,
                 const DisabledFileIdentity& identity, HKEY root = kMachine)
{
    std::string data(reinterpret_cast<const char*>(&identity), sizeof identity);
    WriteValue(root, keyPath, path, REG_BINARY, data + NameList(names));
}

// A record as an earlier version wrote one: the display names alone.
void WriteNamesOnlyRecord(HKEY root, const char* keyPath, const std::string& path,
                          const std::vector<std::string>& names)
{
    WriteValue(root, keyPath, path, REG_MULTI_SZ, NameList(names));
}

std::string FileBytes(const std::string& fileName)
{
    std::string bytes;
    // Shares everything, so that the read also works while RefusedEnable holds the file open for
    // reading.
    HANDLE file =
        ::CreateFileA((SystemFolder::Path() + fileName).c_str(), GENERIC_READ,
                      FILE_SHARE_READ | FILE_SHARE_WRITE | FILE_SHARE_DELETE, nullptr, OPEN_EXISTING, 0, nullptr);
    // A file that cannot be opened gives this text, which then compares like any content. A test
    // can so state that a file was absent before and is absent still.
    if (file == INVALID_HANDLE_VALUE) return "(none)";
    char buffer[65536];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
    ::CloseHandle(file);
    return bytes;
}

// The box as it showed itself, read while it was open.
struct BoxSeen {
    bool shown = false;
    HWND owner = nullptr;
    bool mainDisabled = false;
    // Taken from the dialog's default button, the one that Enter presses.
    bool enableIsDefault = false;
    bool enableGreyed = false;
    std::vector<std::string> lines;
    // LB_ERR is what a list box answers when nothing is selected.
    int selected = LB_ERR;
    std::string reason;
};

// Copies the state of the box into plain values, because the box is closed by the time the test
// checks them.
BoxSeen ReadBox(HWND box, HWND main)
{
    BoxSeen seen;
    seen.shown = true;
    seen.owner = ::GetWindow(box, GW_OWNER);
    // A modal box disables its owner while it is open, so this is the sign that the main window
    // cannot be used.
    seen.mainDisabled = !::IsWindowEnabled(main);
    HWND enable = ::GetDlgItem(box, IDC_ENABLE_APPLET);
    // The answer has the button's identifier in its low word and a flag in its high word, so the
    // high word must be dropped.
    seen.enableIsDefault = LOWORD(::SendMessageA(box, DM_GETDEFID, 0, 0)) == IDC_ENABLE_APPLET;
    // A button that is missing altogether is not reported as greyed.
    seen.enableGreyed = enable && !::IsWindowEnabled(enable);
    HWND list = ::GetDlgItem(box, IDC_DISABLED_LIST);
    seen.lines = ListEntries(list);
    seen.selected = static_cast<int>(::SendMessageA(list, LB_GETCURSEL, 0, 0));
    seen.reason = WindowTitle(::GetDlgItem(box, IDC_ENABLE_REASON));
    return seen;
}

class EnableCase : public ::testing::Test {
protected:
    void SetUp() override { ClearRecords(); }

    void TearDown() override
    {
        // Armed steps use this object and its dialog, so they are given time to run before the
        // window is destroyed.
        PumpUntil([this] { return outstanding == 0; }, 15000);
        if (dialog.m_hWnd) dialog.DestroyWindow();
        AfxGetApp()->m_pMainWnd = nullptr;
        ClearRecords();
    }

    void Start(int count)
    {
        AfxGetApp()->m_pMainWnd = &dialog;
        ASSERT_TRUE(dialog.Create(IDD_MAIN_DIALOG));
        ::SetForegroundWindow(dialog.m_hWnd);
        WaitForList(count);
    }

    void WaitForList(int count)
    {
        // Both conditions are needed: the title is Ready before the first scan as well, and the
        // count may be right before the scan has ended.
        bool listed = PumpUntil(
            [&] { return dialog.m_list.GetCount() == count && WindowTitle(dialog.m_hWnd) == "Mirvane - Ready"; },
            20000);
        ASSERT_TRUE(listed) << "listed " << dialog.m_list.GetCount() << ", title " << WindowTitle(dialog.m_hWnd);
    }

    std::vector<std::string> Entries() const { return ListEntries(dialog.m_list.m_hWnd); }

    // Deletes the applet's module as the confirmed menu command does.
    void Delete(const std::string& entry, int entriesAfter)
    {
        int index = static_cast<int>(dialog.m_list.SendMessage(LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                               reinterpret_cast<LPARAM>(entry.c_str())));
        ASSERT_GE(index, 0) << entry;
        // DeleteSelectedApplet works on the current selection, so the entry must be selected
        // first.
        dialog.m_list.SetCurSel(index);
        dialog.DeleteSelectedApplet();
        WaitForList(entriesAfter);
    }

    // Runs attempt after delayMs and, while it returns false, again every 100 ms, up to tries
    // times. With a delay of 200 ms and 40 tries the last one comes after about 4.1 seconds.
    // Running out of tries is not reported here, so the caller must check that its attempt
    // succeeded.
    void Retry(DWORD delayMs, std::function<bool()> attempt, int tries = 40)
    {
        ++outstanding;
        After(delayMs, [this, attempt, tries] {
            --outstanding;
            if (!attempt() && tries > 1) Retry(100, attempt, tries - 1);
        });
    }

    // Opens the context menu from the keyboard and reports whether its
    // "Enable..." is greyed; with choose, picks it (Open, Delete, Enable...).
    bool MenuEnableGreyed(bool choose)
    {
        bool shown = false;
        UINT state = 0;
        // Armed before the menu is opened, because the message below does not return until the
        // menu has closed.
        Retry(200, [&] {
            HWND menu = OpenMenuWindow();
            if (!menu) return false;
            shown = true;
            // Read while the menu is open, when the program has set its items for this opening.
            state = ::GetMenuState(dialog.m_list.m_menu.GetSafeHmenu(), ID_APPLET_ENABLE, MF_BYCOMMAND);
            if (choose) {
                // No item is highlighted at first, so the three steps go to Open, Delete and then
                // Enable...
                for (int step = 0; step < 3; ++step) PostKey(menu, VK_DOWN);
                PostKey(menu, VK_RETURN);
            } else {
                PostKey(menu, VK_ESCAPE);
            }
            return true;
        });
        // A position of -1 is how the system marks a context menu that was asked for from the
        // keyboard.
        dialog.m_list.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(dialog.m_list.m_hWnd), -1);
        PumpMessages(300);
        EXPECT_TRUE(shown) << "no menu";
        // GetMenuState gives -1 for an item that is not there. That value has the grey bit set
        // too, so without this check a missing item would pass for a greyed one.
        EXPECT_NE(static_cast<UINT>(-1), state) << "no Enable... item";
        return (state & MF_GRAYED) != 0;
    }

    // Arms, for the box that "Enable..." opens, a look at it; then each step
    // in turn (its index, the box), a look after each; then Close.
    void AnswerBox(std::vector<BoxSeen>& seen, std::vector<std::function<void(HWND)>> steps)
    {
        // To be called before MenuEnableGreyed(true), which opens the box. The looks are written
        // to the caller's list, so that list has to live until the box is closed.
        Retry(300, [this, &seen, steps] {
            HWND box = FindThreadWindow(kEnableCaption);
            if (!box) return false;
            seen.push_back(ReadBox(box, dialog.m_hWnd));
            RunSteps(box, seen, steps, 0);
            return true;
        });
    }

    void RunSteps(HWND box, std::vector<BoxSeen>& seen, std::vector<std::function<void(HWND)>> steps, size_t next)
    {
        if (next == steps.size()) {
            ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDCANCEL, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(box, IDCANCEL)));
            return;
        }
        steps[next](box);
        // Time for the real input to arrive, the box to act and the main
        // list's rescan to run beneath it.
        ++outstanding;
        After(1200, [this, box, &seen, steps, next] {
            --outstanding;
            if (!::IsWindow(box)) return;
            seen.push_back(ReadBox(box, dialog.m_hWnd));
            RunSteps(box, seen, steps, next + 1);
        });
    }

    // A real click on Enable, as the user gives one.
    void ClickEnable(HWND box)
    {
        inputs.push_back(std::make_unique<RealInput>(RealInput::Click(::GetDlgItem(box, IDC_ENABLE_APPLET))));
    }

    // A real Enter, as the user confirms the default button.
    void PressEnter(HWND box) { inputs.push_back(std::make_unique<RealInput>(RealInput::Key(box, "Return"))); }

    std::function<void(HWND)> Click()
    {
        return [this](HWND box) { ClickEnable(box); };
    }
    std::function<void(HWND)> Enter()
    {
        return [this](HWND box) { PressEnter(box); };
    }

    SystemFolder folder;
    ScopedAppletLog log;
    CAppletViewerDlg dialog;
    int outstanding = 0;
    // The real inputs given, each waited for as the case ends.
    std::vector<std::unique_ptr<RealInput>> inputs;
};

TEST_F(EnableCase, DeleteThenEnableListsTheFileWithItsAppletsAndEnterBringsItBack)
{
    folder.AddModule("strings3", "strings3.cpl");
    folder.AddModule("single", "single.cpl");
    Start(4);
    std::vector<std::string> before = Entries();
    std::string moduleBytes = FileBytes("strings3.cpl");
    EXPECT_TRUE(MenuEnableGreyed(false)) << "nothing was disabled yet";

    Delete("Fixture Beta", 1);
    EXPECT_EQ(std::vector<std::string>{SystemFolder::Path() + "strings3"}, RecordPaths(kOwnKey));
    EXPECT_EQ(std::vector<std::string>{}, RecordPaths(kOtherKey)) << "the other target keeps its own records";

    std::vector<BoxSeen> seen;
    AnswerBox(seen, {Enter()});
    EXPECT_FALSE(MenuEnableGreyed(true)) << "a Delete left something to enable";
    ASSERT_EQ(2u, seen.size()) << "no Enable box, or it closed early";

    EXPECT_EQ(dialog.m_hWnd, seen[0].owner);
    EXPECT_TRUE(seen[0].mainDisabled) << "the box is modal over the main window";
    EXPECT_TRUE(seen[0].enableIsDefault);
    EXPECT_EQ(std::vector<std::string>{kSoundLine}, seen[0].lines);
    EXPECT_EQ(0, seen[0].selected);
    EXPECT_EQ("", seen[0].reason);

    EXPECT_EQ(std::vector<std::string>{}, seen[1].lines) << "the enabled file's line goes";
    EXPECT_EQ("", seen[1].reason);
    EXPECT_TRUE(seen[1].enableGreyed) << "nothing is left to enable";
    EXPECT_EQ(moduleBytes, FileBytes("strings3.cpl"));
    EXPECT_FALSE(folder.Exists("strings3"));
    EXPECT_EQ(std::vector<std::string>{}, RecordPaths(kOwnKey)) << "the record is forgotten";

    EXPECT_EQ(nullptr, FindThreadWindow(kEnableCaption));
    EXPECT_TRUE(::IsWindowEnabled(dialog.m_hWnd));
    WaitForList(4);
    EXPECT_EQ(before, Entries()) << "the rescan lists the applets in their place again";
    EXPECT_TRUE(MenuEnableGreyed(false)) << "greyed again once nothing is left";
}

TEST_F(EnableCase, OnlyFilesStillDisabledAreListedAndEachEnablesOnItsOwn)
{
    folder.AddModule("strings3", "strings3.cpl");
    folder.AddModule("single", "single.cpl");
    Start(4);
    Delete("Fixture Single", 3);
    Delete("Fixture Alpha", 0);
    // A record whose file went meanwhile is no longer offered.
    WriteRecord(kOwnKey, SystemFolder::Path() + "gone-meanwhile", {"Gone"},
                IdentityOf(SystemFolder::Path() + "single"));
    // Nor one that does not name its file directly in the folder that Delete
    // renames in, even when it leads to a disabled file.
    WriteRecord(kOwnKey, SystemFolder::Path() + "..\\system32\\single", {"Elsewhere"},
                IdentityOf(SystemFolder::Path() + "single"));

    std::vector<BoxSeen> seen;
    AnswerBox(seen, {[this](HWND box) {
                  ::SendDlgItemMessageA(box, IDC_DISABLED_LIST, LB_SETCURSEL, 1, 0);
                  ClickEnable(box);
              }});
    EXPECT_FALSE(MenuEnableGreyed(true));
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(std::vector<std::string>({"single.cpl: Fixture Single", kSoundLine}), seen[0].lines);
    EXPECT_EQ(std::vector<std::string>{"single.cpl: Fixture Single"}, seen[1].lines);
    EXPECT_EQ(0, seen[1].selected);
    EXPECT_FALSE(seen[1].enableGreyed);
    EXPECT_TRUE(folder.Exists("strings3.cpl"));
    EXPECT_TRUE(folder.Exists("single"));
    EXPECT_FALSE(folder.Exists("single.cpl"));
    WaitForList(3);
    EXPECT_FALSE(MenuEnableGreyed(false)) << "single is still disabled";
}

// Lines that another program rewrote under the user's eyes: the user's own
// click on a line enables nothing unless the line still names its record.
TEST_F(EnableCase, ALineRewrittenBeneathTheUsersClickEnablesNothing)
{
    folder.AddModule("strings3", "strings3.cpl");
    folder.AddModule("single", "single.cpl");
    Start(4);
    Delete("Fixture Single", 3);
    Delete("Fixture Alpha", 0);

    std::vector<BoxSeen> seen;
    AnswerBox(seen, {[this](HWND box) {
                  HWND list = ::GetDlgItem(box, IDC_DISABLED_LIST);
                  char first[256] = "";
                  char second[256] = "";
                  ::SendMessageA(list, LB_GETTEXT, 0, reinterpret_cast<LPARAM>(first));
                  ::SendMessageA(list, LB_GETTEXT, 1, reinterpret_cast<LPARAM>(second));
                  ::SendMessageA(list, LB_RESETCONTENT, 0, 0);
                  ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(second));
                  ::SendMessageA(list, LB_ADDSTRING, 0, reinterpret_cast<LPARAM>(first));
                  ::SendMessageA(list, LB_SETCURSEL, 0, 0);
                  ClickEnable(box);
              }});
    EXPECT_FALSE(MenuEnableGreyed(true));
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(2u, seen[1].lines.size()) << "a file was enabled";
    EXPECT_TRUE(folder.Exists("single"));
    EXPECT_TRUE(folder.Exists("strings3"));
    EXPECT_FALSE(folder.Exists("single.cpl"));
    EXPECT_FALSE(folder.Exists("strings3.cpl"));
}

// What stands in the way of the rename back, and what the box says then.
struct RefusalCase {
    // Ends up in the test's name, so it may hold letters, digits and underscores and must be
    // unique.
    const char* name;
    // Called after Delete, when strings3.cpl has already become strings3. The function it returns
    // must be run, as it also closes what the obstacle holds open.
    std::function<std::function<void()>(SystemFolder&)> obstruct;  // gives what removes the obstacle
    std::string reason;
};

// googletest finds this by its argument type and uses it in messages about a failed case;
// otherwise it would print the bytes of the structure.
void PrintTo(const RefusalCase& c, std::ostream* out)
{
    *out << c.name;
}

class RefusedEnable : public EnableCase, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedEnable, LeavesTheFilesAsTheyWereSaysWhyAndKeepsTheLine)
{
    const RefusalCase& c = GetParam();
    folder.AddModule("strings3", "strings3.cpl");
    Start(3);
    std::string moduleBytes = FileBytes("strings3.cpl");
    Delete("Fixture Gamma", 0);
    // The obstacle comes while the box is up: a file X.cpl there before it
    // opens keeps the line from being offered at all.
    std::function<void()> removeObstacle;
    std::string obstacleBytes;

    std::vector<BoxSeen> seen;
    std::vector<std::string> filesWhileRefused;
    AnswerBox(seen, {[&](HWND box) {
                         removeObstacle = c.obstruct(folder);
                         obstacleBytes = FileBytes("strings3.cpl");
                         ClickEnable(box);
                     },
                     [&](HWND box) {
                         filesWhileRefused = {FileBytes("strings3"), FileBytes("strings3.cpl")};
                         removeObstacle();
                         ClickEnable(box);
                     }});
    EXPECT_FALSE(MenuEnableGreyed(true));
    ASSERT_EQ(3u, seen.size());
    EXPECT_EQ(std::vector<std::string>{kSoundLine}, seen[1].lines) << "the file stays listed";
    EXPECT_EQ(c.reason, seen[1].reason);
    EXPECT_EQ(std::vector<std::string>({moduleBytes, obstacleBytes}), filesWhileRefused)
        << "nothing renamed, nothing overwritten";
    // The obstacle gone, the same line enables the file.
    EXPECT_EQ(std::vector<std::string>{}, seen[2].lines);
    EXPECT_EQ("", seen[2].reason);
    EXPECT_EQ(moduleBytes, FileBytes("strings3.cpl"));
    WaitForList(3);
}

INSTANTIATE_TEST_SUITE_P(
    Obstacles, RefusedEnable,
    ::testing::Values(
        RefusalCase{"AFileOfTheNameIsThere",
                    [](SystemFolder& folder) -> std::function<void()> {
                        folder.AddFile("strings3.cpl", "in the way");
                        return [] { ::DeleteFileA((SystemFolder::Path() + "strings3.cpl").c_str()); };
                    },
                    "strings3.cpl was not enabled: a file named strings3.cpl exists already in that folder. Nothing "
                    "was renamed."},
        // Held open for reading and shared for reading only: the platform
        // refuses to rename it while it is open.
        RefusalCase{"TheFileIsHeldOpenWithoutSharingDeletion",
                    [](SystemFolder&) -> std::function<void()> {
                        HANDLE held = ::CreateFileA((SystemFolder::Path() + "strings3").c_str(), GENERIC_READ,
                                                    FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
                        // EXPECT is used because this lambda returns a value, and a googletest
                        // ASSERT works only in functions that return void.
                        EXPECT_NE(INVALID_HANDLE_VALUE, held);
                        return [held] { ::CloseHandle(held); };
                    },
                    "strings3.cpl was not enabled: another program has the file strings3 open. Close it and try "
                    "again."}),
    [](const ::testing::TestParamInfo<RefusalCase>& info) { return std::string(info.param.name); });

// Checks the mapping alone, without files, as codes such as a full disk are hard to bring about on
// a real folder.
TEST(EnableRefusal, SaysWhatTheRefusalMeansToTheUser)
{
    struct Case {
        DWORD error;
        bool targetThere;
        bool fileThere;
        EnableOutcome outcome;
    };
    // What is found in the folder counts as well as the code. ERROR_ACCESS_DENIED gives three
    // outcomes: NameTaken when the target exists, Gone when neither file does, and
    // NeedsAdministrator when just the disabled file is there.
    const Case cases[] = {
        // Without the right to rename in the folder.
        {ERROR_ACCESS_DENIED, false, true, EnableOutcome::NeedsAdministrator},
        {ERROR_PRIVILEGE_NOT_HELD, false, true, EnableOutcome::NeedsAdministrator},
        {740, false, true, EnableOutcome::NeedsAdministrator},  // elevation required
        // X.cpl is there: whatever the code, its name is what stands in the way.
        {ERROR_ALREADY_EXISTS, true, true, EnableOutcome::NameTaken},
        {ERROR_FILE_EXISTS, false, true, EnableOutcome::NameTaken},
        {ERROR_ACCESS_DENIED, true, true, EnableOutcome::NameTaken},
        {ERROR_SHARING_VIOLATION, false, true, EnableOutcome::InUse},
        {ERROR_LOCK_VIOLATION, false, true, EnableOutcome::InUse},
        {ERROR_FILE_NOT_FOUND, false, false, EnableOutcome::Gone},
        {ERROR_ACCESS_DENIED, false, false, EnableOutcome::Gone},
        {ERROR_FILE_NOT_FOUND, false, true, EnableOutcome::Failed},
        {ERROR_DISK_FULL, false, true, EnableOutcome::Failed},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(c.outcome, EnableRefusal(c.error, c.targetThere, c.fileThere))
            << c.error << " " << c.targetThere << " " << c.fileThere;
    }
}

TEST_F(EnableCase, AtStartRecordsOfFilesGoneReplacedOrEnabledByHandAndOfNoUseAreForgotten)
{
    // The one record still of use names a module, as Delete leaves one.
    folder.AddModule("single", "kept");
    folder.AddFile("renamed-back.cpl", "enabled by hand");
    folder.AddFile("both", "disabled");
    folder.AddFile("both.cpl", "enabled by hand");
    folder.AddFile("other-target", "disabled");
    folder.AddFile("replaced", "disabled");
    std::string path = SystemFolder::Path();
    WriteRecord(kOwnKey, path + "kept", {"Kept"}, IdentityOf(path + "kept"));
    WriteRecord(kOwnKey, path + "renamed-back", {"Renamed back"}, IdentityOf(path + "kept"));
    WriteRecord(kOwnKey, path + "both", {"Both"}, IdentityOf(path + "both"));
    WriteRecord(kOwnKey, path + "gone", {"Gone"}, IdentityOf(path + "kept"));
    // Another file under the name Delete gave: the record names a file gone.
    WriteRecord(kOwnKey, path + "replaced", {"Replaced"}, IdentityOf(path + "kept"));
    // Not the program's own form, or a name no Delete gives.
    WriteNamesOnlyRecord(kMachine, kOwnKey, path + "names-only", {"Names only"});
    WriteRecord(kOwnKey, path + "..", {"Up"}, IdentityOf(path + "kept"));
    WriteRecord(kOtherKey, path + "other-target", {"Other target"}, IdentityOf(path + "other-target"));
    WriteRecord(kOtherKey, path + "gone", {"Gone"}, IdentityOf(path + "kept"));

    ForgetStaleDisabledModules();

    EXPECT_EQ(std::vector<std::string>{path + "kept"}, RecordPaths(kOwnKey));
    std::vector<std::string> other = RecordPaths(kOtherKey);
    std::sort(other.begin(), other.end());
    EXPECT_EQ(std::vector<std::string>({path + "gone", path + "other-target"}), other)
        << "each target forgets only its own records";
    std::vector<DisabledModule> listed = DisabledModulesToEnable();
    ASSERT_EQ(1u, listed.size());
    EXPECT_EQ("kept.cpl: Kept", DescribeDisabledModule(listed[0]));
}

// Records that Delete did not write for the file they name: in the user's
// key (which any program may write) in either form, or in the machine's for
// a name that is no bare file of the folder, a folder, or a file other than
// the one Delete renamed. None is offered, and Enable renames nothing for
// any of them even when asked directly.
TEST_F(EnableCase, RecordsDeleteDidNotWriteForTheirFileAreNeitherOfferedNorEnabled)
{
    folder.AddFile("victim.dll", "a file of the folder");
    folder.AddFile("earlier", "the file Delete renamed");
    const std::string path = SystemFolder::Path();
    ASSERT_TRUE(::CreateDirectoryA((path + "afolder").c_str(), nullptr));
    const DisabledFileIdentity victim = IdentityOf(path + "victim.dll");
    // A file under the name Delete gave that is not the one it renamed.
    const DisabledFileIdentity earlier = IdentityOf(path + "earlier");
    ASSERT_TRUE(::DeleteFileA((path + "earlier").c_str()));
    folder.AddFile("earlier", "put there since, longer than before");

    struct Case {
        std::string path;
        DisabledFileIdentity identity;
    };
    const Case machineCases[] = {
        {path + ".", victim},
        {path + "..", victim},
        {"\\\\?\\" + path + "victim.dll", victim},
        {path + "victim.dll:stream", victim},
        {path + "victim.dll.", victim},
        {path + "victim.dll ", victim},
        {path + "NUL", victim},
        {path + "com1.dll", victim},
        {path + "LPT1", victim},
        {path + "CON .txt", victim},
        {path + "afolder", victim},
        {path + "afolder\\..\\victim.dll", victim},
        {path + "earlier", earlier},
        {path + "victim.dll", earlier},
    };
    for (const Case& c : machineCases) WriteRecord(kOwnKey, c.path, {"Planted"}, c.identity);
    // The user's key, in the program's form with the true identity and in
    // the earlier version's form.
    WriteRecord(kOwnKey, path + "victim.dll", {"Planted"}, victim, kUser);
    WriteNamesOnlyRecord(kUser, kOwnKey, path + "earlier", {"Planted"});
    WriteNamesOnlyRecord(kUser, kOwnKey, path + ".", {"Planted"});
    WriteNamesOnlyRecord(kUser, kOwnKey, path + "..", {"Planted"});
    WriteNamesOnlyRecord(kMachine, kOwnKey, path + "victim.dll", {"Planted"});

    EXPECT_TRUE(DisabledModulesToEnable().empty());
    for (const Case& c : machineCases) {
        SCOPED_TRACE(c.path);
        DWORD error = ERROR_SUCCESS;
        EXPECT_NE(EnableOutcome::Enabled,
                  EnableDisabledModule(DisabledModule{c.path, c.identity, {"Planted"}}, &error));
    }
    EXPECT_TRUE(folder.Exists("victim.dll"));
    EXPECT_FALSE(folder.Exists("victim.dll.cpl"));
    EXPECT_TRUE(folder.Exists("earlier"));
    EXPECT_FALSE(folder.Exists("earlier.cpl"));
    EXPECT_FALSE(folder.Exists("afolder.cpl"));
    EXPECT_EQ("put there since, longer than before", FileBytes("earlier"));
    EXPECT_TRUE(::GetFileAttributesA((path + "afolder").c_str()) & FILE_ATTRIBUTE_DIRECTORY);

    folder.AddModule("single", "single.cpl");
    Start(1);
    EXPECT_TRUE(MenuEnableGreyed(false)) << "nothing that Delete disabled is there";
    ::RemoveDirectoryA((path + "afolder").c_str());
}

// Records with the true identity of a file that is no applet module: the
// system's notepad.exe, a library without CPlApplet among its exports, and
// one that exports nothing. None is offered, the box's note names each, and
// Enable renames none of them even when asked directly; the module a Delete
// really disabled is offered and enabled beside them.
TEST_F(EnableCase, FilesThatAreNoAppletModuleAreNamedInTheNoteAndNeverRenamed)
{
    const std::string path = SystemFolder::Path();
    // From the system's own folder, where they are: nothing to copy in.
    const std::vector<std::string> system = {"notepad.exe", "version.dll"};
    folder.AddModule("noexport", "noexport.dll");
    std::vector<DisabledModule> forged;
    for (const std::string& name : {system[0], system[1], std::string("noexport.dll")}) {
        ASSERT_NE(0u, IdentityOf(path + name).fileIndexLow | IdentityOf(path + name).fileIndexHigh) << name;
        forged.push_back(DisabledModule{path + name, IdentityOf(path + name), {"Mouse"}});
        WriteRecord(kOwnKey, path + name, {"Mouse"}, forged.back().identity);
    }
    const std::string notepadBytes = FileBytes("notepad.exe");

    std::vector<std::string> notModules;
    EXPECT_TRUE(DisabledModulesToEnable(&notModules).empty());
    EXPECT_EQ(std::vector<std::string>({path + "noexport.dll", path + "notepad.exe", path + "version.dll"}),
              notModules);
    for (const DisabledModule& module : forged) {
        DWORD error = ERROR_SUCCESS;
        EXPECT_EQ(EnableOutcome::NotModule, EnableDisabledModule(module, &error)) << module.path;
        EXPECT_FALSE(folder.Exists(module.path.substr(path.size()) + ".cpl")) << module.path;
    }

    folder.AddModule("strings3", "strings3.cpl");
    Start(3);
    Delete("Fixture Alpha", 0);
    std::vector<BoxSeen> seen;
    AnswerBox(seen, {Click()});
    EXPECT_FALSE(MenuEnableGreyed(true));
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(std::vector<std::string>{kSoundLine}, seen[0].lines) << "only what Delete disabled";
    EXPECT_EQ("Not offered, as not an applet module: noexport.dll, notepad.exe, version.dll. Nothing was renamed.",
              seen[0].reason);
    EXPECT_EQ(std::vector<std::string>{}, seen[1].lines);
    EXPECT_TRUE(folder.Exists("strings3.cpl")) << "the real one is enabled";
    for (const std::string& name : {system[0], system[1], std::string("noexport.dll")}) {
        EXPECT_TRUE(folder.Exists(name)) << name;
        EXPECT_FALSE(folder.Exists(name + ".cpl")) << name;
    }
    EXPECT_EQ(notepadBytes, FileBytes("notepad.exe"));
    WaitForList(3);
}

// The file a line names is replaced while the box is up: the user's Enable
// renames nothing and says why.
TEST_F(EnableCase, AFileReplacedWhileTheBoxIsUpIsNotEnabled)
{
    folder.AddModule("strings3", "strings3.cpl");
    Start(3);
    Delete("Fixture Alpha", 0);
    std::vector<BoxSeen> seen;
    AnswerBox(seen, {[&](HWND box) {
                  ::DeleteFileA((SystemFolder::Path() + "strings3").c_str());
                  folder.AddFile("strings3", "not the module");
                  ClickEnable(box);
              }});
    EXPECT_FALSE(MenuEnableGreyed(true));
    ASSERT_EQ(2u, seen.size());
    EXPECT_EQ(std::vector<std::string>{kSoundLine}, seen[0].lines);
    EXPECT_EQ(std::vector<std::string>{}, seen[1].lines) << "the line goes: the record is of no use";
    EXPECT_EQ(
        "strings3.cpl was not enabled: the file strings3 is no longer the one Delete disabled. Nothing was "
        "renamed.",
        seen[1].reason);
    EXPECT_EQ("not the module", FileBytes("strings3"));
    EXPECT_FALSE(folder.Exists("strings3.cpl"));
    EXPECT_EQ(std::vector<std::string>{}, RecordPaths(kOwnKey));
}

// What another program (or applet code) can do to the box without the
// user: commands, clicks and keys, posted and sent. None enables; the
// user's own click afterwards still does.
TEST_F(EnableCase, OnlyTheUsersOwnClickOrKeyEnables)
{
    folder.AddModule("strings3", "strings3.cpl");
    Start(3);
    Delete("Fixture Beta", 0);
    const std::vector<std::function<void(HWND)>> meddling = {
        [](HWND box) {
            ::PostMessageA(box, WM_COMMAND, MAKEWPARAM(IDC_ENABLE_APPLET, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(box, IDC_ENABLE_APPLET)));
        },
        [](HWND box) {
            ::SendMessageA(box, WM_COMMAND, MAKEWPARAM(IDC_ENABLE_APPLET, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(box, IDC_ENABLE_APPLET)));
        },
        [](HWND box) { ::PostMessageA(::GetDlgItem(box, IDC_ENABLE_APPLET), BM_CLICK, 0, 0); },
        [](HWND box) { ::SendMessageA(::GetDlgItem(box, IDC_ENABLE_APPLET), BM_CLICK, 0, 0); },
        [](HWND box) {
            HWND focus = ::GetFocus();
            PostKey(focus ? focus : box, VK_RETURN);
            PostKey(::GetDlgItem(box, IDC_ENABLE_APPLET), VK_SPACE);
        },
        [](HWND box) {
            HWND enable = ::GetDlgItem(box, IDC_ENABLE_APPLET);
            ::PostMessageA(enable, WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(5, 5));
            ::PostMessageA(enable, WM_LBUTTONUP, 0, MAKELPARAM(5, 5));
        },
    };
    std::vector<std::function<void(HWND)>> steps = meddling;
    steps.push_back(Click());
    std::vector<BoxSeen> seen;
    AnswerBox(seen, steps);
    EXPECT_FALSE(MenuEnableGreyed(true));
    ASSERT_EQ(meddling.size() + 2, seen.size()) << "the box closed early";
    for (size_t step = 1; step <= meddling.size(); ++step) {
        SCOPED_TRACE(step);
        EXPECT_EQ(std::vector<std::string>{kSoundLine}, seen[step].lines);
        EXPECT_EQ("", seen[step].reason);
    }
    EXPECT_EQ(std::vector<std::string>{}, seen.back().lines) << "the user's own click enables";
    EXPECT_TRUE(folder.Exists("strings3.cpl"));
    WaitForList(3);
}

}  // namespace

namespace {

// Whether the file of these bytes, written out and read back as Enable reads
// one, passes as an applet module.
bool PassesAsModule(const std::string& bytes)
{
    char folder[MAX_PATH];
    char path[MAX_PATH];
    ::GetTempPathA(MAX_PATH, folder);
    ::GetTempFileNameA(folder, "pe", 0, path);
    HANDLE file = ::CreateFileA(path, GENERIC_READ | GENERIC_WRITE, 0, nullptr, CREATE_ALWAYS, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return false;
    DWORD written = 0;
    ::WriteFile(file, bytes.data(), static_cast<DWORD>(bytes.size()), &written, nullptr);
    bool passes = IsAppletModuleFile(file);
    ::CloseHandle(file);
    ::DeleteFileA(path);
    return passes;
}

std::string ReadWholeFile(const std::string& path)
{
    std::string bytes;
    HANDLE file = ::CreateFileA(path.c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr, OPEN_EXISTING, 0, nullptr);
    if (file == INVALID_HANDLE_VALUE) return bytes;
    char buffer[65536];
    DWORD read = 0;
    while (::ReadFile(file, buffer, sizeof buffer, &read, nullptr) && read > 0) bytes.append(buffer, read);
    ::CloseHandle(file);
    return bytes;
}

void PutDword(std::string& bytes, size_t at, uint32_t value)
{
    if (at + 4 <= bytes.size()) std::memcpy(&bytes[at], &value, 4);
}

void PutWord(std::string& bytes, size_t at, uint16_t value)
{
    if (at + 2 <= bytes.size()) std::memcpy(&bytes[at], &value, 2);
}

}  // namespace

// A module built by the project passes, and so does the other side's applet
// where the prefix has one; the same module with any one of its headers
// broken, cut short or pointing outside the file does not, and neither does
// one whose export is named otherwise.
TEST(AppletModuleFile, OnlyADllOfEitherSideThatExportsCPlAppletPasses)
{
    const std::string module = ReadWholeFile(SystemFolder::ModuleFolder() + "single.cpl");
    ASSERT_GT(module.size(), 1024u);
    EXPECT_TRUE(PassesAsModule(module));
#if defined(_WIN64)
    char windows[MAX_PATH];
    ::GetWindowsDirectoryA(windows, MAX_PATH);
    const std::string otherSide = ReadWholeFile(std::string(windows) + "\\syswow64\\joy.cpl");
    ASSERT_FALSE(otherSide.empty()) << "a 32-bit applet of the prefix";
    EXPECT_TRUE(PassesAsModule(otherSide));
#endif
    uint32_t nt = 0;
    std::memcpy(&nt, &module[0x3C], 4);
    uint16_t magic = 0;
    std::memcpy(&magic, &module[nt + 24], 2);
    const size_t exportAt = nt + 24 + (magic == 0x20B ? 112 : 96);
    const size_t nameAt = module.find(std::string("CPlApplet") + '\0');
    ASSERT_NE(std::string::npos, nameAt);

    struct Case {
        const char* name;
        std::function<void(std::string&)> change;
    };
    const Case cases[] = {
        {"empty", [](std::string& b) { b.clear(); }},
        {"cut inside the DOS header", [](std::string& b) { b.resize(63); }},
        {"cut inside the file header", [nt](std::string& b) { b.resize(nt + 10); }},
        {"cut in half", [](std::string& b) { b.resize(b.size() / 2); }},
        {"no MZ", [](std::string& b) { b[0] = 'X'; }},
        {"headers past the end", [](std::string& b) { PutDword(b, 0x3C, 0xFFFFFFF0u); }},
        {"no PE signature", [nt](std::string& b) { b[nt] = 'X'; }},
        {"another machine", [nt](std::string& b) { PutWord(b, nt + 4, 0xAA64); }},
        {"no DLL", [nt](std::string& b) { PutWord(b, nt + 22, 0x0002); }},
        {"the other side's optional header",
         [nt, magic](std::string& b) { PutWord(b, nt + 24, magic == 0x20B ? 0x10B : 0x20B); }},
        {"no sections", [nt](std::string& b) { PutWord(b, nt + 6, 0); }},
        {"optional header past the end", [nt](std::string& b) { PutWord(b, nt + 20, 0xFFFF); }},
        {"export table outside every section", [exportAt](std::string& b) { PutDword(b, exportAt, 0xFFFFFFF0u); }},
        {"no export table", [exportAt](std::string& b) { PutDword(b, exportAt, 0); }},
        {"its export named otherwise", [nameAt](std::string& b) { b[nameAt + 8] = 'x'; }},
    };
    for (const Case& c : cases) {
        std::string changed = module;
        c.change(changed);
        EXPECT_FALSE(PassesAsModule(changed)) << c.name;
    }
}
