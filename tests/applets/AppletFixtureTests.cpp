// Proves the fixture modules keep the contract that AppletLog.h describes:
// the plain export, the answers of every module, and the log of every call.
#include <gtest/gtest.h>

#include <windows.h>
#include <cpl.h>

#include <cstring>
#include <limits>
#include <ostream>
#include <string>
#include <vector>

#include "AppletLog.h"

namespace {

// Loaded for one test and freed at its end, so that each test sees the
// module's attach and detach.
class LoadedModule {
public:
    // A failed load leaves handle_ null, which Entry and Free both accept, so a test may construct
    // this for a file that cannot load and then check Handle().
    explicit LoadedModule(const std::string& path) : handle_(LoadLibraryA(path.c_str())) {}
    ~LoadedModule() { Free(); }
    // A copy would hold the same handle, and its destructor would release a load that it never
    // made.
    LoadedModule(const LoadedModule&) = delete;
    LoadedModule& operator=(const LoadedModule&) = delete;

    HMODULE Handle() const { return handle_; }
    // Null stands for two things: the module did not load, or it has no export of this name. A
    // test that needs to tell them apart checks Handle() first.
    APPLET_PROC Entry() const
    {
        if (!handle_) return nullptr;
        // Through the generic function type, which converts to any other.
        const auto generic = reinterpret_cast<void (*)()>(GetProcAddress(handle_, "CPlApplet"));
        return reinterpret_cast<APPLET_PROC>(generic);
    }
    // A test may call this early to fix the moment of the detach; the handle is then null, so the
    // destructor does nothing more.
    void Free()
    {
        if (handle_) FreeLibrary(handle_);
        handle_ = nullptr;
    }

private:
    HMODULE handle_;
};

// The names in a loaded module's export directory, read from its image.
std::vector<std::string> ExportedNames(HMODULE module)
{
    std::vector<std::string> names;
    // A module's handle is the address its image is mapped at, so the image-relative offsets in
    // its headers need only be added to it.
    const auto* base = reinterpret_cast<const BYTE*>(module);
    const auto* dos = reinterpret_cast<const IMAGE_DOS_HEADER*>(base);
    const auto* nt = reinterpret_cast<const IMAGE_NT_HEADERS*>(base + dos->e_lfanew);
    const IMAGE_DATA_DIRECTORY& directory = nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
    // An image without an export directory has a zero address here. The empty list is the answer
    // that the test of noexport.cpl expects.
    if (directory.VirtualAddress == 0) return names;
    const auto* exports = reinterpret_cast<const IMAGE_EXPORT_DIRECTORY*>(base + directory.VirtualAddress);
    // AddressOfNames is an offset to an array whose entries are offsets again, hence base is added
    // once here and once more for each name.
    const auto* nameOffsets = reinterpret_cast<const DWORD*>(base + exports->AddressOfNames);
    for (DWORD i = 0; i < exports->NumberOfNames; ++i)
        names.push_back(reinterpret_cast<const char*>(base + nameOffsets[i]));
    return names;
}

// The modules that export an entry point. All but dyngarbage.cpl also have a row in
// ExpectedModules; that one has a test of its own below, as its records fit no Form.
const char* const kAppletModules[] = {
    "strings3.cpl",  "noinfo.cpl",   "noname.cpl",   "noicon.cpl",     "initfail.cpl", "count0.cpl", "dupwithin.cpl",
    "dupacross.cpl", "ldata.cpl",    "many60.cpl",   "longname.cpl",   "single.cpl",   "modal.cpl",  "countmax.cpl",
    "badids.cpl",    "longstr.cpl",  "meddler.cpl",  "slow.cpl",       "dyna.cpl",     "dynw.cpl",   "dynunfilled.cpl",
    "dynnoname.cpl", "dynfulla.cpl", "dynfullw.cpl", "dyngarbage.cpl",
};

// The whole list of names is compared, not just one looked up: a decorated name beside the plain
// one, such as a 32-bit build's _CPlApplet@16, would pass the check of Entry() and fail here.
TEST(FixtureModuleFiles, EveryAppletModuleExportsOnlyThePlainCPlApplet)
{
    for (const char* file : kAppletModules) {
        SCOPED_TRACE(file);
        LoadedModule module(FixtureAppletPath(file));
        // This ends the test at the first module that does not load, since ExportedNames reads
        // through the handle and must not get a null one.
        ASSERT_NE(nullptr, module.Handle());
        EXPECT_NE(nullptr, module.Entry());
        EXPECT_EQ(std::vector<std::string>{"CPlApplet"}, ExportedNames(module.Handle()));
    }
}

TEST(FixtureModuleFiles, TheModulesThatAreNoAppletsFailAsIntended)
{
    LoadedModule noExport(FixtureAppletPath("noexport.cpl"));
    ASSERT_NE(nullptr, noExport.Handle());
    EXPECT_EQ(nullptr, noExport.Entry());
    EXPECT_TRUE(ExportedNames(noExport.Handle()).empty());

    const std::string notModule = FixtureAppletPath("notmodule.cpl");
    // Shows that the file is there. Without this a missing file would also give a null handle, and
    // the check below would pass for the wrong reason.
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, GetFileAttributesA(notModule.c_str()));
    LoadedModule text(notModule);
    EXPECT_EQ(nullptr, text.Handle());
}

// How a module tells of its applets: by string and icon ids in CPLINFO, by a narrow or a wide
// record at CPL_NEWINQUIRE, or by leaving that record untouched.
enum class Form { StringTable, Narrow, Wide, Unfilled };

