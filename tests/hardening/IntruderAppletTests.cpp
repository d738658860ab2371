// Applets whose procedures run in windows other than their own or the window
// they were given: the program's tooltip, the dialog class that the
// program's own boxes are made of, a chain of procedures deeper than any
// other applet's. A fault there costs only that module, as a fault anywhere
// else would, and no rescan frees the module under its procedure.
#include "HardeningFixture.h"

using namespace testing_support;

namespace {

// The messages of the intruding module (IntruderApplet.cpp).
constexpr UINT kFault = WM_APP + 7;
constexpr UINT kPass = WM_APP + 8;

BOOL CALLBACK FindTooltip(HWND window, LPARAM found)
{
    char name[64];
    if (::GetClassNameA(window, name, sizeof name) && lstrcmpiA(name, "tooltips_class32") == 0) {
        *reinterpret_cast<HWND*>(found) = window;
        return FALSE;
    }
    return TRUE;
}

class IntruderApplets : public HardeningCase {
public:
    using HardeningCase::ReadLog;

protected:
    // The entries for these files in the search's order.
    std::vector<std::string> EntriesWith(const std::string& faultedFile, const std::string& faultedEntry) const
    {
        std::vector<std::string> entries;
        for (const std::string& name : folder.SearchOrder()) {
            if (lstrcmpiA(name.c_str(), faultedFile.c_str()) == 0) {
                entries.push_back(faultedEntry);
            } else if (lstrcmpiA(name.c_str(), "strings3.cpl") == 0) {
                for (const char* entry : {"Fixture Alpha", "Fixture Beta", "Fixture Gamma"}) entries.push_back(entry);
            }
        }
        return entries;
    }
};

struct IntruderCase {
    const char* name;
    const char* file;
    // Brings the module's code to fault, from the program's side.
    void (*fault)(IntruderApplets& test, HWND main);
    const char* faultEvent;
    const char* kind;
    // Waits until the module's procedure is in place and has run once.
    void (*settle)(IntruderApplets& test, HWND main);
};

void NothingToWaitFor(IntruderApplets&, HWND) {}

HWND Tooltip()
{
    HWND tooltip = nullptr;
    ::EnumThreadWindows(::GetCurrentThreadId(), &FindTooltip, reinterpret_cast<LPARAM>(&tooltip));
    return tooltip;
}

void ToTheTooltip(IntruderApplets&, HWND)
{
    HWND tooltip = Tooltip();
    ASSERT_TRUE(tooltip);
    ::SendMessageA(tooltip, kFault, 0, 0);
}

// A box of the program's own, made after the module changed the class.
void ToALaterDialog(IntruderApplets&, HWND main)
{
    HWND box = ::CreateWindowExA(0, "#32770", "Program Box", WS_POPUP, 0, 0, 50, 50, main, nullptr,
                                 ::GetModuleHandleA(nullptr), nullptr);
    ASSERT_TRUE(box);
    ::SendMessageA(box, kFault, 0, 0);
    ::DestroyWindow(box);
}

// Each message that passes the module's outermost procedure puts one more in
// front, each one in a message of its own.
template <int Passes>
void Deepen(IntruderApplets&, HWND main)
{
    for (int n = 0; n < Passes; ++n) ::SendMessageA(main, kPass, 0, 0);
}

template <int Passes>
void ToTheDeepChain(IntruderApplets& test, HWND main)
{
    Deepen<Passes>(test, main);
    ::SendMessageA(main, kFault, 0, 0);
}

class FaultByAnotherWay : public IntruderApplets, public ::testing::WithParamInterface<IntruderCase> {};

TEST_P(FaultByAnotherWay, IsContainedAndCostsOnlyItsModule)
{
    const IntruderCase& c = GetParam();
    const std::string file = c.file;
    const std::string entry = file.substr(0, file.size() - 4);
    folder.AddModule("intruder", file);
    folder.AddModule("strings3", "strings3.cpl");
    DiskSnapshot disk;
    StartAndScan();
    Select(entry);
    DoubleClick();
    ASSERT_EQ(1, ReadLog().Count(file, "CPL_DBLCLK hwnd 0 5000"));
    c.settle(*this, dialog.m_hWnd);

    c.fault(*this, dialog.m_hWnd);
    ASSERT_EQ(1, ReadLog().Count(file, std::string(c.faultEvent) + " 0 0 0"));
    ASSERT_TRUE(dialog.m_hWnd && ::IsWindow(dialog.m_hWnd)) << "the main window was ended";
    WaitForScan();
    EXPECT_EQ(EntriesWith(file, entry), Entries());
    Select(entry);
    SelectionChanged();
    EXPECT_NE(std::string::npos, WindowTitle(dialog.m_hWnd).find(c.kind));
    ExpectProgramIntact(disk);

    // The module's code is out of every way it came in by.
    c.fault(*this, dialog.m_hWnd);
    EXPECT_EQ(1, ReadLog().Count(file, std::string(c.faultEvent) + " 0 0 0")) << "its code ran again";
    size_t calls = Calls(file).size();
    dialog.DestroyWindow();
    EXPECT_EQ(1, ReadLog().Count("strings3.cpl", "CPL_EXIT 0 0 0"));
    EXPECT_EQ(calls, Calls(file).size()) << "the faulted module was called again";
}

// A module whose procedure is still in place where the program's thread
// calls it is not freed by a rescan: the next call would jump to where the
// module was.
class KeptUnderItsProcedure : public IntruderApplets, public ::testing::WithParamInterface<IntruderCase> {};

TEST_P(KeptUnderItsProcedure, ThroughARescan)
{
    const IntruderCase& c = GetParam();
    const std::string file = c.file;
    const std::string entry = file.substr(0, file.size() - 4);
    folder.AddModule("intruder", file);
    folder.AddModule("strings3", "strings3.cpl");
    StartAndScan();
    Select(entry);
    DoubleClick();
    ASSERT_EQ(1, ReadLog().Count(file, "CPL_DBLCLK hwnd 0 5000"));
    c.settle(*this, dialog.m_hWnd);

    // The Delete of another applet, and the rescan it brings.
    Select("Fixture Beta");
    dialog.DeleteSelectedApplet();
    WaitForScan();
    EXPECT_EQ(std::vector<std::string>{entry}, Entries());
    EXPECT_EQ(0, ReadLog().Count(file, "detach 0 0 0")) << "freed while its procedure is in place";
    EXPECT_TRUE(::GetModuleHandleA((SystemFolder::Path() + file).c_str()));
}

// An applet whose procedure heads the program's window sees every message to
// it, the scan's timer included: a Delete and the rescan it brings still go
// through, and the module stays for its procedure.
TEST_F(IntruderApplets, ARescanGoesThroughWhileAnAppletsProcedureHeadsTheMainWindow)
{
    folder.AddModule("intruder", "in-deep-rescan.cpl");
    folder.AddModule("strings3", "strings3.cpl");
    StartAndScan();
    Select("in-deep-rescan");
    DoubleClick();
    ASSERT_EQ(1, ReadLog().Count("in-deep-rescan.cpl", "CPL_DBLCLK hwnd 0 5000"));

    Select("Fixture Beta");
    dialog.DeleteSelectedApplet();
    WaitForScan();
    EXPECT_FALSE(folder.Exists("strings3.cpl"));
    EXPECT_EQ(std::vector<std::string>{"in-deep-rescan"}, Entries()) << "the list was not scanned again";
    EXPECT_EQ("Mirvane - Ready", WindowTitle(dialog.m_hWnd));
    EXPECT_EQ(0, ReadLog().Count("in-deep-rescan.cpl", "detach 0 0 0")) << "freed while its procedure is in place";

    // And once more, for the scan after the one that went through.
    folder.AddModule("strings3", "strings3.cpl");
    Select("in-deep-rescan");
    dialog.DeleteSelectedApplet();
    WaitForScan();
    const std::vector<std::string> sound = {"Fixture Alpha", "Fixture Beta", "Fixture Gamma"};
    EXPECT_EQ(sound, Entries());
}

// An applet that changes the thread (its locale, its error mode, an
// impersonation) in a call and faults in a window of its own during that
// call has faulted in the call: the thread is as it was before the call, as
// after a fault in the call itself.
TEST_F(IntruderApplets, AFaultInItsWindowDuringTheCallLeavesTheThreadAsItWas)
{
    folder.AddModule("intruder", "in-meddle.cpl");
    folder.AddModule("strings3", "strings3.cpl");
    DiskSnapshot disk;
    StartAndScan();
    const LCID locale = ::GetThreadLocale();
    const DWORD errorMode = ::GetThreadErrorMode();
    Select("in-meddle");
    DoubleClick();
    ASSERT_EQ(1, ReadLog().Count("in-meddle.cpl", "MEDDLE_FAULT 0 0 0"));
    EXPECT_EQ(locale, ::GetThreadLocale());
    EXPECT_EQ(errorMode, ::GetThreadErrorMode());
    HANDLE token = nullptr;
    EXPECT_FALSE(::OpenThreadToken(::GetCurrentThread(), TOKEN_QUERY, TRUE, &token)) << "still impersonating";
    if (token) ::CloseHandle(token);
    ::RevertToSelf();
    ::SetThreadLocale(locale);
    ::SetThreadErrorMode(errorMode, nullptr);
    WaitForScan();
    EXPECT_EQ(EntriesWith("in-meddle.cpl", "in-meddle"), Entries());
    ExpectProgramIntact(disk);
}

// The module's procedure heads the program's window when that window goes:
// the module is told and freed once its procedure has seen the window's last
// message.
TEST_F(IntruderApplets, TheModuleGoesWithTheWindowItsProcedureHeads)
{
    folder.AddModule("intruder", "in-deep-gone.cpl");
    StartAndScan();
    Select("in-deep-gone");
    DoubleClick();
    ASSERT_EQ(1, ReadLog().Count("in-deep-gone.cpl", "CPL_DBLCLK hwnd 0 5000"));
    dialog.DestroyWindow();
    EXPECT_EQ(1, ReadLog().Count("in-deep-gone.cpl", "CPL_EXIT 0 0 0"));
    EXPECT_EQ(1, ReadLog().Count("in-deep-gone.cpl", "detach 0 0 0"));
    EXPECT_FALSE(::GetModuleHandleA((SystemFolder::Path() + "in-deep-gone.cpl").c_str()));
}

// Ways that hold: every procedure that the module puts in front of the
// program's window in a message of its own is guarded, however deep the
// chain grows (the guard's procedures for the layers past the first
// sixty-four lie on a page of their own), and so is one put in front of the
// program's tooltip, a window that the window handed to the applet owns; a
// stack overflow there too, and another one later.
INSTANTIATE_TEST_SUITE_P(
    Guarded, FaultByAnotherWay,
    ::testing::Values(IntruderCase{"SixSubclassesDeep", "in-deep.cpl", &ToTheDeepChain<5>, "DEEP_FAULT",
                                   "access violation", &NothingToWaitFor},
                      IntruderCase{"TenSubclassesDeep", "in-deep-ten.cpl", &ToTheDeepChain<9>, "DEEP_FAULT",
                                   "access violation", &NothingToWaitFor},
                      IntruderCase{"EightySubclassesDeep", "in-deep-eighty.cpl", &ToTheDeepChain<79>, "DEEP_FAULT",
                                   "access violation", &NothingToWaitFor},
                      IntruderCase{"TheProgramsTooltipSubclassed", "in-tooltip.cpl", &ToTheTooltip, "TOOLTIP_FAULT",
                                   "access violation", &NothingToWaitFor},
                      // Twice in one run: the guard page the first one used up is laid down again.
                      IntruderCase{"StackOverflow", "in-overflow-1.cpl", &ToTheDeepChain<0>, "OVERFLOW_FAULT",
                                   "stack overflow", &NothingToWaitFor},
                      IntruderCase{"StackOverflowAgain", "in-overflow-2.cpl", &ToTheDeepChain<2>, "OVERFLOW_FAULT",
                                   "stack overflow", &NothingToWaitFor}),
    [](const ::testing::TestParamInfo<IntruderCase>& info) { return std::string(info.param.name); });

const IntruderCase kClass{"TheDialogClassChanged", "in-class.cpl", &ToALaterDialog, "CLASS_FAULT",
                          "access violation", &NothingToWaitFor};
const IntruderCase kClassKept{"TheDialogClassChanged", "in-class-kept.cpl", &ToALaterDialog, "CLASS_FAULT",
                              "access violation", &NothingToWaitFor};
const IntruderCase kDeepKept{"TenSubclassesDeep", "in-deep-kept.cpl", &ToTheDeepChain<9>, "DEEP_FAULT",
                             "access violation", &Deepen<9>};

// Ten procedures deep, each guarded layer keeps the module; so does its
// procedure in the dialog class, with no dialog made since.
INSTANTIATE_TEST_SUITE_P(Guarded, KeptUnderItsProcedure,
                         ::testing::Values(kDeepKept, kClassKept,
                                           IntruderCase{"TheProgramsTooltipSubclassed", "in-tooltip-kept.cpl",
                                                        &ToTheTooltip, "TOOLTIP_FAULT", "access violation",
                                                        &NothingToWaitFor}),
                         [](const ::testing::TestParamInfo<IntruderCase>& info) {
                             return std::string(info.param.name);
                         });

// The dialog class's procedure replaced by the module: a dialog that the
// program makes later starts in the module's code, under the guard of the
// module's windows, and the fault gives the class its procedure back.
INSTANTIATE_TEST_SUITE_P(Class, FaultByAnotherWay, ::testing::Values(kClass),
                         [](const ::testing::TestParamInfo<IntruderCase>& info) {
                             return std::string(info.param.name);
                         });

}  // namespace
