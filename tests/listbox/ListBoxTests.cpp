// The applet list box on the real main dialog over real fixture modules: what
// the right button selects and describes, the context menu as the window
// system shows it, and the three commands carried out through it.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "AppletLog.h"
#include "AppletLogCheck.h"
#include "RealInput.h"
#include "SystemFolder.h"
#include "WindowTesting.h"
#include "catalogue/AppletTable.h"
#include "ui/AppletViewerDlg.h"

using namespace testing_support;

namespace {

const char kConfirmText[] = "Are you sure you want to delete this applet?";

// What a nested loop (the menu, a message box) was seen doing from inside.
struct Seen {
    bool menuShown = false;
    RECT menuRect{};
    HWND box = nullptr;
    std::string boxText;
    bool yesIsDefault = false;
    HWND boxOwner = nullptr;
    bool mainDisabled = false;
};

// The menu's items from the keyboard: Down moves to the next item that is not
// a separator, Up from nothing highlighted to the last one, Enter chooses; no
// item is highlighted when the menu opens. About..., the last item, is chosen
// from below, past "Enable..." whether that is greyed or not.
enum class Choice { Open = 1, Delete = 2, About = -1, None = 0 };

class ListBoxCase : public ::testing::Test {
protected:
    void TearDown() override
    {
        // The looks armed by the case hold references into it.
        PumpUntil([this] { return outstanding == 0; }, 10000);
        if (dialog.m_hWnd) dialog.DestroyWindow();
        AfxGetApp()->m_pMainWnd = nullptr;
    }

    // Creates the main dialog over the folder's modules and waits until its
    // first scan has listed count entries.
    void Start(int count)
    {
        AfxGetApp()->m_pMainWnd = &dialog;
        ASSERT_TRUE(dialog.Create(IDD_MAIN_DIALOG));
        ::SetForegroundWindow(dialog.m_hWnd);
        WaitForList(count);
    }

    void WaitForList(int count)
    {
        bool listed = PumpUntil(
            [&] { return dialog.m_list.GetCount() == count && WindowTitle(dialog.m_hWnd) == "Mirvane - Ready"; },
            20000);
        ASSERT_TRUE(listed) << "listed " << dialog.m_list.GetCount() << ", title " << WindowTitle(dialog.m_hWnd);
    }

    HWND List() const { return dialog.m_list.m_hWnd; }

    int IndexOf(const std::string& entry) const
    {
        return static_cast<int>(dialog.m_list.SendMessage(LB_FINDSTRINGEXACT, static_cast<WPARAM>(-1),
                                                          reinterpret_cast<LPARAM>(entry.c_str())));
    }

    RECT ItemRect(int index) const
    {
        RECT rect{};
        dialog.m_list.SendMessage(LB_GETITEMRECT, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&rect));
        return rect;
    }

    POINT ItemPoint(const std::string& entry) const
    {
        int index = IndexOf(entry);
        EXPECT_GE(index, 0) << entry;
        RECT rect = ItemRect(index);
        return POINT{rect.left + 10, (rect.top + rect.bottom) / 2};
    }

    // A point of the client area below the last entry.
    POINT BelowTheEntries() const
    {
        RECT client;
        ::GetClientRect(List(), &client);
        int count = dialog.m_list.GetCount();
        int top = count > 0 ? ItemRect(count - 1).bottom : 0;
        EXPECT_LT(top + 10, client.bottom) << "the list must leave room below its entries";
        return POINT{10, top + 10};
    }

    POINT ToScreen(POINT point) const
    {
        ::ClientToScreen(List(), &point);
        return point;
    }

    std::vector<std::string> Entries() const { return ListEntries(List()); }

    std::string TooltipText() const { return ToolText(dialog.m_tooltip.m_hWnd, dialog.m_hWnd, List()); }

    const AppletRecord* Applet(const std::string& name) const
    {
        for (int row = 0; row < appletTable.fileCount; ++row) {
            for (UINT slot = 0; slot < appletTable.files[row].appletCount; ++slot) {
                if (name == appletTable.files[row].applets[slot].name) return &appletTable.files[row].applets[slot];
            }
        }
        return nullptr;
    }