// name or info null: the module holds no such string; icon 0: no icon.
struct ExpectedApplet {
    const char* name;
    const char* info;
    int icon;
    long long lData;
};

// `applets` are those that CPL_INQUIRE answers, which count0 has more of than
// its CPL_GETCOUNT result.
struct ExpectedModule {
    const char* file;
    Form form;
    LONG initResult;
    // What CPL_GETCOUNT returns, kept apart from the number of rows in applets: count0 returns 0
    // with one row, and countmax returns 0xFFFFFFFF, which is -1 as a LONG, with 60 rows.
    LONG count;
    std::vector<ExpectedApplet> applets;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the namespace of the
// type. Without it a failed case would be shown as the raw bytes of the struct.
void PrintTo(const ExpectedModule& module, std::ostream* out)
{
    *out << module.file;
}

// The icons' resource ids. They must stay consecutive and in this order: the test of the colours
// loops from kRed to kBlue and uses id - kRed as its index.
constexpr int kRed = 1;
constexpr int kGreen = 2;
constexpr int kBlue = 3;

// The texts live as long as the test program: the table points into them.
std::vector<ExpectedApplet> ManyApplets(long long dataBase)
{
    // Built once and shared by both calls. The vector is complete before any c_str() is taken from
    // it, so no later growth can move a string that a row points to.
    static const std::vector<std::string> texts = [] {
        std::vector<std::string> made;
        for (int n = 0; n < 60; ++n) {
            // Pads to two digits. For n = 7 the number is "07", the name texts[14] is "Fixture
            // Many 07", the description texts[15] is "Applet 07 of many60", and a dataBase of 1900
            // gives lData 1907.
            const std::string number = (n < 10 ? "0" : "") + std::to_string(n);
            made.push_back("Fixture Many " + number);
            made.push_back("Applet " + number + " of many60");
        }
        return made;
    }();
    std::vector<ExpectedApplet> applets;
    for (int n = 0; n < 60; ++n)
        applets.push_back({texts[2 * n].c_str(), texts[2 * n + 1].c_str(), kRed, dataBase + n});
    return applets;
}

const char* LongText(size_t length)
{
    // Static, because the rows keep bare pointers into these strings for as long as the tests run.
    static const std::string texts[] = {FixtureLongText(510), FixtureLongText(511), FixtureLongText(1023)};
    for (const std::string& text : texts) {
        if (text.size() == length) return text.c_str();
    }
    // A length not in the list gives null, which a row of the table would read as "the module
    // holds no such string". A new length must be added to the list first.
    return nullptr;
}

// The table of AppletLog.h, which the catalogue tests rely on.
std::vector<ExpectedModule> ExpectedModules()
{
    // Each module's lData values start at a hundred of their own, so that a value in a record or a
    // log line points to its module. The narrow and wide rows need a name and a description that
    // are not null, as ExpectDynamicRecord measures both with strlen.
    return {
        {"strings3.cpl",
         Form::StringTable,
         1,
         3,
         {{"Fixture Alpha", "Alpha applet of strings3", kRed, 1000},
          {"Fixture Beta", "Beta applet of strings3", kGreen, 1001},
          {"Fixture Gamma", "Gamma applet of strings3", kBlue, 1002}}},
        {"noinfo.cpl", Form::StringTable, 1, 1, {{"Fixture No Info", nullptr, kRed, 1100}}},
        {"noname.cpl",
         Form::StringTable,
         1,
         2,
         {{nullptr, "Applet of noname without a name string", kGreen, 1200}, {nullptr, nullptr, kBlue, 1201}}},
        {"noicon.cpl", Form::StringTable, 1, 1, {{"Fixture No Icon", "Applet of noicon without an icon", 0, 1300}}},
        {"initfail.cpl",
         Form::StringTable,
         0,
         2,
         {{"Fixture Init Failed 0", "First applet of initfail", kRed, 1400},
          {"Fixture Init Failed 1", "Second applet of initfail", kGreen, 1401}}},
        {"count0.cpl",
         Form::StringTable,
         1,
         0,
         {{"Fixture Never Listed", "Applet of count0, which counts none", kRed, 1500}}},
        {"dupwithin.cpl",
         Form::StringTable,
         1,
         5,
         {{"Fixture Dup 0", "Applet of dupwithin", kRed, 1600},
          {"Fixture Twin", "Twin in slot 1 of dupwithin", kGreen, 1601},
          {"Fixture Dup 2", "Applet of dupwithin", kRed, 1602},
          {"Fixture Dup 3", "Applet of dupwithin", kRed, 1603},
          {"Fixture Twin", "Twin in slot 4 of dupwithin", kBlue, 1604}}},
        {"dupacross.cpl",
         Form::StringTable,
         1,
         2,
         {{"Fixture Alpha", "Alpha applet of dupacross", kBlue, 1700},
          {"Fixture Across", "Applet of dupacross of a name of its own", kGreen, 1701}}},
        {"ldata.cpl",
         Form::StringTable,
         1,
         3,
         {{"Fixture lData 0", "Applet of ldata", kRed, 1800},
          {"Fixture lData 1", "Applet of ldata", kGreen, 1801},
          {"Fixture lData 2", "Applet of ldata", kBlue, kFixtureLdataLast}}},
        {"many60.cpl", Form::StringTable, 1, 60, ManyApplets(1900)},
        {"longname.cpl",
         Form::StringTable,
         1,
         3,
         {{"Fixture Long Name Of Forty Characters 40", "Applet of longname", kRed, 2000},
          {"Fixture Name Of 31 Characters 1", "Applet of longname", kGreen, 2001},
          {"Fixture Name Of 32 Characters 32", "Applet of longname", kBlue, 2002}}},
        {"single.cpl", Form::StringTable, 1, 1, {{"Fixture Single", "The only applet of single", kRed, 2100}}},
        {"modal.cpl",
         Form::StringTable,
         1,
         1,
         {{"Fixture Modal", "Applet of modal with a window of its own", kGreen, 2200}}},
        {"countmax.cpl", Form::StringTable, 1, LONG(0xFFFFFFFFu), ManyApplets(2300)},
        {"badids.cpl",
         Form::StringTable,
         1,
         4,
         {{nullptr, nullptr, 0, 2400},
          {nullptr, nullptr, kGreen, 2401},
          {nullptr, nullptr, 0, 2402},
          // LoadString reads an id through its low 16 bits, which name Alpha's strings.
          {"Fixture Alpha", "Alpha applet of strings3", kRed, 2403}}},
        {"longstr.cpl",
         Form::StringTable,
         1,
         3,
         {{LongText(1023), LongText(1023), kRed, 2500},
          {"Fixture Info 510", LongText(510), kGreen, 2501},
          {"Fixture Info 511", LongText(511), kBlue, 2502}}},
        {"meddler.cpl",
         Form::StringTable,
         1,
         1,
         {{"Fixture Meddler", "Applet of meddler that meddles with its window", kBlue, 2600}}},
        {"slow.cpl",
         Form::StringTable,
         1,
         1,
         {{"Fixture Slow", "Applet of slow, slow to load and to count", kRed, 2700}}},
        {"dyna.cpl",
         Form::Narrow,
         1,
         2,
         {{"Fixture Narrow 0", "Narrow dynamic applet 0 of dyna", kRed, 3000},
          {"Fixture Narrow 1", "Narrow dynamic applet 1 of dyna", kBlue, 3001}}},
        {"dynw.cpl",
         Form::Wide,
         1,
         2,
         {{"Fixture Wide 0", "Wide dynamic applet 0 of dynw", kGreen, 3100},
          {"Fixture Wide 1", "Wide dynamic applet 1 of dynw", kRed, 3101}}},
        {"dynunfilled.cpl", Form::Unfilled, 1, 1, {{nullptr, nullptr, 0, 3200}}},
        {"dynnoname.cpl", Form::Narrow, 1, 1, {{"", "Dynamic applet of dynnoname with an empty name", kGreen, 3300}}},
        {"dynfulla.cpl",
         Form::Narrow,
         1,
         1,
         {{"Fixture Full Narrow Name 32 Unit", "Full narrow description of sixty-four units, with no terminator.",
           kBlue, 3400}}},
        {"dynfullw.cpl",
         Form::Wide,
         1,
         1,
         {{"Fixture Full Wide Name 32 Units.", "Full wide description of sixty-four units, without terminator...", kRed,
           3500}}},
    };
}

// A string resource as the module holds it; "no string" when it has none.
struct StringResource {
    // Kept beside the text so that a missing string can be told without comparing against a null
    // pointer.
    bool present;
    std::string text;
};

StringResource LoadModuleString(HMODULE module, int id)
{
    // The longest fixture text is 1023 characters, which with its terminator just fills this
    // buffer; a smaller one would cut the strings of longstr.cpl.
    char buffer[1024];
    const int length = LoadStringA(module, UINT(id), buffer, sizeof buffer);
    // LoadStringA returns 0 when there is no such string. The length is then passed as 0, so
    // nothing is read from the buffer, which was never written.
    return {length > 0, std::string(buffer, length > 0 ? size_t(length) : 0)};
}

// A field of a record as the units it holds, up to the first zero unit or the
// field's end; `terminated` tells which of the two.
template <typename Unit, size_t Count>
std::string FieldText(const Unit (&field)[Count], bool& terminated)
{
    std::string text;
    // Stays false when the loop runs to the field's end: a 32-unit szName holding 32 characters
    // has no room for a zero, while one of 16 characters stops at index 16 and sets it.
    terminated = false;
    for (size_t i = 0; i < Count; ++i) {
        if (field[i] == 0) {
            terminated = true;
            break;
        }
        // Narrowing a wide unit to char keeps ASCII text as it is, which lets one function serve
        // both forms of the record. A text beyond ASCII would not survive it.
        text.push_back(char(field[i]));
    }
    return text;
}

template <typename Unit, size_t Count>
bool FilledWith(const Unit (&field)[Count], char unit)
{
    // Looks at every unit up to the field's end, the last one included, so a terminator anywhere
    // counts as a difference.
    for (size_t i = 0; i < Count; ++i) {
        if (field[i] != Unit(unit)) return false;
    }
    return true;
}

// The narrow and wide records have members of the same names, so one body checks both; only the
// expected size has to come from the caller.
template <typename Record>
void ExpectDynamicRecord(const Record& record, HMODULE module, const ExpectedApplet& applet, DWORD size)
{
    EXPECT_EQ(size, record.dwSize);
    EXPECT_EQ(0u, record.dwFlags);
    EXPECT_EQ(0u, record.dwHelpContext);
    EXPECT_EQ(applet.lData, record.lData);
    EXPECT_NE(nullptr, record.hIcon);
    // LoadIconA hands out a shared icon: loading the same resource of the same module again gives
    // the same handle. Comparing handles is therefore enough to tell which icon the applet put in.
    EXPECT_EQ(LoadIconA(module, MAKEINTRESOURCEA(applet.icon)), record.hIcon);
    // A text as long as its field comes without a terminator.
    bool nameEnded = false;
    bool infoEnded = false;
    EXPECT_EQ(applet.name, FieldText(record.szName, nameEnded));
    // A name of 16 characters such as "Fixture Narrow 0" must end with a zero in the field; the 32
    // characters of dynfulla's name must fill it without one. The description follows the same
    // rule at 64.
    EXPECT_EQ(std::strlen(applet.name) < 32, nameEnded);
    EXPECT_EQ(applet.info, FieldText(record.szInfo, infoEnded));
    EXPECT_EQ(std::strlen(applet.info) < 64, infoEnded);
    // The modules fill this field with Z up to its last unit, so whoever reads it as a string
    // finds no end within the field.
    EXPECT_TRUE(FilledWith(record.szHelpFile, 'Z'));
}

// Room for the wide record, filled with a pattern that no applet writes.
union DynamicRecord {
    NEWCPLINFOA narrow;
    NEWCPLINFOW wide;
    BYTE bytes[sizeof(NEWCPLINFOW)];
};
// Zero would not do here: a module that cleared the record would look the same as one that never
// wrote to it.
constexpr BYTE kUntouched = 0xA5;

class FixtureModuleAnswers : public testing::TestWithParam<ExpectedModule> {};

// Plays the part of a host against one row of the table: CPL_INIT, CPL_GETCOUNT, then CPL_INQUIRE
// for each applet, followed by CPL_NEWINQUIRE where the answer is dynamic. The results are
// compared with the resources of the module itself.
TEST_P(FixtureModuleAnswers, EveryAppletIsInquiredAsDocumented)
{
    const ExpectedModule& expected = GetParam();
    LoadedModule module(FixtureAppletPath(expected.file));
    ASSERT_NE(nullptr, module.Handle());
    const APPLET_PROC entry = module.Entry();
    ASSERT_NE(nullptr, entry);
    const HWND window = GetDesktopWindow();

    EXPECT_EQ(expected.initResult, entry(window, CPL_INIT, 0, 0));
    // Asked also after a CPL_INIT that returned 0: initfail.cpl still has to count its two
    // applets.
    EXPECT_EQ(expected.count, entry(window, CPL_GETCOUNT, 0, 0));

    // Runs over the rows and not over the returned count, which would skip the applet of count0
    // and is -1 for countmax.
    for (size_t n = 0; n < expected.applets.size(); ++n) {
        SCOPED_TRACE("applet " + std::to_string(n));
        const ExpectedApplet& applet = expected.applets[n];
        // The -7 marks a field that the applet has not written; the check past the last applet
        // relies on the same mark.
        CPLINFO info = {-7, -7, -7, -7};
        EXPECT_EQ(0, entry(window, CPL_INQUIRE, LPARAM(n), reinterpret_cast<LPARAM>(&info)));

        if (expected.form == Form::StringTable) {
            // Zero is CPL_DYNAMIC_RES, which would send a host on to CPL_NEWINQUIRE instead of the
            // string table.
            EXPECT_NE(0, info.idName);
            EXPECT_EQ(applet.lData, info.lData);
            const StringResource name = LoadModuleString(module.Handle(), info.idName);
            // Presence is checked by itself, and the text only where one is expected, because a
            // std::string must not be compared with a null pointer.
            EXPECT_EQ(applet.name != nullptr, name.present);
            if (applet.name) {
                EXPECT_EQ(applet.name, name.text);
            }
            const StringResource description = LoadModuleString(module.Handle(), info.idInfo);
            EXPECT_EQ(applet.info != nullptr, description.present);
            if (applet.info) {
                EXPECT_EQ(applet.info, description.text);
            }
            // Only the low 16 bits name a resource, so an id of 0x10001 would load icon 1. The
            // host's Inquire cuts the id in the same way with LOWORD.
            const HICON icon = LoadIconA(module.Handle(), MAKEINTRESOURCEA(info.idIcon & 0xFFFF));
            const HICON designed = applet.icon ? LoadIconA(module.Handle(), MAKEINTRESOURCEA(applet.icon)) : nullptr;
            EXPECT_EQ(designed, icon);
            // The comparison above would also hold if both loads failed and gave null. This one
            // makes sure that an icon the table promises is really there.
            EXPECT_EQ(applet.icon != 0, icon != nullptr);
            continue;
        }

        // Dynamic: nothing in CPLINFO but a different lData.
        EXPECT_EQ(CPL_DYNAMIC_RES, info.idName);
        EXPECT_EQ(CPL_DYNAMIC_RES, info.idInfo);
        EXPECT_EQ(CPL_DYNAMIC_RES, info.idIcon);
        // The negated value shows which record a reader took its lData from: applet 1 of dyna.cpl
        // gives -3001 here and 3001 in its own record.
        EXPECT_EQ(-applet.lData, info.lData);

        DynamicRecord record;
        std::memset(&record, kUntouched, sizeof record);
        EXPECT_EQ(0, entry(window, CPL_NEWINQUIRE, LPARAM(n), reinterpret_cast<LPARAM>(&record)));
        if (expected.form == Form::Narrow) {
            // The sizes follow from the packed layout: three DWORDs make 12 bytes, lData and hIcon
            // add 8 on 32-bit or 16 on 64-bit, and the texts add 32 + 64 + 128 = 224. That is 244
            // or 252; with two-byte units the texts take 448, which makes 468 or 476 for the wide
            // form.
            ExpectDynamicRecord(record.narrow, module.Handle(), applet, sizeof(void*) == 4 ? 244u : 252u);
            // The narrow form ends where it says: the bytes after it are untouched.
            for (size_t i = sizeof(NEWCPLINFOA); i < sizeof record; ++i)
                ASSERT_EQ(kUntouched, record.bytes[i]) << "byte " << i;
        } else if (expected.form == Form::Wide) {
            // The wide form fills the whole union, so there are no bytes after it to check.
            ExpectDynamicRecord(record.wide, module.Handle(), applet, sizeof(void*) == 4 ? 468u : 476u);
        } else {
            // An unfilled record must keep the pattern in every byte, dwSize included.
            for (size_t i = 0; i < sizeof record; ++i) ASSERT_EQ(kUntouched, record.bytes[i]) << "byte " << i;
        }
    }

    // Past the last applet the record stays as it was.
    CPLINFO beyond = {-7, -7, -7, -7};
    // The first index without a row, which for count0 is 1 and not the 0 it returns as its count.
    // The call's result is left unchecked; what matters is that the record keeps its marks.
    entry(window, CPL_INQUIRE, LPARAM(expected.applets.size()), reinterpret_cast<LPARAM>(&beyond));
    EXPECT_EQ(-7, beyond.idName);
    EXPECT_EQ(-7, beyond.lData);
}

// GoogleTest allows only letters, digits and underscores in such a name, so "strings3.cpl" becomes
// "strings3". The names must be unique, which holds as long as no module has two rows.
std::string ModuleCaseName(const testing::TestParamInfo<ExpectedModule>& info)
{
    std::string name = info.param.file;
    return name.substr(0, name.find('.'));
}

// ValuesIn copies the rows but not the texts they point to. Those have to be literals or static
// strings, as in ManyApplets and LongText.
INSTANTIATE_TEST_SUITE_P(AllModules, FixtureModuleAnswers, testing::ValuesIn(ExpectedModules()), ModuleCaseName);

// A plain test may share this name with the parameterised ones, since those are registered under
// the prefix AllModules/ and so form another suite.
TEST(FixtureModuleAnswers, TheThreeIconsShowTheirOwnColours)
{
    LoadedModule module(FixtureAppletPath("strings3.cpl"));
    ASSERT_NE(nullptr, module.Handle());
    COLORREF colours[3];
    for (int id = kRed; id <= kBlue; ++id) {
        // An icon from LoadIconA is shared and belongs to its module, so it is not destroyed after
        // the drawing.
        const HICON icon = LoadIconA(module.Handle(), MAKEINTRESOURCEA(id));
        ASSERT_NE(nullptr, icon);
        HDC screen = GetDC(nullptr);
        HDC memory = CreateCompatibleDC(screen);
        // Made to match the screen and not the memory DC, which starts out with a monochrome
        // bitmap and would give one of the same kind, without colours.
        HBITMAP bitmap = CreateCompatibleBitmap(screen, 32, 32);
        HGDIOBJ old = SelectObject(memory, bitmap);
        DrawIconEx(memory, 0, 0, icon, 32, 32, 0, nullptr, DI_NORMAL);
        // The middle pixel of the 32 by 32 drawing stands for the whole icon; id 2 goes into
        // colours[1].
        colours[id - kRed] = GetPixel(memory, 16, 16);
        // A bitmap cannot be deleted while it is selected into a DC, so the old one goes back
        // first.
        SelectObject(memory, old);
        DeleteObject(bitmap);
        DeleteDC(memory);
        ReleaseDC(nullptr, screen);
    }
    // Exact values need a screen of 8 bits a channel; a coarser one would round them.
    EXPECT_EQ(RGB(220, 40, 40), colours[0]);
    EXPECT_EQ(RGB(40, 180, 60), colours[1]);
    EXPECT_EQ(RGB(40, 80, 220), colours[2]);
}

// Both records hold readable texts under a size that fits neither form. ReadDynamicRecord goes by
// dwSize, so for the host these applets have no name, whatever szName says.
TEST(MisbehavingModules, GarbageRecordsCarryNeitherAFormsSizeNorAnIcon)
{
    LoadedModule module(FixtureAppletPath("dyngarbage.cpl"));
    const APPLET_PROC entry = module.Entry();
    ASSERT_NE(nullptr, entry);
    ASSERT_EQ(2, entry(nullptr, CPL_GETCOUNT, 0, 0));
    ICONINFO iconInfo;

    DynamicRecord narrow;
    std::memset(&narrow, kUntouched, sizeof narrow);
    entry(nullptr, CPL_NEWINQUIRE, 0, reinterpret_cast<LPARAM>(&narrow));
    EXPECT_EQ(0xDEADBEEFu, narrow.narrow.dwSize);
    EXPECT_STREQ("Fixture Garbage Narrow", narrow.narrow.szName);
    EXPECT_STREQ("Narrow record of dyngarbage with a garbage size", narrow.narrow.szInfo);
    EXPECT_EQ(3600, narrow.narrow.lData);
    EXPECT_EQ(reinterpret_cast<HICON>(ULONG_PTR(0xBAD0)), narrow.narrow.hIcon);
    // GetIconInfo fails for a handle that is no icon, and then it makes no bitmaps that would have
    // to be deleted.
    EXPECT_FALSE(GetIconInfo(narrow.narrow.hIcon, &iconInfo));

    DynamicRecord wide;
    std::memset(&wide, kUntouched, sizeof wide);
    entry(nullptr, CPL_NEWINQUIRE, 1, reinterpret_cast<LPARAM>(&wide));
    EXPECT_EQ(0u, wide.wide.dwSize);
    EXPECT_STREQ(L"Fixture Garbage Wide", wide.wide.szName);
    EXPECT_STREQ(L"Wide record of dyngarbage with a size of 0", wide.wide.szInfo);
    EXPECT_EQ(3601, wide.wide.lData);
    // Only the failure is checked here; the value of the wide record's handle is left open.
    EXPECT_FALSE(GetIconInfo(wide.wide.hIcon, &iconInfo));
}

TEST(MisbehavingModules, MeddlerRetitlesAndClosesTheWindowItWasGiven)
{
    // Without WS_VISIBLE the window never shows. It belongs to this thread, so a message posted to
    // it waits in this thread's queue, where the test can look for it.
    const HWND owner =
        CreateWindowExA(0, "STATIC", "Fixture owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, owner);
    {
        LoadedModule module(FixtureAppletPath("meddler.cpl"));
        ASSERT_NE(nullptr, module.Entry());
        // Without a window there is nothing to meddle with.
        EXPECT_EQ(0, module.Entry()(nullptr, CPL_DBLCLK, 0, 2600));
        EXPECT_EQ(0, module.Entry()(owner, CPL_DBLCLK, 0, 2600));
    }
    // The title lives in the window and not in the module, so it can be read after the module has
    // been freed.
    char title[64] = "";
    GetWindowTextA(owner, title, sizeof title);
    EXPECT_STREQ("Fixture Meddler Was Here", title);
    MSG message;
    // Takes the message out of the queue without dispatching it: the window is not closed by it
    // and is still there for DestroyWindow, and the next peek would find only a second WM_CLOSE.
    EXPECT_TRUE(PeekMessageA(&message, owner, WM_CLOSE, WM_CLOSE, PM_REMOVE));
    EXPECT_FALSE(PeekMessageA(&message, owner, WM_CLOSE, WM_CLOSE, PM_REMOVE)) << "one WM_CLOSE per call with a window";
    DestroyWindow(owner);
}

TEST(MisbehavingModules, SlowTakesTheGivenTimeToLoadAndToCount)
{
    // Set before the module is loaded, as the delay has to take effect during LoadLibrary already.
    SetEnvironmentVariableA(kAppletSlowVariable, "300");
    DWORD start = GetTickCount();
    LoadedModule module(FixtureAppletPath("slow.cpl"));
    // Unsigned subtraction gives the right span even if the tick count wraps round to 0 in
    // between.
    const DWORD loading = GetTickCount() - start;
    ASSERT_NE(nullptr, module.Entry());
    start = GetTickCount();
    const LONG count = module.Entry()(nullptr, CPL_GETCOUNT, 0, 0);
    const DWORD counting = GetTickCount() - start;
    // The variable belongs to the whole process and would otherwise slow down tests that load
    // slow.cpl later.
    SetEnvironmentVariableA(kAppletSlowVariable, nullptr);

    EXPECT_EQ(1, count);
    // The tick count moves in steps of some 10 to 16 ms, so a wait of 300 ms may measure a little
    // less.
    EXPECT_GE(loading, 280u);
    EXPECT_GE(counting, 280u);
}

std::string Decimal(LPARAM value)
{
    // LPARAM is 32 or 64 bits wide depending on the build; long long holds both, the lowest value
    // included.
    return std::to_string(static_cast<long long>(value));
}

TEST(AppletLog, EveryCallIsOneLineUnderTheNameTheModuleWasLoadedAs)
{
    ScopedAppletLog log;
    ASSERT_FALSE(log.Path().empty());
    char folder[MAX_PATH];
    // The folder comes with a backslash at its end, so the file name can follow it directly.
    ASSERT_NE(0u, GetTempPathA(MAX_PATH, folder));
    // A copy under a name with a space and capitals, as a test's system32 holds it.
    const std::string copy = std::string(folder) + "Copied Fixture.CPL";
    // FALSE lets the copy replace one that an earlier run left behind.
    ASSERT_TRUE(CopyFileA(FixtureAppletPath("strings3.cpl").c_str(), copy.c_str(), FALSE));

    // The two ends of the range show that the log writes a parameter signed and at its full width.
    const LPARAM lowest = std::numeric_limits<LPARAM>::min();
    const LPARAM highest = std::numeric_limits<LPARAM>::max();
    {
        // The inner block ends before the log is read, so that the detach line is in it, and
        // before the copy is deleted, which Windows refuses while the module is loaded.
        LoadedModule module(copy);
        const APPLET_PROC entry = module.Entry();
        ASSERT_NE(nullptr, entry);
        const HWND window = GetDesktopWindow();
        CPLINFO info;
        DynamicRecord record;
        entry(window, CPL_INIT, 0, 0);
        // A call while the variable is unset leaves no line.
        SetEnvironmentVariableA(kAppletLogVariable, nullptr);
        // The 77s occur in no expected line, so this call would stand out if it were logged. It
        // also shows that the variable is looked up at each call and not just at load.
        entry(window, CPL_GETCOUNT, 77, 77);
        SetEnvironmentVariableA(kAppletLogVariable, log.Path().c_str());
        entry(nullptr, CPL_GETCOUNT, 0, 0);
        entry(window, CPL_INQUIRE, 2, reinterpret_cast<LPARAM>(&info));
        // Without a record the last field is logged as 0 instead of "ptr", and the module must not
        // write through the null pointer.
        entry(window, CPL_INQUIRE, 1, 0);
        entry(window, CPL_NEWINQUIRE, 0, reinterpret_cast<LPARAM>(&record));
        // CPL_SELECT is 4 and CPL_SETUP is 200; the log has no names for these two and gives their
        // numbers, CPL_4 and CPL_200.
        entry(window, CPL_SELECT, 1, 0);
        entry(nullptr, CPL_SETUP, 0, 0);
        entry(window, CPL_DBLCLK, 2, 1002);
        entry(window, CPL_DBLCLK, -1, lowest);
        entry(window, CPL_STOP, 2, highest);
        entry(nullptr, CPL_EXIT, 0, 0);
    }
    DeleteFileA(copy.c_str());

    const std::vector<AppletLogLine> lines = log.Read();
    std::vector<std::string> texts;
    for (const AppletLogLine& line : lines) texts.push_back(line.text);
    // Twelve calls were made and one of them was not logged, so eleven lines stand between attach
    // and detach. Comparing whole lists also checks the order and that nothing else was written.
    const std::vector<std::string> expected = {
        "Copied Fixture.CPL attach 0 0 0",
        "Copied Fixture.CPL CPL_INIT hwnd 0 0",
        "Copied Fixture.CPL CPL_GETCOUNT 0 0 0",
        "Copied Fixture.CPL CPL_INQUIRE hwnd 2 ptr",
        "Copied Fixture.CPL CPL_INQUIRE hwnd 1 0",
        "Copied Fixture.CPL CPL_NEWINQUIRE hwnd 0 ptr",
        "Copied Fixture.CPL CPL_4 hwnd 1 0",
        "Copied Fixture.CPL CPL_200 0 0 0",
        "Copied Fixture.CPL CPL_DBLCLK hwnd 2 1002",
        "Copied Fixture.CPL CPL_DBLCLK hwnd -1 " + Decimal(lowest),
        "Copied Fixture.CPL CPL_STOP hwnd 2 " + Decimal(highest),
        "Copied Fixture.CPL CPL_EXIT 0 0 0",
        "Copied Fixture.CPL detach 0 0 0",
    };
    EXPECT_EQ(expected, texts);

    // The reader splits from the right, so the name keeps its space.
    ASSERT_EQ(expected.size(), lines.size());
    // The last four fields of "Copied Fixture.CPL CPL_INQUIRE hwnd 2 ptr" are taken off from the
    // right, and what is left is the module's name. The indexes used from here on are those of the
    // expected list above.
    const AppletLogLine& inquire = lines[3];
    EXPECT_EQ("Copied Fixture.CPL", inquire.module);
    EXPECT_EQ("CPL_INQUIRE", inquire.event);
    EXPECT_TRUE(inquire.hasWindow);
    EXPECT_EQ(2, inquire.param1);
    EXPECT_TRUE(inquire.param2IsPointer);
    const AppletLogLine& lowestCall = lines[9];
    EXPECT_EQ("CPL_DBLCLK", lowestCall.event);
    EXPECT_EQ(-1, lowestCall.param1);
    EXPECT_EQ(static_cast<long long>(lowest), lowestCall.param2);
    EXPECT_FALSE(lowestCall.param2IsPointer);
    EXPECT_EQ(static_cast<long long>(highest), lines[10].param2);
    EXPECT_FALSE(lines[1].param2IsPointer);
    EXPECT_FALSE(lines[2].hasWindow);
    // Call() gives the line without the module's name.
    EXPECT_EQ("CPL_EXIT 0 0 0", lines[11].Call());
}

// Both modules are loaded before either is called, so their lines mix in the one log and their
// order can be checked.
TEST(AppletLog, ModulesShareOneLogInCallOrderAndEachCanBePickedOut)
{
    ScopedAppletLog log;
    ASSERT_FALSE(log.Path().empty());
    LoadedModule first(FixtureAppletPath("ldata.cpl"));
    LoadedModule second(FixtureAppletPath("dynw.cpl"));
    ASSERT_NE(nullptr, first.Entry());
    ASSERT_NE(nullptr, second.Entry());
    DynamicRecord record;
    second.Entry()(nullptr, CPL_NEWINQUIRE, 1, reinterpret_cast<LPARAM>(&record));
    first.Entry()(nullptr, CPL_DBLCLK, 2, LPARAM(kFixtureLdataLast));
    // Passes on the lData that CPL_NEWINQUIRE just filled in, as a host would; the expected line
    // shows it as 3101.
    second.Entry()(nullptr, CPL_DBLCLK, 1, LPARAM(record.wide.lData));
    // Freed by hand, in the order of loading: the destructors would run the other way round, and
    // only after the log had been read.
    first.Free();
    second.Free();

    const std::vector<AppletLogLine> lines = log.Read();
    std::vector<std::string> texts;
    for (const AppletLogLine& line : lines) texts.push_back(line.text);
    const std::vector<std::string> expected = {
        "ldata.cpl attach 0 0 0",          "dynw.cpl attach 0 0 0",
        "dynw.cpl CPL_NEWINQUIRE 0 1 ptr", "ldata.cpl CPL_DBLCLK 0 2 " + std::to_string(kFixtureLdataLast),
        "dynw.cpl CPL_DBLCLK 0 1 3101",    "ldata.cpl detach 0 0 0",
        "dynw.cpl detach 0 0 0",
    };
    EXPECT_EQ(expected, texts);
    // The name compares as a file name does, without regard to case.
    EXPECT_EQ(
        (std::vector<std::string>{"attach 0 0 0", "CPL_NEWINQUIRE 0 1 ptr", "CPL_DBLCLK 0 1 3101", "detach 0 0 0"}),
        AppletLogCalls(lines, "DYNW.CPL"));
}

// Such a line keeps its full text, has an empty module name, and gives that same text from Call(),
// so nothing of it is lost.
TEST(AppletLog, ReaderKeepsALineNotOfTheFormatWithoutAModule)
{
    const char* const malformed[] = {
        "",
        "x.cpl CPL_INIT hwnd 0",      // four fields
        "x.cpl CPL_INIT window 0 0",  // neither 0 nor hwnd
        "x.cpl CPL_INIT 0 1a 0",      // not a number
        "x.cpl CPL_INIT 0 0 ",        // empty last field
        " CPL_INIT 0 0 0",            // no module
    };
    for (const char* text : malformed) {
        SCOPED_TRACE(text);
        const AppletLogLine line = ParseAppletLogLine(text);
        EXPECT_EQ(text, line.text);
        EXPECT_TRUE(line.module.empty());
        EXPECT_EQ(text, line.Call());
    }
}

// A thread timer that runs only when something dispatches this thread's
// messages: during a call into an applet that is its modal loop.
struct ModalProbe {
    // Set by the test before the call; ProbeTick writes the other members.
    HWND owner = nullptr;
    int ticks = 0;
    bool windowSeen = false;
    bool ownedByCaller = false;
};
// Global because a timer procedure gets no pointer to data of its own. Timer and test run on the
// same thread, so no lock is needed.
ModalProbe g_probe;

void CALLBACK ProbeTick(HWND, UINT, UINT_PTR, DWORD)
{
    ++g_probe.ticks;
    const HWND window = FindWindowA(nullptr, "Fixture Modal Window");
    // The window exists a moment before it is shown, and only a visible one counts.
    if (window && IsWindowVisible(window)) {
        g_probe.windowSeen = true;
        // Taken anew at each tick that finds the window, so the last such tick decides, while
        // windowSeen stays true once set.
        g_probe.ownedByCaller = GetWindow(window, GW_OWNER) == g_probe.owner;
    }
}

struct OpenCase {
    const char* file;
    const char* milliseconds;  // null: the variable unset
    bool showsWindow;
    // The lData handed over with CPL_DBLCLK; the log line must show it again.
    long long data;
};

void PrintTo(const OpenCase& open, std::ostream* out)
{
    *out << open.file << " with " << (open.milliseconds ? open.milliseconds : "no") << " ms";
}

class FixtureOpen : public testing::TestWithParam<OpenCase> {};

TEST_P(FixtureOpen, OnlyTheModalModuleRunsAWindowForTheGivenTime)
{
    const OpenCase& open = GetParam();
    ScopedAppletLog log;
    // A null value removes the variable, which is how the "unset" case comes about.
    SetEnvironmentVariableA(kAppletDblClkVariable, open.milliseconds);
    const HWND owner =
        CreateWindowExA(0, "STATIC", "Fixture owner", WS_POPUP, 0, 0, 10, 10, nullptr, nullptr, nullptr, nullptr);
    ASSERT_NE(nullptr, owner);
    // Clears what an earlier case left behind; its ticks would make a case without a window fail.
    g_probe = ModalProbe();
    g_probe.owner = owner;
    {
        LoadedModule module(FixtureAppletPath(open.file));
        ASSERT_NE(nullptr, module.Entry());
        // With no window the given id is ignored and a new one is returned, which KillTimer needs.
        // The ticks come as WM_TIMER messages, so the timer must run before the call and gets its
        // turn only if the call dispatches messages.
        const UINT_PTR timer = SetTimer(nullptr, 0, 20, ProbeTick);
        const DWORD start = GetTickCount();
        module.Entry()(owner, CPL_DBLCLK, 0, LPARAM(open.data));
        const DWORD elapsed = GetTickCount() - start;
        KillTimer(nullptr, timer);

        if (open.showsWindow) {
            // Allows 20 ms below the 400 asked for, as the tick count is coarse.
            EXPECT_GE(elapsed, 380u);
            EXPECT_GT(g_probe.ticks, 0);
            EXPECT_TRUE(g_probe.windowSeen);
            EXPECT_TRUE(g_probe.ownedByCaller);
        } else {
            // The timer may well have come due during the call, but without a message loop nothing
            // delivers it.
            EXPECT_EQ(0, g_probe.ticks) << "a message loop ran inside the call";
            EXPECT_FALSE(g_probe.windowSeen);
        }
        // The modal window must be gone when the call returns, not only when the module is freed.
        EXPECT_EQ(nullptr, FindWindowA(nullptr, "Fixture Modal Window"));
    }
    DestroyWindow(owner);
    SetEnvironmentVariableA(kAppletDblClkVariable, nullptr);

    const std::string call = "hwnd 0 " + std::to_string(open.data);
    std::vector<std::string> expected = {"attach 0 0 0", "CPL_DBLCLK " + call};
    // modal.cpl logs the end of its call in each of its cases, also when it shows no window.
    if (std::string(open.file) == "modal.cpl") expected.push_back("CPL_DBLCLK_END " + call);
    expected.push_back("detach 0 0 0");
    EXPECT_EQ(expected, AppletLogCalls(log.Read(), open.file));
}

// Unset and "0" must behave alike, and the row of strings3.cpl shows that the variable does
// nothing to a module without a window.
const OpenCase kOpenCases[] = {
    {"modal.cpl", "400", true, 2200},
    {"modal.cpl", nullptr, false, 2200},
    {"modal.cpl", "0", false, 2200},
    {"strings3.cpl", "400", false, 1002},
};

INSTANTIATE_TEST_SUITE_P(Modules, FixtureOpen, testing::ValuesIn(kOpenCases),
                         [](const testing::TestParamInfo<OpenCase>& info) {
                             // Gives names such as modal_400, modal_unset and modal_0. File and
                             // time together must be unique among the cases.
                             return std::string(info.param.file).substr(0, std::string(info.param.file).find('.')) +
                                    "_" + (info.param.milliseconds ? info.param.milliseconds : "unset");
                         });

}  // namespace
