// Applets whose windows outlive their calls: a modeless window left open, a
// window opened from its button, a window made while the module loads, a
// procedure put in front of a control later, and the program's own main
// window subclassed. Whatever the applet does reaches no further than its own
// code and windows: its module is not freed under them, a fault in any of
// them costs only that module, and the program's own windows (its main
// window, its confirmation box) are never taken for the applet's.
#include <memory>

#include "HardeningFixture.h"
#include "RealInput.h"

#include "resource.h"

using namespace testing_support;

namespace {

// The messages of the window-making module (WindowApplet.cpp).
constexpr UINT kPing = WM_APP;
constexpr UINT kFaultSecond = WM_APP + 1;
constexpr UINT kSubclassStatic = WM_APP + 2;
constexpr UINT kFaultSubclass = WM_APP + 3;
constexpr UINT kFaultModeless = WM_APP + 4;
constexpr UINT kFaultMain = WM_APP + 5;
constexpr UINT kPassMain = WM_APP + 6;
constexpr int kOpenButton = 1;
constexpr int kStatic = 2;

const char kModelessTitle[] = "Fixture Modeless Window";
const std::vector<std::string> kSoundEntries = {"Fixture Alpha", "Fixture Beta", "Fixture Gamma"};

class AppletWindows : public HardeningCase {
protected:
    void TearDown() override
    {
        // A window left by a case goes before the next case loads its modules.
        for (const char* title : {kModelessTitle, "Fixture Second Window", "Fixture DllMain Window"}) {
            while (HWND window = ::FindWindowA(nullptr, title)) {
                ::DestroyWindow(window);
            }
        }
        HardeningCase::TearDown();
    }

    HWND Open(const std::string& entry, const char* title)
    {
        Select(entry);
        DoubleClick();
        return ::FindWindowA(nullptr, title);
    }

    // The entries for these files in the search's order: the faulted file's
    // one entry, and the sound module's three.
    std::vector<std::string> EntriesWith(const std::string& faultedFile, const std::string& faultedEntry) const
    {
        std::vector<std::string> entries;
        for (const std::string& name : folder.SearchOrder()) {
            if (lstrcmpiA(name.c_str(), faultedFile.c_str()) == 0) {
                entries.push_back(faultedEntry);
            } else if (lstrcmpiA(name.c_str(), "strings3.cpl") == 0) {
                entries.insert(entries.end(), kSoundEntries.begin(), kSoundEntries.end());
            } else if (lstrcmpiA(name.c_str(), "single.cpl") == 0) {
                entries.push_back("Fixture Single");
            }
        }
        return entries;
    }