    // Runs attempt from inside whatever loop runs then, again every 100 ms
    // until it reports done or tries run out, so that a window that comes late
    // is still answered and no test waits for a person.
    void Retry(DWORD delayMs, std::function<bool()> attempt, int tries = 30)
    {
        ++outstanding;
        After(delayMs, [this, attempt, tries] {
            --outstanding;
            if (!attempt() && tries > 1) Retry(100, attempt, tries - 1);
        });
    }

    // Arms, for the next nested loop, a look at the open menu and a choice
    // made in it from the keyboard.
    void AnswerMenu(Choice choice, Seen& seen)
    {
        Retry(200, [choice, &seen] {
            HWND menu = OpenMenuWindow();
            if (!menu) return false;
            seen.menuShown = true;
            ::GetWindowRect(menu, &seen.menuRect);
            for (int step = 0; step < static_cast<int>(choice); ++step) PostKey(menu, VK_DOWN);
            if (choice == Choice::About) PostKey(menu, VK_UP);
            PostKey(menu, choice == Choice::None ? VK_ESCAPE : VK_RETURN);
            return true;
        });
    }

    // Arms a look at the box titled title and an answer to it as the user
    // gives one, with real input: a click on the button of a command id, or
    // 0 for the Enter key. Should the box still be up 10 s later, it is
    // ended with No, so that a failing case cannot hang.
    void AnswerBox(const char* title, int command, Seen& seen)
    {
        Retry(400, [this, title, command, &seen] {
            HWND box = FindThreadWindow(title);
            if (!box) return false;
            seen.box = box;
            seen.mainDisabled = !::IsWindowEnabled(dialog.m_hWnd);
            char text[256] = "";
            ::GetDlgItemTextA(box, 0xFFFF, text, sizeof text);
            seen.boxText = text;
            HWND yes = ::GetDlgItem(box, IDYES);
            seen.yesIsDefault = yes && (::GetWindowLongA(yes, GWL_STYLE) & 0x0F) == BS_DEFPUSHBUTTON;
            seen.boxOwner = ::GetWindow(box, GW_OWNER);
            answers.push_back(std::make_unique<RealInput>(command ? RealInput::Click(::GetDlgItem(box, command))
                                                                  : RealInput::Key(box, "Return")));
            After(10000, [box] {
                if (::IsWindow(box) && ::IsWindowVisible(box)) ::EndDialog(box, IDNO);
            });
            return true;
        });
    }

    // A right click at a point of the list box, as the window system sends it:
    // the press, then the release, whose default handling asks for the menu.
    void RightClickAt(POINT point)
    {
        LPARAM at = MAKELPARAM(point.x, point.y);
        dialog.m_list.SendMessage(WM_RBUTTONDOWN, MK_RBUTTON, at);
        dialog.m_list.SendMessage(WM_RBUTTONUP, 0, at);
        AfterTheMenu();
    }

    // The context menu from the keyboard: the message carries no point.
    void MenuFromKeyboard()
    {
        dialog.m_list.SendMessage(WM_CONTEXTMENU, reinterpret_cast<WPARAM>(List()), -1);
        AfterTheMenu();
    }

    // The chosen command is posted once the menu has closed; the program's
    // modal loop would dispatch it, and with it any box it opens.
    void AfterTheMenu() { PumpMessages(300); }

    // The CPL_DBLCLK calls that a module has logged, in order.
    std::vector<std::string> DblClicks(const std::string& module) const
    {
        std::vector<std::string> calls;
        for (const std::string& call : AppletLogCalls(log.Read(), module))
            if (call.rfind("CPL_DBLCLK ", 0) == 0) calls.push_back(call);
        return calls;
    }

    SystemFolder folder;
    ScopedAppletLog log;
    CAppletViewerDlg dialog;
    int outstanding = 0;
    // The real inputs given, each waited for as the case ends.
    std::vector<std::unique_ptr<RealInput>> answers;
};

