// The framework's small pieces: CString and the wait cursor.
#include <gtest/gtest.h>

#include <cstring>

#include "Framework.h"
#include "resource.h"

namespace {

// Left clamps its count at both ends. "control.cpl" has 11 characters, so 11 is the exact
// boundary, 40 must give no more than the whole text, and -1 must behave like 0.
TEST(CString, LeftGivesAtMostCountBytes)
{
    struct Case {
        const char* text;
        int count;
        const char* expected;
    };
    const Case cases[] = {
        {"control.cpl", 7, "control"},
        {"control.cpl", 11, "control.cpl"},
        {"control.cpl", 40, "control.cpl"},
        {"control.cpl", 0, ""},
        {"control.cpl", -1, ""},
        {"", 3, ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << '"' << c.text << "\" " << c.count);
        CString left = CString(c.text).Left(c.count);
        EXPECT_STREQ(c.expected, left);
        EXPECT_EQ(static_cast<int>(std::strlen(c.expected)), left.GetLength());
    }
}

TEST(CString, AppendingBuildsTheText)
{
    CString text("Mirvane");
    text += " - ";
    // A null pointer must append nothing. The length checked below is 7 for the name, 3 for the
    // separator and 5 for "Ready", which makes 15.
    text += static_cast<const char*>(nullptr);
    text += 'R';
    text += "eady";
    EXPECT_STREQ("Mirvane - Ready", text);
    EXPECT_EQ(15, text.GetLength());
    EXPECT_STREQ("Mirvane - Ready!", text + "!");
    // Adding with + builds a new string, so the operand must be unchanged.
    EXPECT_STREQ("Mirvane - Ready", text);

    // Appending a text to itself reads it before it grows.
    CString twice("ab");
    twice += twice;
    EXPECT_STREQ("abab", twice);
}

TEST(CString, LoadStringReadsTheProgramsStringTable)
{
    // Old content shows that a successful load replaces the text instead of appending to it.
    CString text("left over");
    EXPECT_TRUE(text.LoadString(IDS_ABOUTBOX));
    EXPECT_STREQ("&About Mirvane...", text);

    // A failed load must also empty the string, not keep the text loaded just before.
    EXPECT_FALSE(text.LoadString(9999));
    EXPECT_TRUE(text.IsEmpty());
}

TEST(WaitCursor, BeginAndEndNestAndOnlyTheOutermostEndRestoresTheCursor)
{
    HCURSOR arrow = ::LoadCursorA(nullptr, IDC_ARROW);
    HCURSOR wait = ::LoadCursorA(nullptr, IDC_WAIT);
    ::SetCursor(arrow);
    // The depth is shared by all targets, and the absolute counts below hold only from zero.
    ASSERT_EQ(0, WaitCursorDepth());

    CCmdTarget target;
    target.BeginWaitCursor();
    EXPECT_EQ(1, WaitCursorDepth());
    EXPECT_EQ(wait, ::GetCursor());
    target.BeginWaitCursor();
    EXPECT_EQ(2, WaitCursorDepth());

    target.EndWaitCursor();
    EXPECT_EQ(1, WaitCursorDepth());
    EXPECT_EQ(wait, ::GetCursor());
    target.EndWaitCursor();
    EXPECT_EQ(0, WaitCursorDepth());
    EXPECT_EQ(arrow, ::GetCursor());

    // An end without a begin is ignored rather than owed by the next begin.
    target.EndWaitCursor();
    EXPECT_EQ(0, WaitCursorDepth());
    target.BeginWaitCursor();
    // Had the extra end lowered the depth to -1, this begin would only bring it back to 0.
    EXPECT_EQ(1, WaitCursorDepth());
    target.EndWaitCursor();
    EXPECT_EQ(0, WaitCursorDepth());
}

}  // namespace