    std::string DescriptionOf(const std::string& entry)
    {
        Select(entry);
        SelectionChanged();
        return WindowTitle(dialog.m_hWnd);
    }
};

TEST_F(AppletWindows, AModelessWindowKeepsItsModuleThroughRescansAndTheModuleIsFreedWhenItCloses)
{
    folder.AddModule("windowed", "win-modeless.cpl");
    folder.AddModule("single", "single.cpl");
    DiskSnapshot disk;
    StartAndScan();
    HWND window = Open("win-modeless", kModelessTitle);
    ASSERT_TRUE(window);
    EXPECT_EQ(1, ::SendMessageA(window, kPing, 0, 0));

    // The Delete of another applet, and the rescan it brings.
    Select("Fixture Single");
    dialog.DeleteSelectedApplet();
    WaitForScan();
    EXPECT_TRUE(folder.Exists("single"));
    ASSERT_TRUE(::IsWindow(window));
    EXPECT_EQ(2, ::SendMessageA(window, kPing, 0, 0)) << "the module was loaded afresh under its open window";
    EXPECT_EQ(std::vector<std::string>{"win-modeless"}, Entries()) << "listed as any module";
    LogView view = ReadLog();
    EXPECT_EQ(1, view.Count("win-modeless.cpl", "attach 0 0 0"));
    EXPECT_EQ(0, view.Count("win-modeless.cpl", "detach 0 0 0"));
    EXPECT_EQ(0, view.Count("win-modeless.cpl", "CPL_EXIT 0 0 0"));

    // The Delete of its own module renames the file at once and keeps the
    // module for the window.
    Select("win-modeless");
    dialog.DeleteSelectedApplet();
    WaitForScan();
    EXPECT_FALSE(folder.Exists("win-modeless.cpl"));
    EXPECT_TRUE(folder.Exists("win-modeless"));
    EXPECT_TRUE(Entries().empty());
    EXPECT_EQ(3, ::SendMessageA(window, kPing, 0, 0));
    EXPECT_EQ(0, ReadLog().Count("win-modeless.cpl", "detach 0 0 0")) << "freed under its open window";

    // Once the window has gone, so has the module.
    ::SendMessageA(window, WM_CLOSE, 0, 0);
    EXPECT_FALSE(::IsWindow(window));
    EXPECT_EQ(1, ReadLog().Count("win-modeless.cpl", "detach 0 0 0"));
    EXPECT_FALSE(::GetModuleHandleA((SystemFolder::Path() + "win-modeless.cpl").c_str()));
    ExpectProgramIntact(disk);
}

// A fault in the applet's window while the program asks whether to delete
// another applet: the box is the program's, not the applet's. It stays up,
// nothing is renamed until it is answered, and only Yes deletes.
struct ConfirmCase {
    const char* name;
    bool renamed;  // the other applet's file, once the box has ended
};

class FaultWhileConfirming : public AppletWindows, public ::testing::WithParamInterface<ConfirmCase> {};

TEST_P(FaultWhileConfirming, LeavesTheBoxUpAndOnlyYesDeletes)
{
    const ConfirmCase& c = GetParam();
    // A faulted file is remembered for the process: a name of its own per case.
    const std::string entry = std::string("win-modeless-confirm-") + c.name;
    const std::string file = entry + ".cpl";
    folder.AddModule("windowed", file);
    folder.AddModule("single", "single.cpl");
    DiskSnapshot disk;
    StartAndScan();
    HWND window = Open(entry, kModelessTitle);
    ASSERT_TRUE(window);
    Select("Fixture Single");

    bool boxStayed = false;
    bool renamedBeforeTheAnswer = true;
    bool windowGone = false;
    std::unique_ptr<RealInput> yes;
    bool mainDisabled = false;
    After(200, [&] { ::PostMessageA(window, kFaultModeless, 0, 0); });
    After(800, [&] {
        HWND box = FindThreadWindow("Confirm");
        boxStayed = box != nullptr;
        renamedBeforeTheAnswer = !folder.Exists("single.cpl");
        windowGone = !::IsWindow(window);
        mainDisabled = !dialog.IsWindowEnabled();
        if (!box) return;
        std::string how = c.name;
        if (how == "ended") {
            ::EndDialog(box, -1);
        } else if (how == "yes") {
            // Only the user's own Yes answers: a real click.
            yes = std::make_unique<RealInput>(RealInput::Click(::GetDlgItem(box, IDYES)));
        } else {
            ::SendMessageA(box, WM_COMMAND, MAKEWPARAM(IDNO, BN_CLICKED),
                           reinterpret_cast<LPARAM>(::GetDlgItem(box, IDNO)));
        }
    });
    // The box's own answer, should the answers above not end it.
    After(6000, [] {
        if (HWND box = FindThreadWindow("Confirm")) ::EndDialog(box, IDNO);
    });
    dialog.m_list.SendMessage(WM_COMMAND, ID_APPLET_DELETE, 0);

    EXPECT_EQ(1, ReadLog().Count(file, "MODELESS_FAULT 0 0 0")) << "the fault came while the box was up";
    EXPECT_TRUE(windowGone) << "the applet's window was ended";
    EXPECT_TRUE(boxStayed) << "the program's box was ended with the applet's windows";
    EXPECT_FALSE(renamedBeforeTheAnswer);
    EXPECT_TRUE(mainDisabled) << "the box's modal loop still ran";
    WaitForScan();
    EXPECT_EQ(c.renamed, !folder.Exists("single.cpl"));
    EXPECT_EQ(c.renamed, folder.Exists("single"));
    EXPECT_TRUE(dialog.IsWindowEnabled());
    if (c.renamed) {
        EXPECT_EQ(std::vector<std::string>{entry}, Entries());
    } else {
        EXPECT_EQ(EntriesWith(file, entry), Entries());
    }
    EXPECT_NE(std::string::npos, DescriptionOf(entry).find("access violation"));
    ExpectProgramIntact(disk);
}

INSTANTIATE_TEST_SUITE_P(EveryEnd, FaultWhileConfirming,
                         ::testing::Values(ConfirmCase{"yes", true}, ConfirmCase{"no", false},
                                           ConfirmCase{"ended", false}),
                         [](const ::testing::TestParamInfo<ConfirmCase>& info) {
                             return std::string(info.param.name);
                         });

// The same while the applet's call runs: the box is made while the applet's
// modal dialog is up, above its loop, and the applet's dialog then faults.
TEST_F(AppletWindows, AFaultInTheOpenAppletsDialogLeavesTheProgramsBoxMadeDuringTheCallUp)
{
    folder.AddModule("windowed", "win-modal.cpl");
    folder.AddModule("single", "single.cpl");
    DiskSnapshot disk;
    StartAndScan();
    bool boxStayed = false;
    bool renamedBeforeTheAnswer = true;
    bool mainDisabled = false;
    bool deletedDuringTheCall = true;
    std::unique_ptr<RealInput> yes;
    After(200, [&] {
        Select("Fixture Single");
        dialog.m_list.SendMessage(WM_COMMAND, ID_APPLET_DELETE, 0);
        deletedDuringTheCall = !folder.Exists("single.cpl");
    });
    After(500, [] { ::PostMessageA(::FindWindowA(nullptr, "Fixture Modal Dialog"), kFaultModeless, 0, 0); });
    After(1000, [&] {
        HWND box = FindThreadWindow("Confirm");
        boxStayed = box != nullptr;
        renamedBeforeTheAnswer = !folder.Exists("single.cpl");
        mainDisabled = !dialog.IsWindowEnabled();
        // Only the user's own Yes answers: a real click.
        if (box) yes = std::make_unique<RealInput>(RealInput::Click(::GetDlgItem(box, IDYES)));
    });
    After(6000, [] {
        if (HWND box = FindThreadWindow("Confirm")) ::EndDialog(box, IDNO);
    });
    Select("win-modal");
    DoubleClick();

    LogView view = ReadLog();
    EXPECT_EQ(1, view.Count("win-modal.cpl", "MODAL_FAULT 0 0 0"));
    EXPECT_EQ(1, view.Count("win-modal.cpl", "MODAL_END hwnd -1 0")) << "the applet's dialog was ended";
    EXPECT_TRUE(boxStayed) << "the program's box was ended with the applet's windows";
    EXPECT_FALSE(renamedBeforeTheAnswer);
    EXPECT_TRUE(mainDisabled) << "the box's modal loop still ran";
    EXPECT_FALSE(deletedDuringTheCall) << "nothing is renamed under a running call";
    WaitForScan();
    EXPECT_FALSE(folder.Exists("single.cpl"));
    EXPECT_TRUE(folder.Exists("single"));
    EXPECT_TRUE(dialog.IsWindowEnabled());
    EXPECT_EQ(std::vector<std::string>{"win-modal"}, Entries());
    ExpectProgramIntact(disk);
}

// A subclass of the program's own, put in front after the applet's.
WNDPROC laterPrevious = nullptr;
int laterPasses = 0;

LRESULT CALLBACK LaterSubclass(HWND hwnd, UINT message, WPARAM wParam, LPARAM lParam)
{
    if (message == kPassMain) ++laterPasses;
    return ::CallWindowProcA(laterPrevious, hwnd, message, wParam, lParam);
}

// An applet that subclasses the window it was given and then faults in its
// procedure, on a message posted to the window or sent to it: only its own
// procedure leaves the chain, and the program goes on as after any fault.
class SubclassedMainWindow : public AppletWindows, public ::testing::WithParamInterface<const char*> {};

TEST_P(SubclassedMainWindow, LosesOnlyTheAppletsProcedureAndGoesOn)
{
    const bool posted = std::string(GetParam()) == "posted";
    const std::string entry = std::string("win-submain-") + GetParam();
    const std::string file = entry + ".cpl";
    folder.AddModule("windowed", file);
    folder.AddModule("strings3", "strings3.cpl");
    DiskSnapshot disk;
    StartAndScan();
    Select(entry);
    DoubleClick();
    ::SendMessageA(dialog.m_hWnd, kPassMain, 0, 0);
    ASSERT_EQ(1, ReadLog().Count(file, "SUBMAIN_PASS 0 0 0")) << "the applet's procedure runs in front";

    laterPasses = 0;
    laterPrevious = reinterpret_cast<WNDPROC>(
        ::SetWindowLongPtrA(dialog.m_hWnd, GWLP_WNDPROC, reinterpret_cast<LONG_PTR>(&LaterSubclass)));
    if (posted) {
        ::PostMessageA(dialog.m_hWnd, kFaultMain, 0, 0);
        // Not longer: the rescan that the fault brings is awaited below.
        PumpUntil([&] { return ReadLog().Count(file, "SUBMAIN_FAULT 0 0 0") == 1; }, 5000);
    } else {
        ::SendMessageA(dialog.m_hWnd, kFaultMain, 0, 0);
    }
    ASSERT_EQ(1, ReadLog().Count(file, "SUBMAIN_FAULT 0 0 0"));
    ASSERT_TRUE(dialog.m_hWnd && ::IsWindow(dialog.m_hWnd)) << "the main window was ended";

    // The later subclass and the program's own procedure go on; the applet's
    // is out of the chain.
    ::SendMessageA(dialog.m_hWnd, kPassMain, 0, 0);
    EXPECT_EQ(1, laterPasses);
    EXPECT_EQ(1, ReadLog().Count(file, "SUBMAIN_PASS 0 0 0"));
    WaitForScan();
    EXPECT_EQ(EntriesWith(file, entry), Entries());
    ExpectProgramIntact(disk);
    Select("Fixture Beta");
    DoubleClick();
    EXPECT_EQ(1, ReadLog().Count("strings3.cpl", "CPL_DBLCLK hwnd 1 1002"));

    size_t calls = Calls(file).size();
    dialog.DestroyWindow();
    EXPECT_FALSE(dialog.m_hWnd) << "the framework saw its window go";
    EXPECT_EQ(1, ReadLog().Count("strings3.cpl", "CPL_EXIT 0 0 0"));
    EXPECT_EQ(calls, Calls(file).size()) << "the faulted module was called again";
}

INSTANTIATE_TEST_SUITE_P(PostedOrSent, SubclassedMainWindow, ::testing::Values("posted", "sent"),
                         [](const ::testing::TestParamInfo<const char*>& info) { return std::string(info.param); });

// Windows and procedures that applet code makes outside any call of the
// program's: each is guarded, and a fault in it is contained.
struct LaterWindowCase {
    const char* name;
    const char* file;
    // Makes the window or procedure and answers the window to fault in.
    HWND (*make)(AppletWindows& test);
    UINT fault;
    const char* faultEvent;
};

class FaultInAWindowMadeLater : public AppletWindows, public ::testing::WithParamInterface<LaterWindowCase> {
public:
    HWND OpenModeless(const std::string& entry) { return Open(entry, kModelessTitle); }
};

HWND SecondWindow(AppletWindows& test)
{
    HWND modeless = static_cast<FaultInAWindowMadeLater&>(test).OpenModeless("win-modeless-second");
    if (!modeless) return nullptr;
    // A click on its button, inside a message of the modeless window.
    ::SendMessageA(::GetDlgItem(modeless, kOpenButton), BM_CLICK, 0, 0);
    return ::FindWindowA(nullptr, "Fixture Second Window");
}

HWND SubclassedControl(AppletWindows& test)
{
    HWND modeless = static_cast<FaultInAWindowMadeLater&>(test).OpenModeless("win-modeless-subclass");
    if (!modeless || ::SendMessageA(modeless, kSubclassStatic, 0, 0) != 1) return nullptr;
    return ::GetDlgItem(modeless, kStatic);
}

HWND DllMainWindow(AppletWindows&)
{
    return ::FindWindowA(nullptr, "Fixture DllMain Window");
}

TEST_P(FaultInAWindowMadeLater, IsContainedAndCostsOnlyItsModule)
{
    const LaterWindowCase& c = GetParam();
    const std::string file = c.file;
    const std::string entry = file.substr(0, file.size() - 4);
    folder.AddModule("windowed", file);
    folder.AddModule("strings3", "strings3.cpl");
    DiskSnapshot disk;
    StartAndScan();
    HWND target = c.make(*this);
    ASSERT_TRUE(target);

    ::SendMessageA(target, c.fault, 0, 0);
    EXPECT_EQ(1, ReadLog().Count(file, std::string(c.faultEvent) + " 0 0 0"));
    EXPECT_FALSE(::FindWindowA(nullptr, kModelessTitle)) << "the module's windows were ended";
    EXPECT_FALSE(::FindWindowA(nullptr, "Fixture Second Window"));
    EXPECT_FALSE(::FindWindowA(nullptr, "Fixture DllMain Window"));
    WaitForScan();
    EXPECT_EQ(EntriesWith(file, entry), Entries());
    EXPECT_NE(std::string::npos, DescriptionOf(entry).find("access violation"));
    ExpectProgramIntact(disk);

    size_t calls = Calls(file).size();
    dialog.DestroyWindow();
    EXPECT_EQ(1, ReadLog().Count("strings3.cpl", "CPL_EXIT 0 0 0"));
    EXPECT_EQ(calls, Calls(file).size()) << "the faulted module was called again";
}

INSTANTIATE_TEST_SUITE_P(EveryWay, FaultInAWindowMadeLater,
                         ::testing::Values(LaterWindowCase{"FromAButtonOfAModelessWindow", "win-modeless-second.cpl",
                                                           &SecondWindow, kFaultSecond, "SECOND_FAULT"},
                                           LaterWindowCase{"ProcedureInstalledLater", "win-modeless-subclass.cpl",
                                                           &SubclassedControl, kFaultSubclass, "SUBCLASS_FAULT"},
                                           LaterWindowCase{"MadeInDllMain", "win-dllmain.cpl", &DllMainWindow,
                                                           kFaultSecond, "DLLMAIN_FAULT"}),
                         [](const ::testing::TestParamInfo<LaterWindowCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