class ThreeAndOne : public ListBoxCase {
protected:
    void SetUp() override
    {
        folder.AddModule("strings3", "strings3.cpl");
        folder.AddModule("single", "single.cpl");
        Start(4);
    }
};

TEST_F(ThreeAndOne, ContextMenuHoldsOpenDeleteEnableASeparatorAndAbout)
{
    struct Item {
        const char* text;
        UINT id;
        UINT type;
        bool greyed;
    };
    const Item expected[] = {
        {"Open", ID_APPLET_OPEN, MFT_STRING, false},
        {"Delete", ID_APPLET_DELETE, MFT_STRING, false},
        // Nothing was disabled: there is nothing to enable.
        {"Enable...", ID_APPLET_ENABLE, MFT_STRING, true},
        {"", 0, MFT_SEPARATOR, false},
        {"About...", ID_APPLET_ABOUT, MFT_STRING, false},
    };
    HMENU menu = dialog.m_list.m_menu.GetSafeHmenu();
    ASSERT_TRUE(::IsMenu(menu));
    ASSERT_EQ(5, ::GetMenuItemCount(menu));
    for (int position = 0; position < 5; ++position) {
        char text[64] = "";
        MENUITEMINFOA item{};
        item.cbSize = sizeof item;
        item.fMask = MIIM_ID | MIIM_FTYPE | MIIM_STATE | MIIM_STRING | MIIM_SUBMENU;
        item.dwTypeData = text;
        item.cch = sizeof text;
        ASSERT_TRUE(::GetMenuItemInfoA(menu, static_cast<UINT>(position), TRUE, &item));
        EXPECT_STREQ(expected[position].text, text) << position;
        EXPECT_EQ(expected[position].id, item.wID) << position;
        EXPECT_EQ(expected[position].type, item.fType) << position;
        // The window system reports a separator as greyed.
        if (item.fType == MFT_STRING) {
            EXPECT_EQ(expected[position].greyed, (item.fState & MF_GRAYED) != 0) << position;
            EXPECT_EQ(0u, item.fState & ~static_cast<UINT>(MFS_GRAYED)) << position << ": unchecked, not the default";
        }
        EXPECT_EQ(nullptr, item.hSubMenu) << position;
    }
}

TEST(ContextMenuLifetime, IsBuiltByTheConstructorAndDestroyedWithTheObject)
{
    HMENU menu = nullptr;
    {
        CAppletListBox list;
        menu = list.m_menu.GetSafeHmenu();
        EXPECT_TRUE(::IsMenu(menu)) << "the menu exists before any window";
    }
    EXPECT_FALSE(::IsMenu(menu));
}

// Where the right button goes down, what is selected before, and what the
// click must leave selected and in the title.
struct RightClickCase {
    const char* name;
    const char* selectedBefore;  // null: nothing selected
    const char* target;          // null: below the last entry
    const char* selectedAfter;   // null: nothing selected
    const char* titleAfter;
};

void PrintTo(const RightClickCase& c, std::ostream* out)
{
    *out << c.name;
}

class RightClick : public ThreeAndOne, public ::testing::WithParamInterface<RightClickCase> {};

