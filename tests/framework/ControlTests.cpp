// The control and menu wrappers on real controls: the list box's hit test, the
// tooltip's tools and colour, and who destroys a menu.
#include <gtest/gtest.h>

#include <memory>

#include "TestWindows.h"

using fwtest::HostWindow;
using fwtest::RawWindow;

namespace {

TEST(ListBox, ItemFromPointFindsTheItemUnderAPointAndTellsWhenItIsOnNone)
{
    HostWindow host;
    // LBS_NOINTEGRALHEIGHT keeps the control 200 pixels high instead of shrinking it to whole
    // items, which leaves empty room below the last one.
    RawWindow control("LISTBOX", WS_CHILD | WS_VISIBLE | LBS_NOINTEGRALHEIGHT, host, 1000, 200, 200);
    CListBox list;
    ASSERT_TRUE(list.SubclassWindow(control));
    for (const char* text : {"zero", "one", "two"}) list.AddString(text);
    int height = static_cast<int>(list.SendMessage(LB_GETITEMHEIGHT));
    ASSERT_GT(height, 0);
    // The lowest point tested must still lie inside the control, or it would test something other
    // than the empty part below the items.
    ASSERT_LT(3 * height + 5, 200);

    struct Case {
        const char* what;
        CPoint point;
        UINT item;
        BOOL outside;
    };
    // With items 16 pixels high the points lie at y = 8, 24, 47 and 53. The last item ends before
    // 48, so 47 is still on it, while 53 is below it and gives the nearest item, 2, with outside
    // set.
    const Case cases[] = {
        {"on the first item", CPoint(5, height / 2), 0, FALSE},
        {"on the middle item", CPoint(5, height + height / 2), 1, FALSE},
        {"on the last item", CPoint(5, 3 * height - 1), 2, FALSE},
        {"below the last item", CPoint(5, 3 * height + 5), 2, TRUE},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        // Starts as the opposite of the expected value, so the check passes only if ItemFromPoint
        // writes it.
        BOOL outside = !c.outside;
        EXPECT_EQ(c.item, list.ItemFromPoint(c.point, outside));
        EXPECT_EQ(c.outside, outside);
    }
}

// A tool as the tooltip control reports it back, with its own copy of the text.
struct ReportedTool {
    // Its lpszText is set to the buffer of the object that EnumTool filled. Read the text member
    // instead, which travels with a copy.
    TOOLINFOA info;
    char text[80];
};

ReportedTool EnumTool(CToolTipCtrl& tip, int index)
{
    ReportedTool tool{};
    // The size of the structure without its last, reserved member, which older and newer versions
    // of the common controls both accept.
    tool.info.cbSize = TTTOOLINFOA_V2_SIZE;
    tool.info.lpszText = tool.text;
    tip.SendMessage(TTM_ENUMTOOLSA, static_cast<WPARAM>(index), reinterpret_cast<LPARAM>(&tool.info));
    return tool;
}

// The control finds a tool by its window and id alone, so no flags are filled in. The text stays
// empty when there is no such tool.
std::string ToolText(CToolTipCtrl& tip, HWND hwnd, UINT_PTR id)
{
    char text[80] = "";
    TOOLINFOA info{};
    info.cbSize = TTTOOLINFOA_V2_SIZE;
    info.hwnd = hwnd;
    info.uId = id;
    info.lpszText = text;
    tip.SendMessage(TTM_GETTEXTA, sizeof text, reinterpret_cast<LPARAM>(&info));
    return text;
}

TEST(ToolTip, CreateMakesATooltipOwnedByItsParent)
{
    HostWindow host;
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&host));
    EXPECT_EQ(std::string(TOOLTIPS_CLASSA), fwtest::ClassNameOf(tip));
    // A popup has an owner rather than a parent, so the window given to Create shows up under
    // GW_OWNER.
    EXPECT_EQ(host.m_hWnd, ::GetWindow(tip, GW_OWNER));
    EXPECT_TRUE(tip.GetStyle() & WS_POPUP);
    EXPECT_EQ(0, tip.GetToolCount());
}

