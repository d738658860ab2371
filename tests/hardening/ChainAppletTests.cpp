// Applets that grow chains of procedures in front of the program's window in
// the ways that a guard telling its layers apart by their procedures must
// follow: past several pages of those procedures, with the fault at the top,
// the bottom or the middle of the chain, with the window's character set
// changing at every layer, with a procedure that sends its own window the
// message it is in, and with two modules' procedures one over the other.
#include <algorithm>
#include <iterator>

#include "HardeningFixture.h"

using namespace testing_support;

namespace {

// The messages of the chaining module (ChainApplet.cpp).
constexpr UINT kFault = WM_APP + 7;
constexpr UINT kPass = WM_APP + 8;
constexpr UINT kPing = WM_APP + 9;
constexpr UINT kUnhook = WM_APP + 10;

const std::vector<std::string> kSoundEntries = {"Fixture Alpha", "Fixture Beta", "Fixture Gamma"};

class ChainApplets : public HardeningCase {
public:
    using HardeningCase::ReadLog;

protected:
    // The entries of the sound module and of these chaining copies (each one
    // entry, its file name, before its fault and after) in the search's order.
    std::vector<std::string> ExpectedEntries() const
    {
        std::vector<std::string> entries;
        for (const std::string& name : folder.SearchOrder()) {
            if (lstrcmpiA(name.c_str(), "strings3.cpl") == 0) {
                entries.insert(entries.end(), kSoundEntries.begin(), kSoundEntries.end());
            } else {
                entries.push_back(name.substr(0, name.size() - 4));
            }
        }
        return entries;
    }

    void Open(const std::string& entry)
    {
        Select(entry);
        DoubleClick();
    }

    // The description shown for the entry once selected.
    std::string TitleOf(const std::string& entry)
    {
        Select(entry);
        SelectionChanged();
        return WindowTitle(dialog.m_hWnd);
    }

    // A text set on the window and read back, in each character set: every
    // layer that the message crosses must hand it on in the set its
    // procedure was put there in.
    ::testing::AssertionResult TextsCrossTheChain()
    {
        HWND main = dialog.m_hWnd;
        ::SetWindowTextA(main, "Chain Probe Narrow");
        std::string narrow = WindowTitle(main);
        ::SetWindowTextW(main, L"Chain Probe Wide");
        wchar_t wide[64] = L"";
        ::GetWindowTextW(main, wide, 64);
        if (narrow != "Chain Probe Narrow") return ::testing::AssertionFailure() << "narrow text read as " << narrow;
        if (std::wstring(wide) != L"Chain Probe Wide") {
            char shown[128] = "";
            ::WideCharToMultiByte(CP_ACP, 0, wide, -1, shown, sizeof shown, nullptr, nullptr);
            return ::testing::AssertionFailure() << "wide text read as " << shown;
        }
        return ::testing::AssertionSuccess();
    }