TEST_P(RightClick, SelectsAndDescribesTheEntryUnderThePointerThenOpensTheMenuThere)
{
    const RightClickCase& c = GetParam();
    if (c.selectedBefore) dialog.m_list.SetCurSel(IndexOf(c.selectedBefore));
    // A marker that only a description replaces.
    dialog.SetStatus("marker");
    std::string tooltipBefore = TooltipText();
    HICON iconBefore = dialog.GetIcon(FALSE);

    POINT point = c.target ? ItemPoint(c.target) : BelowTheEntries();
    Seen seen;
    AnswerMenu(Choice::None, seen);
    RightClickAt(point);

    EXPECT_EQ(c.selectedAfter ? IndexOf(c.selectedAfter) : LB_ERR, dialog.m_list.GetCurSel());
    EXPECT_EQ(c.titleAfter, WindowTitle(dialog.m_hWnd));
    if (c.target) {
        const AppletRecord* applet = Applet(c.target);
        ASSERT_TRUE(applet);
        EXPECT_EQ(applet->info, TooltipText());
        if (!applet->icon.empty()) {
            EXPECT_NE(iconBefore, dialog.GetIcon(FALSE)) << "the applet's icon is the small icon";
        }
        EXPECT_EQ(dialog.m_hIcon, dialog.GetIcon(TRUE)) << "the big icon stays the program's";
    } else {
        EXPECT_EQ(tooltipBefore, TooltipText());
        EXPECT_EQ(iconBefore, dialog.GetIcon(FALSE));
    }

    ASSERT_TRUE(seen.menuShown) << "the release opens the menu, on an entry or not";
    POINT screen = ToScreen(point);
    EXPECT_EQ(screen.x, seen.menuRect.left);
    EXPECT_EQ(screen.y, seen.menuRect.top);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, RightClick,
    ::testing::Values(RightClickCase{"OnAnEntry", nullptr, "Fixture Beta", "Fixture Beta", "Beta applet of strings3"},
                      RightClickCase{"OnAnotherEntry", "Fixture Alpha", "Fixture Single", "Fixture Single",
                                     "The only applet of single"},
                      RightClickCase{"OnTheSelectedEntry", "Fixture Gamma", "Fixture Gamma", "Fixture Gamma",
                                     "Gamma applet of strings3"},
                      RightClickCase{"BelowTheLastEntry", "Fixture Alpha", nullptr, "Fixture Alpha", "marker"},
                      RightClickCase{"BelowTheLastEntryWithoutSelection", nullptr, nullptr, nullptr, "marker"}),
    [](const ::testing::TestParamInfo<RightClickCase>& info) { return std::string(info.param.name); });

class EmptyList : public ListBoxCase {
protected:
    void SetUp() override { Start(0); }
};

TEST_F(EmptyList, RightClickSelectsNothingAndTheMenuOpensAllTheSame)
{
    Seen seen;
    AnswerMenu(Choice::None, seen);
    RightClickAt(POINT{20, 20});
    EXPECT_EQ(LB_ERR, dialog.m_list.GetCurSel());
    EXPECT_EQ("Mirvane - Ready", WindowTitle(dialog.m_hWnd));
    EXPECT_EQ("Displays the Control Panel applets", TooltipText());
    EXPECT_TRUE(seen.menuShown);
}

TEST_F(ThreeAndOne, OpenSendsDblClkToTheRightClickedApplet)
{
    Seen seen;
    AnswerMenu(Choice::Open, seen);
    RightClickAt(ItemPoint("Fixture Beta"));
    ASSERT_TRUE(seen.menuShown);
    // Applet 1 of strings3, with its own lData.
    EXPECT_EQ(std::vector<std::string>{"CPL_DBLCLK hwnd 1 1001"}, DblClicks("strings3.cpl"));
    AppletLogCheck check(log.Read());
    ASSERT_TRUE(check.Holds("single.cpl", {"attach 0 0 0", "CPL_INIT hwnd 0 0", "CPL_INQUIRE hwnd 0 ptr"}));
    EXPECT_TRUE(check.Lacks("single.cpl", {"CPL_DBLCLK"}));
    EXPECT_EQ("Mirvane - Ready", WindowTitle(dialog.m_hWnd));
}

TEST_F(ThreeAndOne, ARightClickBelowTheEntriesLeavesOpenToTheEarlierSelection)
{
    dialog.m_list.SetCurSel(IndexOf("Fixture Single"));
    Seen seen;
    AnswerMenu(Choice::Open, seen);
    RightClickAt(BelowTheEntries());
    ASSERT_TRUE(seen.menuShown);
    EXPECT_EQ(std::vector<std::string>{"CPL_DBLCLK hwnd 0 2100"}, DblClicks("single.cpl"));
}

// How the confirmation is answered, and whether the module's file then goes.
struct DeleteCase {
    const char* name;
    int command;  // 0: the Enter key
    bool deletes;
};

void PrintTo(const DeleteCase& c, std::ostream* out)
{
    *out << c.name;
}

class DeleteCommand : public ThreeAndOne, public ::testing::WithParamInterface<DeleteCase> {};