TEST(ToolTip, WindowToolIsFiledUnderTheParentAndKeepsItsOwnCopyOfTheText)
{
    HostWindow host;
    RawWindow list("LISTBOX", WS_CHILD | WS_VISIBLE, host, 1000);
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&host));
    // An array rather than a literal, because the test overwrites it after AddTool.
    char text[] = "Shows the list";
    ASSERT_TRUE(tip.AddTool(CWnd::FromHandle(list), text));
    // The control must not point at the caller's buffer.
    text[0] = 'X';

    ASSERT_EQ(1, tip.GetToolCount());
    ReportedTool tool = EnumTool(tip, 0);
    // With TTF_IDISHWND the id is the tool's window handle and hwnd is the window it is filed
    // under, here the list's parent.
    EXPECT_TRUE(tool.info.uFlags & TTF_IDISHWND);
    EXPECT_EQ(host.m_hWnd, tool.info.hwnd);
    EXPECT_EQ(reinterpret_cast<UINT_PTR>(static_cast<HWND>(list)), tool.info.uId);
    EXPECT_STREQ("Shows the list", tool.text);
    EXPECT_EQ("Shows the list", ToolText(tip, host, reinterpret_cast<UINT_PTR>(static_cast<HWND>(list))));

    // Called without an id, DelTool must arrive at the same pair of parent and window handle that
    // AddTool filed, or the count stays at 1.
    tip.DelTool(CWnd::FromHandle(list));
    EXPECT_EQ(0, tip.GetToolCount());
}

TEST(ToolTip, RectangleToolIsFiledUnderItsWindowByItsId)
{
    HostWindow host;
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&host));
    RECT area{10, 20, 110, 60};
    // Both tools share window and rectangle and differ only in the id. Deleting 7 must therefore
    // leave 8, which then moves up to index 0.
    ASSERT_TRUE(tip.AddTool(&host, "An area", &area, 7));
    ASSERT_TRUE(tip.AddTool(&host, "Another area", &area, 8));

    ReportedTool tool = EnumTool(tip, 0);
    EXPECT_FALSE(tool.info.uFlags & TTF_IDISHWND);
    EXPECT_EQ(host.m_hWnd, tool.info.hwnd);
    EXPECT_EQ(7u, tool.info.uId);
    EXPECT_TRUE(::EqualRect(&area, &tool.info.rect));
    EXPECT_EQ("An area", ToolText(tip, host, 7));

    tip.DelTool(&host, 7);
    ASSERT_EQ(1, tip.GetToolCount());
    EXPECT_EQ(8u, EnumTool(tip, 0).info.uId);
}

TEST(ToolTip, ToolIdZeroMakesTheWindowToolEvenWithARectangle)
{
    // DelTool knows a tool by window and id only, so id 0 must always mean
    // the window tool for DelTool to find it again.
    HostWindow host;
    RawWindow list("LISTBOX", WS_CHILD | WS_VISIBLE, host, 1000);
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&host));
    RECT area{1, 2, 3, 4};
    // The rectangle is passed on purpose. Were it to win over the id, the tool would be filed
    // under the list itself and the checks of flag and hwnd below would fail.
    ASSERT_TRUE(tip.AddTool(CWnd::FromHandle(list), "The list", &area, 0));
    ReportedTool tool = EnumTool(tip, 0);
    EXPECT_TRUE(tool.info.uFlags & TTF_IDISHWND);
    EXPECT_EQ(host.m_hWnd, tool.info.hwnd);
    tip.DelTool(CWnd::FromHandle(list));
    EXPECT_EQ(0, tip.GetToolCount());
}

TEST(ToolTip, TipColourIsTheOneSet)
{
    HostWindow host;
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(&host));
    // Two colours in turn, so a control that merely keeps the colour it already had fails for at
    // least one of them.
    for (COLORREF colour : {RGB(255, 255, 225), RGB(12, 34, 56)}) {
        tip.SetTipBkColor(colour);
        EXPECT_EQ(colour, static_cast<COLORREF>(tip.SendMessage(TTM_GETTIPBKCOLOR)));
    }
}

