// The table's entries and clearing, and how an applet's dynamic record is read.
#include <gtest/gtest.h>

#include <cstring>

#include "catalogue/AppletTable.h"
#include "host/DynamicRecord.h"

namespace {

// Checks the applet table's helpers and the reading of dynamic records directly, without a dialog
// or a scan. The table is global, so the fixture empties it before and after each test;
// ClearAppletTable leaves fileCount alone, which is why that is reset separately. Fill stands in
// for a scan by writing rows itself. The DynamicRecord tests do not touch the table: they build a
// zeroed record, fill in one form and compare what ReadDynamicRecord returns.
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
    // Rewrites the row's names from slot 0 and raises fileCount to cover the row, never lowering
    // it: Fill(3, ...) after Fill(0, ...) gives a count of 4, with rows 1 and 2 still cleared. The
    // caller must not pass more names than a row has slots.
    void Fill(int row, std::initializer_list<const char*> names)
    {
        AppletFileRecord& file = appletTable.files[row];
        file.state = RowState::Listed;
        file.appletCount = 0;
        for (const char* name : names) CopyText(file.applets[file.appletCount++].name, APPLET_NAME_SIZE, name);
        if (appletTable.fileCount <= row) appletTable.fileCount = row + 1;
    }
    static bool Entry(LPARAM data, int* row, int* slot) { return EntryApplet(data, row, slot); }
};

TEST_F(Table, AnEntrysDataNamesItsOwnRowAndSlotWhateverItsText)
{
    // "Twin" stands in three places, so a lookup by text would stop at row 0, slot 0 and miss the
    // slot 2 asked for below.
    Fill(0, {"Twin", "Beta", "Twin"});
    Fill(3, {"Twin"});
    // Values no entry can have, so a call that succeeds without setting them is noticed.
    int row = -1;
    int slot = -1;
    ASSERT_TRUE(Entry(EntryData(0, 2), &row, &slot));
    EXPECT_EQ(0, row);
    EXPECT_EQ(2, slot);
    ASSERT_TRUE(Entry(EntryData(3, 0), &row, &slot));
    EXPECT_EQ(3, row);
    EXPECT_EQ(0, slot);
}

TEST_F(Table, DataOfNoEntryOfTheTableIsRefused)
{
    Fill(0, {"Alpha", "Beta"});
    // "Beta" is still in slot 1, but the count now ends before it: the count decides, not the text
    // left in the slot.
    appletTable.files[0].appletCount = 1;
    int row = 0;
    int slot = 0;
    EXPECT_FALSE(Entry(EntryData(0, 1), &row, &slot)) << "a slot at or past the count";
    EXPECT_FALSE(Entry(EntryData(1, 0), &row, &slot)) << "a row past the count";
    EXPECT_FALSE(Entry(-1, &row, &slot));
    EXPECT_FALSE(Entry(EntryData(MAX_APPLET_FILES, 0), &row, &slot));
    EXPECT_FALSE(Entry(LB_ERR, &row, &slot)) << "what LB_GETITEMDATA answers for no entry";
}

TEST_F(Table, ClearEmptiesEveryRowButLeavesTheCount)
{
    Fill(0, {"Alpha"});
    Fill(49, {"Omega"});
    appletTable.files[49].module = 7;
    appletTable.files[49].applets[0].lData = 5;
    appletTable.files[49].applets[0].icon.assign(40, 1);
    // Fill(49, ...) had raised the count to 50. With 2, row 49 lies past it, so the loop below
    // shows that clearing covers the whole array and not just the counted rows.
    appletTable.fileCount = 2;
    ClearAppletTable();
    EXPECT_EQ(2, appletTable.fileCount);
    for (const AppletFileRecord& file : appletTable.files) {
        EXPECT_EQ(0u, file.module);
        EXPECT_EQ(RowState::Cleared, file.state);
        EXPECT_EQ(0u, file.appletCount);
        EXPECT_STREQ("", file.fileName);
        for (const AppletRecord& applet : file.applets) {
            EXPECT_STREQ("", applet.name);
            EXPECT_STREQ("", applet.info);
            EXPECT_EQ(0, applet.lData);
            EXPECT_TRUE(applet.icon.empty());
        }
    }
}

TEST(CopyText, EndsWithinTheBufferAndKeepsShortTextWhole)
{
    char buffer[8];
    CopyText(buffer, sizeof buffer, "short");
    EXPECT_STREQ("short", buffer);
    CopyText(buffer, sizeof buffer, "much too long");
    // Seven characters and the terminator fill the eight bytes.
    EXPECT_STREQ("much to", buffer);
}

// All zero, so the size matches neither form and the texts are empty until a test fills them in.
NewAppletRecord Cleared()
{
    NewAppletRecord record;
    std::memset(&record, 0, sizeof record);
    return record;
}

TEST(DynamicRecord, IsReadByTheFormItsSizeNames)
{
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
    // The wide name takes twice the bytes of the narrow one, so the description starts at another
    // offset; reading this record by the narrow layout would not give these texts.
    DynamicAppletInfo w = ReadDynamicRecord(wide);
    EXPECT_STREQ("Wide", w.name);
    EXPECT_STREQ("Wide info, past where a narrow form would have it", w.info);
    EXPECT_EQ(43, w.lData);
}

TEST(DynamicRecord, UnfilledOrOfUnknownSizeGivesNoNameAndAnEmptyDescription)
{
    // Zero is a record never filled in; the other two match the size of neither form.
    for (DWORD size : {0u, 12345u, 0xDEADBEEFu}) {
        NewAppletRecord record = Cleared();
        record.narrow.dwSize = size;
        std::strcpy(record.narrow.szName, "Ignored");
        DynamicAppletInfo info = ReadDynamicRecord(record);
        EXPECT_FALSE(info.hasName) << size;
        // The missing name leaves room for a fallback, while the description counts as given,
        // though empty. The scan's dynunfilled case expects the same pair.
        EXPECT_TRUE(info.hasInfo) << size;
        EXPECT_STREQ("", info.info) << size;
    }
}

TEST(DynamicRecord, FieldsWithoutTerminatorsEndWithinTheField)
{
    NewAppletRecord narrow = Cleared();
    narrow.narrow.dwSize = sizeof(NEWCPLINFOA);
    std::memset(narrow.narrow.szName, 'N', sizeof narrow.narrow.szName);
    std::memset(narrow.narrow.szInfo, 'I', sizeof narrow.narrow.szInfo);
    // The help file follows the description in the record, so reading past the end of szInfo would
    // bring in 'H' and fail the comparison. The 'I's do the same for the name.
    std::memset(narrow.narrow.szHelpFile, 'H', sizeof narrow.narrow.szHelpFile);
    DynamicAppletInfo a = ReadDynamicRecord(narrow);
    // All 32 characters of the field survive, so the result has room for a terminator beyond them.
    EXPECT_EQ(std::string(32, 'N'), a.name);
    EXPECT_EQ(std::string(64, 'I'), a.info);

    NewAppletRecord wide = Cleared();
    wide.wide.dwSize = sizeof(NEWCPLINFOW);
    // Set unit by unit, because memset fills bytes and would not produce the character L'n'.
    for (WCHAR& unit : wide.wide.szName) unit = L'n';
    for (WCHAR& unit : wide.wide.szInfo) unit = L'i';
    for (WCHAR& unit : wide.wide.szHelpFile) unit = L'h';
    DynamicAppletInfo w = ReadDynamicRecord(wide);
    EXPECT_EQ(std::string(32, 'n'), w.name);
    EXPECT_EQ(std::string(64, 'i'), w.info);
}

}  // namespace
