#include <gtest/gtest.h>

#include "Framework.h"

TEST(CString, LeftCutsAtCount)
{
    CString text("control.cpl");
    EXPECT_STREQ("control", text.Left(text.GetLength() - 4));
    EXPECT_STREQ("", CString("abc").Left(-1));
}