TEST(ToolTip, TooltipGoesWithItsObjectOrWithItsOwner)
{
    HostWindow host;
    HWND hwnd = nullptr;
    {
        CToolTipCtrl tip;
        ASSERT_TRUE(tip.Create(&host));
        // Copied out because the object is gone when the window is checked.
        hwnd = tip.m_hWnd;
    }
    EXPECT_FALSE(::IsWindow(hwnd));

    // The other order: the owner goes first and Windows destroys its owned popups with it. The
    // object must then drop its handle, so that its own destructor finds nothing left to destroy.
    auto owner = std::make_unique<HostWindow>();
    CToolTipCtrl tip;
    ASSERT_TRUE(tip.Create(owner.get()));
    hwnd = tip.m_hWnd;
    owner.reset();
    EXPECT_FALSE(::IsWindow(hwnd));
    EXPECT_EQ(nullptr, tip.m_hWnd);
}

TEST(Menu, OwnedMenuIsDestroyedByItsObjectExactlyOnce)
{
    HMENU handle = nullptr;
    {
        CMenu menu;
        ASSERT_TRUE(menu.CreatePopupMenu());
        ASSERT_TRUE(menu.AppendMenu(MF_STRING, 100, "&Open"));
        EXPECT_EQ(1, menu.GetMenuItemCount());
        // Keeps the raw handle, so that the system can be asked about the menu after its object
        // has gone.
        handle = menu;
        EXPECT_TRUE(::IsMenu(handle));
    }
    EXPECT_FALSE(::IsMenu(handle));

    CMenu menu;
    ASSERT_TRUE(menu.CreatePopupMenu());
    handle = menu;
    EXPECT_TRUE(menu.DestroyMenu());
    EXPECT_FALSE(::IsMenu(handle));
    EXPECT_EQ(nullptr, menu.m_hMenu);
    // The first call cleared m_hMenu, so the second has nothing to destroy and returns FALSE.
    EXPECT_FALSE(menu.DestroyMenu());
}

TEST(Menu, BorrowedMenuIsNeverDestroyedByUs)
{
    HMENU raw = ::CreatePopupMenu();
    CMenu* borrowed = CMenu::FromHandle(raw);
    ASSERT_NE(nullptr, borrowed);
    EXPECT_EQ(raw, borrowed->m_hMenu);
    // A second lookup of the same handle returns the same wrapper, not another one.
    EXPECT_EQ(borrowed, CMenu::FromHandle(raw));
    EXPECT_TRUE(borrowed->AppendMenu(MF_STRING, 100, "&Open"));
    // Reports success, yet the menu survives: a borrowed wrapper only lets go of the handle.
    EXPECT_TRUE(borrowed->DestroyMenu());
    EXPECT_TRUE(::IsMenu(raw));

    // Looks the handle up again so that a temporary wrapper exists for DeleteTempMap to discard.
    // The pointer in borrowed must not be used after that.
    CMenu::FromHandle(raw);
    CWnd::DeleteTempMap();
    EXPECT_TRUE(::IsMenu(raw));
    // The item added through the wrapper is in the real menu, which outlived the wrapper.
    EXPECT_EQ(1, ::GetMenuItemCount(raw));

    // Let go of by Detach, a menu is no longer the object's to destroy.
    {
        // Attach makes the object the owner. Without the Detach its destructor would destroy raw
        // at the end of this scope.
        CMenu menu;
        ASSERT_TRUE(menu.Attach(raw));
        EXPECT_EQ(raw, menu.Detach());
    }
    EXPECT_TRUE(::IsMenu(raw));
    ::DestroyMenu(raw);
}

TEST(Menu, SystemMenuOfAWindowSurvivesItsWrapper)
{
    HostWindow host;
    CMenu* system = host.GetSystemMenu(FALSE);
    ASSERT_NE(nullptr, system);
    // Handle and count are read now because system points to a temporary wrapper, which
    // DeleteTempMap discards.
    HMENU handle = system->m_hMenu;
    int items = system->GetMenuItemCount();
    ASSERT_GT(items, 0);
    CWnd::DeleteTempMap();
    EXPECT_TRUE(::IsMenu(handle));
    // Asked of the window itself, so the check does not depend on the old handle alone.
    EXPECT_EQ(items, ::GetMenuItemCount(::GetSystemMenu(host, FALSE)));
}

}  // namespace