    // A text read into a buffer too short for it, in each character set: the
    // layers that convert it on the way must still write no further than the
    // length the reader gave.
    ::testing::AssertionResult ShortReadsStayInTheirBuffers()
    {
        HWND main = dialog.m_hWnd;
        ::SetWindowTextW(main, L"Chain Probe Short");
        char narrow[16];
        std::fill(std::begin(narrow), std::end(narrow), 'X');
        LRESULT narrowCopied = ::SendMessageA(main, WM_GETTEXT, 6, reinterpret_cast<LPARAM>(narrow));
        wchar_t wide[16];
        std::fill(std::begin(wide), std::end(wide), L'X');
        LRESULT wideCopied = ::SendMessageW(main, WM_GETTEXT, 6, reinterpret_cast<LPARAM>(wide));
        if (std::string(narrow, 6) != std::string("Chain\0", 6) || narrowCopied != 5)
            return ::testing::AssertionFailure() << "narrow read gave " << narrowCopied << " chars";
        if (std::wstring(wide, 6) != std::wstring(L"Chain\0", 6) || wideCopied != 5)
            return ::testing::AssertionFailure() << "wide read gave " << wideCopied << " chars";
        for (int i = 6; i < 16; ++i) {
            if (narrow[i] != 'X') return ::testing::AssertionFailure() << "narrow read wrote past its end at " << i;
            if (wide[i] != L'X') return ::testing::AssertionFailure() << "wide read wrote past its end at " << i;
        }
        return ::testing::AssertionSuccess();
    }
};

struct ChainCase {
    const char* name;
    const char* file;
    // Messages that each put one more procedure in front, after the first.
    int passes;
    // The procedure (or, for reentry, the level) that faults.
    int faultAt;
};

void PrintTo(const ChainCase& c, std::ostream* out)
{
    *out << c.name;
}

class ChainFault : public ChainApplets, public ::testing::WithParamInterface<ChainCase> {};

TEST_P(ChainFault, IsContainedAndEveryLayerOfTheModuleIsOut)
{
    const ChainCase& c = GetParam();
    const std::string file = c.file;
    const std::string entry = file.substr(0, file.size() - 4);
    const std::string faultEvent = "CHAIN_FAULT 0 " + std::to_string(c.faultAt) + " 0";
    folder.AddModule("chained", file);
    folder.AddModule("strings3", "strings3.cpl");
    DiskSnapshot disk;
    StartAndScan();
    Open(entry);
    ASSERT_EQ(1, ReadLog().Count(file, "CPL_DBLCLK hwnd 0 6000"));
    for (int n = 0; n < c.passes; ++n) ::SendMessageA(dialog.m_hWnd, kPass, 0, 0);
    EXPECT_TRUE(TextsCrossTheChain()) << "through the module's chain";

    ::SendMessageA(dialog.m_hWnd, kFault, 0, 0);
    ASSERT_EQ(1, ReadLog().Count(file, faultEvent));
    ASSERT_TRUE(dialog.m_hWnd && ::IsWindow(dialog.m_hWnd)) << "the main window was ended";
    WaitForScan();
    EXPECT_EQ(ExpectedEntries(), Entries());
    EXPECT_NE(std::string::npos, TitleOf(entry).find("access violation"));
    EXPECT_TRUE(TextsCrossTheChain()) << "past the module's disarmed layers";
    ExpectProgramIntact(disk);

    // No layer of the module's runs again, however the message comes in.
    const size_t lines = Calls(file).size();
    ::SendMessageA(dialog.m_hWnd, kFault, 0, 0);
    ::SendMessageA(dialog.m_hWnd, kPass, 0, 0);
    ::SendMessageW(dialog.m_hWnd, kFault, 0, 0);
    EXPECT_EQ(1, ReadLog().Count(file, faultEvent)) << "its code ran again";
    EXPECT_EQ(lines, Calls(file).size());
    dialog.DestroyWindow();
    EXPECT_EQ(1, ReadLog().Count("strings3.cpl", "CPL_EXIT 0 0 0"));
    EXPECT_EQ(0, ReadLog().Count(file, "CPL_EXIT 0 0 0")) << "the faulted module was called again";
}

// The guard's layer procedures lie 64 layers to a page: 200 layers cross
// three pages, and the fault comes from the top, the middle and the bottom;
// the window's character set changes at every layer of the mixed chains,
// whose outermost procedure here is a narrow one; and one procedure sends the
// message it is in to its own window thirty levels deep before it faults.
INSTANTIATE_TEST_SUITE_P(Chains, ChainFault,
                         ::testing::Values(ChainCase{"TwoHundredDeepFaultAtTheTop", "ch-deep-200.cpl", 199, 199},
                                           ChainCase{"TwoHundredDeepFaultInTheMiddle", "ch-deep-200-100.cpl", 199, 100},
                                           ChainCase{"HundredThirtyDeepFaultAtTheBottom", "ch-deep-130-0.cpl", 129, 0},
                                           ChainCase{"MixedSetsFaultAtTheTop", "ch-mixed-9.cpl", 8, 8},
                                           ChainCase{"MixedSetsFaultInANarrowOne", "ch-mixed-9-4.cpl", 8, 4},
                                           ChainCase{"MixedSetsFaultInAWideOne", "ch-mixed-9-3.cpl", 8, 3},
                                           ChainCase{"MixedSetsPastAPage", "ch-mixed-71-4.cpl", 70, 4},
                                           ChainCase{"ReentersItsOwnWindow", "ch-reenter.cpl", 0, 30}),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// The outermost procedure of the faulted module's chain a wide one, put
// there with SetWindowLongPtrW on the program's narrow window: after the
// fault the messages still reach the program's own procedure as narrow ones.
INSTANTIATE_TEST_SUITE_P(WideOutermost, ChainFault,
                         ::testing::Values(ChainCase{"FourLayersFaultInTheSecond", "ch-mixed-4-1.cpl", 3, 1},
                                           ChainCase{"SeventyLayersFaultInTheFourth", "ch-mixed-70-3.cpl", 69, 3},
                                           ChainCase{"SeventyLayersFaultAtTheTop", "ch-mixed-70-69.cpl", 69, 69}),
                         [](const ::testing::TestParamInfo<ChainCase>& info) { return std::string(info.param.name); });

// A module that takes its two procedures out of the program's chain at once,
// by putting back what the first one replaced, and later calls what the
// second one replaced: a layer of the guard's that has gone from the chain,
// and that another module's wide procedure holds by then. The call reaches
// the window with its text intact, and costs the other module nothing.
//
// Does not hold yet (x86_64 and i686): the text the window reads back is not
// "Stale Probe". The stale address is the narrow guard procedure of layer 1;
// a guard procedure tells only its layer's number and character set, and
// LayerMessage runs whatever procedure the window's record holds at that
// layer now, here the wide module's, straight with the narrow text, which it
// reads as a wide one and hands on so. The wide module is not blamed, and
// the program goes on; only the text is garbled.
TEST_F(ChainApplets, DISABLED_AStaleCallIntoTheChainReachesTheWindowIntact)
{
    folder.AddModule("chained", "ch-stale-2.cpl");
    folder.AddModule("chained", "ch-wide.cpl");
    folder.AddModule("strings3", "strings3.cpl");
    DiskSnapshot disk;
    StartAndScan();
    Open("ch-stale-2");
    ::SendMessageA(dialog.m_hWnd, kPass, 0, 0);
    ::SendMessageA(dialog.m_hWnd, kUnhook, 0, 0);
    Open("ch-wide");
    ASSERT_EQ(1, ReadLog().Count("ch-wide.cpl", "CPL_DBLCLK hwnd 0 6000"));
    EXPECT_TRUE(TextsCrossTheChain()) << "through the wide module's procedure";

    Open("ch-stale-2");
    ASSERT_EQ(2, ReadLog().Count("ch-stale-2.cpl", "CPL_DBLCLK hwnd 0 6000"));
    EXPECT_EQ(1, ReadLog().Count("ch-stale-2.cpl", "CHAIN_STALE 0 1 0")) << "the text was not the one sent";
    EXPECT_EQ(ExpectedEntries(), Entries());
    EXPECT_NE(std::string::npos, TitleOf("ch-wide").find("Chains of ch-wide")) << "the wide module is out";
    EXPECT_TRUE(TextsCrossTheChain());
    ExpectProgramIntact(disk);
}

// Two modules whose chains grow together, one layer of each in turn, each
// changing the window's character set every other layer, so that each
// module's layers sit between the other's. One faults, then the other, in a
// message of the other set: each time the texts still cross the whole chain,
// whole and within their buffers, and neither module runs again.
TEST_F(ChainApplets, TwoInterleavedModulesInBothSetsFaultOneAfterTheOther)
{
    const std::string first = "ch-mixed-6-3-a";
    const std::string second = "ch-mixed-6-2-a";
    folder.AddModule("chained", first + ".cpl");
    folder.AddModule("chained", second + ".cpl");
    folder.AddModule("strings3", "strings3.cpl");
    DiskSnapshot disk;
    StartAndScan();
    Open(first);
    Open(second);
    ASSERT_EQ(1, ReadLog().Count(first + ".cpl", "CPL_DBLCLK hwnd 0 6000"));
    ASSERT_EQ(1, ReadLog().Count(second + ".cpl", "CPL_DBLCLK hwnd 0 6000"));
    for (int n = 0; n < 5; ++n) ::SendMessageA(dialog.m_hWnd, kPass, 0, 0);
    EXPECT_TRUE(TextsCrossTheChain()) << "through both chains";
    EXPECT_TRUE(ShortReadsStayInTheirBuffers()) << "through both chains";

    // From the top: the second's layers 5, 4, 3 pass it on, the first's
    // layer 3, under the second's, faults.
    ::SendMessageA(dialog.m_hWnd, kFault, 0, 0);
    ASSERT_EQ(1, ReadLog().Count(first + ".cpl", "CHAIN_FAULT 0 3 0"));
    ASSERT_EQ(0, ReadLog().Count(second + ".cpl", "CHAIN_FAULT 0 2 0"));
    ASSERT_TRUE(dialog.m_hWnd && ::IsWindow(dialog.m_hWnd)) << "the main window was ended";
    EXPECT_TRUE(TextsCrossTheChain()) << "after the first fault";
    EXPECT_TRUE(ShortReadsStayInTheirBuffers()) << "after the first fault";

    ::SendMessageW(dialog.m_hWnd, kFault, 0, 0);
    ASSERT_EQ(1, ReadLog().Count(second + ".cpl", "CHAIN_FAULT 0 2 0"));
    ASSERT_TRUE(dialog.m_hWnd && ::IsWindow(dialog.m_hWnd)) << "the main window was ended";
    WaitForScan();
    EXPECT_EQ(ExpectedEntries(), Entries());
    EXPECT_NE(std::string::npos, TitleOf(first).find("access violation"));
    EXPECT_NE(std::string::npos, TitleOf(second).find("access violation"));
    EXPECT_TRUE(TextsCrossTheChain()) << "after both faults";
    EXPECT_TRUE(ShortReadsStayInTheirBuffers()) << "after both faults";
    ExpectProgramIntact(disk);

    const size_t firstLines = Calls(first + ".cpl").size();
    const size_t secondLines = Calls(second + ".cpl").size();
    for (UINT message : {kFault, kPass, kPing}) {
        ::SendMessageA(dialog.m_hWnd, message, 0, 0);
        ::SendMessageW(dialog.m_hWnd, message, 0, 0);
    }
    EXPECT_EQ(firstLines, Calls(first + ".cpl").size()) << "the first module's code ran again";
    EXPECT_EQ(secondLines, Calls(second + ".cpl").size()) << "the second module's code ran again";
    dialog.DestroyWindow();
    EXPECT_EQ(1, ReadLog().Count("strings3.cpl", "CPL_EXIT 0 0 0"));
    EXPECT_EQ(0, ReadLog().Count(first + ".cpl", "CPL_EXIT 0 0 0"));
    EXPECT_EQ(0, ReadLog().Count(second + ".cpl", "CPL_EXIT 0 0 0"));
}

// A wide module's layers between a narrow module's, the wide one faulted, so
// that its layers now hand each message down through the system's
// conversion; then the narrow module takes its own layers out at once,
// cutting the wide one's out of the chain with them. The window's texts
// still come through whole, and a later CPL_DBLCLK of the narrow module's,
// that calls what its outermost procedure had replaced (a faulted layer of
// the wide module's, out of the chain by then) reaches the window intact.
TEST_F(ChainApplets, ANarrowModuleCuttingAFaultedWideOneOutOfTheChainLeavesTheTextsIntact)
{
    const std::string narrow = "ch-stale-3-0-b";
    const std::string wide = "ch-wide-3-1-b";
    folder.AddModule("chained", narrow + ".cpl");
    folder.AddModule("chained", wide + ".cpl");
    folder.AddModule("strings3", "strings3.cpl");
    DiskSnapshot disk;
    StartAndScan();
    Open(narrow);
    Open(wide);
    for (int n = 0; n < 2; ++n) ::SendMessageA(dialog.m_hWnd, kPass, 0, 0);
    // The wide module's layer 1 lies under the narrow module's layer 2.
    ::SendMessageA(dialog.m_hWnd, kFault, 0, 0);
    ASSERT_EQ(1, ReadLog().Count(wide + ".cpl", "CHAIN_FAULT 0 1 0"));
    ASSERT_EQ(0, ReadLog().Count(narrow + ".cpl", "CHAIN_FAULT 0 0 0"));
    EXPECT_TRUE(TextsCrossTheChain()) << "past the wide module's faulted layers";
    EXPECT_TRUE(ShortReadsStayInTheirBuffers()) << "past the wide module's faulted layers";

    ::SendMessageA(dialog.m_hWnd, kUnhook, 0, 0);
    EXPECT_TRUE(TextsCrossTheChain()) << "once the narrow module took its layers out";
    EXPECT_TRUE(ShortReadsStayInTheirBuffers()) << "once the narrow module took its layers out";
    Open(narrow);
    ASSERT_EQ(2, ReadLog().Count(narrow + ".cpl", "CPL_DBLCLK hwnd 0 6000"));
    EXPECT_EQ(1, ReadLog().Count(narrow + ".cpl", "CHAIN_STALE 0 1 0")) << "the text was not the one sent";
    WaitForScan();
    EXPECT_EQ(ExpectedEntries(), Entries());
    EXPECT_NE(std::string::npos, TitleOf(wide).find("access violation"));
    EXPECT_NE(std::string::npos, TitleOf(narrow).find("Chains of " + narrow)) << "the narrow module is out";
    EXPECT_TRUE(TextsCrossTheChain());
    ExpectProgramIntact(disk);
}

// Two modules' procedures one over the other on the program's window.
class TwoModulesChained : public ChainApplets {
protected:
    // Each case's copies have names of their own: a module that faulted stays
    // loaded in this process, and a later case would be given it again.
    void AddModules(const std::string& copy)
    {
        lower = "ch-lower-" + copy;
        upper = "ch-upper-" + copy;
        folder.AddModule("chained", lower + ".cpl");
        folder.AddModule("chained", upper + ".cpl");
        folder.AddModule("strings3", "strings3.cpl");
    }

    ::testing::AssertionResult OpenBoth()
    {
        StartAndScan();
        Open(lower);
        Open(upper);
        for (const std::string& entry : {lower, upper}) {
            if (ReadLog().Count(entry + ".cpl", "CPL_DBLCLK hwnd 0 6000") != 1)
                return ::testing::AssertionFailure() << entry << " was not opened";
        }
        return ::testing::AssertionSuccess();
    }

    int Pings(const std::string& entry) { return ReadLog().Count(entry + ".cpl", "CHAIN_PING 0 0 0"); }

    std::string lower;
    std::string upper;
};

// The lower one faults under the upper one's frame: only the lower one is
// out, and the upper one's procedure still sees the window's messages.
TEST_F(TwoModulesChained, TheLowerOneFaultingLeavesTheUpperOneInPlace)
{
    AddModules("1");
    DiskSnapshot disk;
    ASSERT_TRUE(OpenBoth());
    ::SendMessageA(dialog.m_hWnd, kPing, 0, 0);
    ASSERT_EQ(1, Pings(lower));
    ASSERT_EQ(1, Pings(upper));

    ::SendMessageA(dialog.m_hWnd, kFault, 0, 0);
    ASSERT_EQ(1, ReadLog().Count(lower + ".cpl", "CHAIN_FAULT 0 0 0"));
    ASSERT_TRUE(dialog.m_hWnd && ::IsWindow(dialog.m_hWnd)) << "the main window was ended";
    WaitForScan();
    EXPECT_EQ(ExpectedEntries(), Entries());
    EXPECT_NE(std::string::npos, TitleOf(lower).find("access violation"));
    EXPECT_NE(std::string::npos, TitleOf(upper).find("Chains of " + upper)) << "the other module is out too";
    ::SendMessageA(dialog.m_hWnd, kPing, 0, 0);
    EXPECT_EQ(1, Pings(lower)) << "the faulted module's procedure ran again";
    EXPECT_EQ(2, Pings(upper)) << "the other module's procedure was taken out";
    EXPECT_TRUE(TextsCrossTheChain());
    ExpectProgramIntact(disk);
    dialog.DestroyWindow();
    EXPECT_EQ(1, ReadLog().Count(upper + ".cpl", "CPL_EXIT 0 0 0"));
    EXPECT_EQ(0, ReadLog().Count(lower + ".cpl", "CPL_EXIT 0 0 0"));
}

// A Delete of either, and the rescan it brings, frees neither while its
// procedure is in the chain: the messages still pass both.
TEST_F(TwoModulesChained, DeletingEitherFreesNeitherUnderItsProcedure)
{
    AddModules("2");
    ASSERT_TRUE(OpenBoth());
    for (const std::string& entry : {lower, upper}) {
        SCOPED_TRACE(entry);
        const int lowerPings = Pings(lower);
        const int upperPings = Pings(upper);
        Select(entry);
        dialog.DeleteSelectedApplet();
        WaitForScan();
        EXPECT_FALSE(folder.Exists(entry + ".cpl"));
        ::SendMessageA(dialog.m_hWnd, kPing, 0, 0);
        EXPECT_EQ(lowerPings + 1, Pings(lower));
        EXPECT_EQ(upperPings + 1, Pings(upper));
        EXPECT_EQ(0, ReadLog().Count(lower + ".cpl", "detach 0 0 0")) << "freed under its procedure";
        EXPECT_EQ(0, ReadLog().Count(upper + ".cpl", "detach 0 0 0")) << "freed under its procedure";
    }
    EXPECT_EQ(kSoundEntries, Entries());
    EXPECT_EQ("Mirvane - Ready", WindowTitle(dialog.m_hWnd));
    EXPECT_TRUE(RunsAndAnswers(dialog));
}

}  // namespace