TEST_P(DeleteCommand, AsksFirstAndOnlyYesRenamesTheModuleAndRescans)
{
    const DeleteCase& c = GetParam();
    Seen menu;
    Seen box;
    AnswerMenu(Choice::Delete, menu);
    AnswerBox("Confirm", c.command, box);
    RightClickAt(ItemPoint("Fixture Gamma"));

    ASSERT_TRUE(menu.menuShown);
    ASSERT_TRUE(box.box) << "no confirmation";
    EXPECT_EQ(kConfirmText, box.boxText);
    EXPECT_TRUE(box.yesIsDefault) << "Yes is the default button";
    EXPECT_EQ(dialog.m_hWnd, box.boxOwner);
    EXPECT_TRUE(box.mainDisabled) << "the box is modal over the main window";
    EXPECT_EQ(nullptr, FindThreadWindow("Confirm"));

    if (c.deletes) {
        EXPECT_FALSE(folder.Exists("strings3.cpl"));
        EXPECT_TRUE(folder.Exists("strings3"));
        WaitForList(1);
        EXPECT_EQ(std::vector<std::string>{"Fixture Single"}, Entries());
    } else {
        EXPECT_TRUE(folder.Exists("strings3.cpl"));
        EXPECT_FALSE(folder.Exists("strings3"));
        EXPECT_EQ(4u, Entries().size());
        EXPECT_EQ("Gamma applet of strings3", WindowTitle(dialog.m_hWnd)) << "no rescan ran";
        EXPECT_EQ(IndexOf("Fixture Gamma"), dialog.m_list.GetCurSel());
    }
}

INSTANTIATE_TEST_SUITE_P(Answers, DeleteCommand,
                         ::testing::Values(DeleteCase{"No", IDNO, false}, DeleteCase{"Yes", IDYES, true},
                                           DeleteCase{"EnterMeansYes", 0, true}),
                         [](const ::testing::TestParamInfo<DeleteCase>& info) { return std::string(info.param.name); });

TEST_F(ThreeAndOne, DeleteAsksEvenWithoutASelectionAndThenChangesNothing)
{
    Seen menu;
    Seen box;
    AnswerMenu(Choice::Delete, menu);
    AnswerBox("Confirm", IDYES, box);
    RightClickAt(BelowTheEntries());
    ASSERT_TRUE(box.box);
    EXPECT_TRUE(folder.Exists("strings3.cpl"));
    EXPECT_TRUE(folder.Exists("single.cpl"));
    EXPECT_EQ(4u, Entries().size());
    EXPECT_EQ("Mirvane - Ready", WindowTitle(dialog.m_hWnd));
}

TEST_F(ThreeAndOne, AboutOpensTheAboutBoxModallyOverTheMainWindow)
{
    Seen menu;
    Seen box;
    AnswerMenu(Choice::About, menu);
    AnswerBox("About Mirvane", IDOK, box);
    RightClickAt(ItemPoint("Fixture Alpha"));
    ASSERT_TRUE(menu.menuShown);
    ASSERT_TRUE(box.box) << "no About box";
    EXPECT_TRUE(box.mainDisabled);
    EXPECT_EQ(dialog.m_hWnd, box.boxOwner);
    EXPECT_TRUE(::IsWindowEnabled(dialog.m_hWnd)) << "enabled again once the box is closed";
    EXPECT_EQ(nullptr, FindThreadWindow("About Mirvane"));
}

TEST_F(ThreeAndOne, LeftButtonAndMouseMovesSelectAsInAStandardListBox)
{
    // Pressed on one entry and dragged to another, the list box's own
    // tracking moves the selection; the release notifies the dialog.
    POINT from = ItemPoint("Fixture Alpha");
    POINT to = ItemPoint("Fixture Single");
    dialog.m_list.SendMessage(WM_LBUTTONDOWN, MK_LBUTTON, MAKELPARAM(from.x, from.y));
    dialog.m_list.SendMessage(WM_MOUSEMOVE, MK_LBUTTON, MAKELPARAM(to.x, to.y));
    dialog.m_list.SendMessage(WM_LBUTTONUP, 0, MAKELPARAM(to.x, to.y));
    PumpMessages(100);
    EXPECT_EQ(IndexOf("Fixture Single"), dialog.m_list.GetCurSel());
    EXPECT_EQ("The only applet of single", WindowTitle(dialog.m_hWnd));
}

