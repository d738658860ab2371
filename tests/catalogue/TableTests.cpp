// The table's lookup and clearing, and how an applet's dynamic record is read.
#include <gtest/gtest.h>

#include <cstring>

#include "catalogue/AppletInterface.h"
#include "catalogue/AppletTable.h"

namespace {

// Gives rows an entry point that is not null. The tests here look at the pointer in the row and do
// not depend on the answer.
LONG CALLBACK NoApplet(HWND, UINT, LPARAM, LPARAM)
{
    return 0;
}

// Works on the global table that the program uses, so each test starts and ends by emptying it.
// The count is reset separately because ClearAppletTable leaves it alone.
class Table : public ::testing::Test {
protected:
    void SetUp() override
    {
        ClearAppletTable();
        appletTable.fileCount = 0;
    }
    void TearDown() override
    {
        ClearAppletTable();
        appletTable.fileCount = 0;
    }
    // Replaces the names of a row from slot 0 on. The table's count is raised to take in the row
    // but not lowered: after rows 0, 1 and 3 it is 4, and row 2 is counted though it was not
    // filled.
    void Fill(int row, std::initializer_list<const char*> names, bool withEntryPoint = true)
    {
        AppletFileRecord& file = appletTable.files[row];
        file.pfnApplet = withEntryPoint ? &NoApplet : nullptr;
        file.appletCount = 0;
        for (const char* name : names) CopyText(file.applets[file.appletCount++].name, APPLET_NAME_SIZE, name);
        if (appletTable.fileCount <= row) appletTable.fileCount = row + 1;
    }
    static std::vector<std::pair<int, int>> Find(const char* text)
    {
        std::vector<std::pair<int, int>> matches;
        FindAppletByName(text, [&](AppletMatch match) {
            matches.emplace_back(match.row, match.slot);
            // Returning true asks for the next match, so the search runs to its end and Find
            // returns the full list.
            return true;
        });
        return matches;
    }
};

using Matches = std::vector<std::pair<int, int>>;

TEST_F(Table, LookupIsExactAndGoesRowByRowThenSlotBySlot)
{
    Fill(0, {"Alpha", "Beta", "Alpha"});
    Fill(1, {"Gamma"}, false);
    // The empty name is a filled slot here: appletCount becomes 2, which is what sets slot 1 apart
    // from the cleared slots behind it.
    Fill(3, {"Alpha", ""});
    EXPECT_EQ((Matches{{0, 0}, {0, 2}, {3, 0}}), Find("Alpha"));
    EXPECT_EQ(Matches{}, Find("alpha")) << "case matters";
    EXPECT_EQ(Matches{}, Find("Alph")) << "no prefix match";
    EXPECT_EQ(Matches{}, Find("Alpha ")) << "no trimming";
    EXPECT_EQ(Matches{}, Find("Gamma")) << "a row without an entry point is never matched";
    EXPECT_EQ((Matches{{3, 1}}), Find("")) << "only a filled slot with an empty name, never a cleared one";
}

TEST_F(Table, SlotsAtOrPastTheCountAreNeverMatched)
{
    Fill(0, {"Alpha", "Beta"});
    // "Beta" is still in slot 1, but with a count of 1 the valid slots end at 0.
    appletTable.files[0].appletCount = 1;
    EXPECT_EQ(Matches{}, Find("Beta"));
    appletTable.fileCount = 0;
    EXPECT_EQ(Matches{}, Find("Alpha")) << "rows past the count are never matched";
}

TEST_F(Table, ClearEmptiesEveryRowButLeavesTheCount)
{
    Fill(0, {"Alpha"});
    Fill(49, {"Omega"});
    appletTable.files[49].lData = 5;
    // No icon is behind this value; it just has to differ from null to show that clearing resets
    // the field.
    appletTable.files[49].applets[0].hIcon = reinterpret_cast<HICON>(1);
    // The count is set below row 49 on purpose: clearing has to reach the rows past it too.
    appletTable.fileCount = 2;
    ClearAppletTable();
    EXPECT_EQ(2, appletTable.fileCount);
    EXPECT_EQ(Matches{}, Find("Alpha"));
    for (const AppletFileRecord& file : appletTable.files) {
        EXPECT_FALSE(file.hModule);
        EXPECT_FALSE(file.pfnApplet);
        EXPECT_EQ(0, file.lData);
        EXPECT_EQ(0u, file.appletCount);
        EXPECT_STREQ("", file.fileName);
        for (const AppletRecord& applet : file.applets) {
            EXPECT_STREQ("", applet.name);
            EXPECT_STREQ("", applet.info);
            EXPECT_FALSE(applet.hIcon);
        }
    }
}

TEST(CopyText, EndsWithinTheBufferAndKeepsShortTextWhole)
{
    char buffer[8];
    CopyText(buffer, sizeof buffer, "short");
    EXPECT_STREQ("short", buffer);
    // Eight bytes hold seven characters and the terminator, so the text ends after "much to".
    CopyText(buffer, sizeof buffer, "much too long");
    EXPECT_STREQ("much to", buffer);
}

// Starts from zeros so that a test has to set just the fields it is about; strings left alone are
// empty and the size is 0.
NewAppletRecord Cleared()
{
    NewAppletRecord record;
    std::memset(&record, 0, sizeof record);
    return record;
}

TEST(DynamicRecord, IsReadByTheFormItsSizeNames)
{
    // The reader chooses by dwSize: the size of NEWCPLINFOA means narrow text and that of
    // NEWCPLINFOW wide text, which comes back as narrow text as well.
    NewAppletRecord narrow = Cleared();
    narrow.narrow.dwSize = sizeof(NEWCPLINFOA);
    narrow.narrow.lData = 42;
    std::strcpy(narrow.narrow.szName, "Narrow");
    std::strcpy(narrow.narrow.szInfo, "Narrow info");
    DynamicAppletInfo a = ReadDynamicRecord(narrow);
    EXPECT_TRUE(a.hasName);
    EXPECT_STREQ("Narrow", a.name);
    EXPECT_STREQ("Narrow info", a.info);
    EXPECT_EQ(42, a.lData);

    NewAppletRecord wide = Cleared();
    wide.wide.dwSize = sizeof(NEWCPLINFOW);
    wide.wide.lData = 43;
    std::wcscpy(wide.wide.szName, L"Wide");
    std::wcscpy(wide.wide.szInfo, L"Wide info, past where a narrow form would have it");
    DynamicAppletInfo w = ReadDynamicRecord(wide);
    EXPECT_STREQ("Wide", w.name);
    EXPECT_STREQ("Wide info, past where a narrow form would have it", w.info);
    EXPECT_EQ(43, w.lData);
}

TEST(DynamicRecord, UnfilledOrOfUnknownSizeGivesNoNameAndAnEmptyDescription)
{
    // Sizes that fit neither form; 0 is what a record has when the applet left it untouched. The
    // name set below must then be ignored, while hasInfo stays true with an empty text, so the
    // description is shown empty.
    for (DWORD size : {0u, 12345u, 0xDEADBEEFu}) {
        NewAppletRecord record = Cleared();
        record.narrow.dwSize = size;
        std::strcpy(record.narrow.szName, "Ignored");
        DynamicAppletInfo info = ReadDynamicRecord(record);
        EXPECT_FALSE(info.hasName) << size;
        EXPECT_TRUE(info.hasInfo) << size;
        EXPECT_STREQ("", info.info) << size;
    }
}

TEST(DynamicRecord, FieldsWithoutTerminatorsEndWithinTheField)
{
    NewAppletRecord narrow = Cleared();
    narrow.narrow.dwSize = sizeof(NEWCPLINFOA);
    // Fills the fields to their last byte. A read past the end of the name would run on into the
    // description, and one past the description into the help file, so an overrun shows up as
    // foreign letters.
    std::memset(narrow.narrow.szName, 'N', sizeof narrow.narrow.szName);
    std::memset(narrow.narrow.szInfo, 'I', sizeof narrow.narrow.szInfo);
    std::memset(narrow.narrow.szHelpFile, 'H', sizeof narrow.narrow.szHelpFile);
    DynamicAppletInfo a = ReadDynamicRecord(narrow);
    EXPECT_EQ(std::string(32, 'N'), a.name);
    EXPECT_EQ(std::string(64, 'I'), a.info);

    NewAppletRecord wide = Cleared();
    wide.wide.dwSize = sizeof(NEWCPLINFOW);
    // Set unit by unit, as memset would write bytes and not whole WCHARs.
    for (WCHAR& unit : wide.wide.szName) unit = L'n';
    for (WCHAR& unit : wide.wide.szInfo) unit = L'i';
    for (WCHAR& unit : wide.wide.szHelpFile) unit = L'h';
    DynamicAppletInfo w = ReadDynamicRecord(wide);
    // Thirty-two wide units come back as 32 narrow characters with a terminator added after them.
    EXPECT_EQ(std::string(32, 'n'), w.name);
    EXPECT_EQ(std::string(64, 'i'), w.info);
}

}  // namespace