TEST_F(ThreeAndOne, ColourRequestsGetTheAnswersOfAListBoxWithoutTheClass)
{
    HDC dc = ::GetDC(List());
    // The dialog asked for the list's colours: the list box adds no brush.
    LRESULT viaDialog =
        dialog.SendMessage(WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(List()));
    LRESULT plainDialog = ::DefDlgProcA(dialog.m_hWnd, WM_CTLCOLORLISTBOX, reinterpret_cast<WPARAM>(dc),
                                        reinterpret_cast<LPARAM>(List()));
    EXPECT_EQ(plainDialog, viaDialog);

    // The list box itself asked: the standard list box's own answer.
    WNDCLASSA standard{};
    ASSERT_TRUE(::GetClassInfoA(nullptr, "LISTBOX", &standard));
    LRESULT viaList =
        dialog.m_list.SendMessage(WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc), reinterpret_cast<LPARAM>(List()));
    LRESULT plainList = ::CallWindowProcA(standard.lpfnWndProc, List(), WM_CTLCOLORSTATIC, reinterpret_cast<WPARAM>(dc),
                                          reinterpret_cast<LPARAM>(List()));
    EXPECT_EQ(plainList, viaList);
    ::ReleaseDC(List(), dc);
}

// A menu asked for from the keyboard, with the selection in different places.
class KeyboardMenu : public ListBoxCase {
protected:
    void ExpectMenuAt(POINT screen, const char* what)
    {
        Seen seen;
        AnswerMenu(Choice::None, seen);
        MenuFromKeyboard();
        ASSERT_TRUE(seen.menuShown) << what;
        EXPECT_EQ(screen.x, seen.menuRect.left) << what;
        EXPECT_EQ(screen.y, seen.menuRect.top) << what;
    }
};

TEST_F(KeyboardMenu, OpensBelowTheSelectedEntryOrAtTheListsCorner)
{
    folder.AddModule("strings3", "strings3.cpl");
    Start(3);

    ExpectMenuAt(ToScreen(POINT{0, 0}), "nothing selected: the list's top-left corner");

    for (int index = 0; index < 3; ++index) {
        dialog.m_list.SetCurSel(index);
        RECT item = ItemRect(index);
        ExpectMenuAt(ToScreen(POINT{item.left, item.bottom}), Entries()[index].c_str());
    }
}

TEST_F(KeyboardMenu, KeepsToTheListWhenTheSelectionIsScrolledOutOfView)
{
    // Of its 60 applets the catalogue keeps the first 50.
    folder.AddModule("many60", "many60.cpl");
    Start(50);
    RECT client;
    ::GetClientRect(List(), &client);

    dialog.m_list.SetCurSel(0);
    dialog.m_list.SendMessage(LB_SETTOPINDEX, 30);
    ExpectMenuAt(ToScreen(POINT{0, 0}), "selection above the view");

    dialog.m_list.SendMessage(LB_SETTOPINDEX, 0);
    dialog.m_list.SetCurSel(49);
    dialog.m_list.SendMessage(LB_SETTOPINDEX, 0);
    ASSERT_GT(ItemRect(49).top, client.bottom) << "the entry must lie below the view";
    ExpectMenuAt(ToScreen(POINT{0, client.bottom}), "selection below the view");
}

TEST_F(KeyboardMenu, ItsCommandsActOnTheSelection)
{
    folder.AddModule("strings3", "strings3.cpl");
    Start(3);
    dialog.m_list.SetCurSel(IndexOf("Fixture Gamma"));
    Seen seen;
    AnswerMenu(Choice::Open, seen);
    MenuFromKeyboard();
    ASSERT_TRUE(seen.menuShown);
    EXPECT_EQ(std::vector<std::string>{"CPL_DBLCLK hwnd 2 1002"}, DblClicks("strings3.cpl"));
}

}  // namespace
