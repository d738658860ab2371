// The resources of the built program, read back from Mirvane.exe through the
// resource API and parsed from their raw bytes, the way the dialog manager, the
// menu loader and Explorer's properties page see them.
#include <gtest/gtest.h>
#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstdint>
#include <iterator>
#include <map>
#include <string>
#include <tuple>
#include <vector>

#include "ResourceIds.inc"
#include "resource.h"

namespace {

const WORD usEnglish = MAKELANGID(LANG_ENGLISH, SUBLANG_ENGLISH_US);

// Ordinals the dialog manager takes for the predefined control classes.
const WORD buttonClass = 0x0080;
const WORD staticClass = 0x0082;
const WORD listBoxClass = 0x0083;

// The 16-bit form of IDC_STATIC in a template.
const WORD staticId = 0xFFFF;

// Mirvane.exe lies beside every test program in the build folder.
std::string ProgramPath()
{
    char path[MAX_PATH] = {};
    const DWORD length = GetModuleFileNameA(nullptr, path, MAX_PATH);
    std::string result(path, length < MAX_PATH ? length : 0);
    const std::string::size_type slash = result.find_last_of("\\/");
    return result.substr(0, slash == std::string::npos ? 0 : slash + 1) + "Mirvane.exe";
}

// Our texts are plain ASCII; anything else shows as '?' so that a test fails on it.
std::string Narrow(const std::wstring& text)
{
    std::string result;
    for (wchar_t c : text) result += c < 0x80 ? static_cast<char>(c) : '?';
    return result;
}

std::vector<std::string> Lines(const std::string& text)
{
    std::vector<std::string> lines(1);
    for (char c : text) {
        if (c == '\n')
            lines.emplace_back();
        else
            lines.back() += c;
    }
    return lines;
}

bool HasYear(const std::string& text)
{
    int digits = 0;
    for (char c : text) {
        digits = std::isdigit(static_cast<unsigned char>(c)) ? digits + 1 : 0;
        if (digits == 4) return true;
    }
    return false;
}

bool EndsWith(const std::string& text, const std::string& end)
{
    return text.size() >= end.size() && text.compare(text.size() - end.size(), end.size(), end) == 0;
}

bool StartsWith(const std::string& text, const std::string& start)
{
    return text.compare(0, start.size(), start) == 0;
}

// A web address whose host lies under example.org.
bool IsExampleWebAddress(const std::string& text)
{
    if (!StartsWith(text, "https://") && !StartsWith(text, "http://")) return false;
    const std::string rest = text.substr(text.find("//") + 2);
    const std::string host = rest.substr(0, rest.find('/'));
    return host == "example.org" || EndsWith(host, ".example.org");
}

// Reads one resource's little-endian fields in order. A read past the end gives
// zero and marks the reader, so that a short resource fails its test instead of
// reading foreign memory.
class ResourceReader {
public:
    ResourceReader(const BYTE* data, size_t size) : m_data(data), m_size(data ? size : 0) {}

    size_t Size() const { return m_size; }
    size_t Position() const { return m_position; }
    size_t Remaining() const { return m_overran ? 0 : m_size - m_position; }
    bool Overran() const { return m_overran; }
    const BYTE* At(size_t offset) const { return offset < m_size ? m_data + offset : nullptr; }

    BYTE Byte() { return static_cast<BYTE>(Read(1)); }
    WORD Word() { return static_cast<WORD>(Read(2)); }
    DWORD Dword() { return static_cast<DWORD>(Read(4)); }
    short Short() { return static_cast<short>(Word()); }

    // Templates keep DWORD fields on DWORD boundaries of the resource, which
    // itself starts on one.
    void AlignToDword()
    {
        const size_t aligned = (m_position + 3) & ~size_t(3);
        if (aligned <= m_size)
            m_position = aligned;
        else
            m_overran = true;
    }

    void MoveTo(size_t offset)
    {
        if (offset <= m_size)
            m_position = offset;
        else
            m_overran = true;
    }

    // A NUL-terminated UTF-16 text.
    std::string Text()
    {
        std::wstring text;
        for (WORD c = Word(); c != 0 && !m_overran; c = Word()) text += static_cast<wchar_t>(c);
        return Narrow(text);
    }

private:
    uint32_t Read(size_t bytes)
    {
        if (m_overran || m_size - m_position < bytes) {
            m_overran = true;
            return 0;
        }
        uint32_t value = 0;
        for (size_t i = 0; i < bytes; ++i) value |= uint32_t(m_data[m_position + i]) << (8 * i);
        m_position += bytes;
        return value;
    }

    const BYTE* m_data;
    size_t m_size;
    size_t m_position = 0;
    bool m_overran = false;
};

// A field of a template that holds nothing (0x0000), an ordinal (0xFFFF, n)
// or a text.
struct NameOrOrdinal {
    bool isOrdinal = false;
    WORD ordinal = 0;
    std::string text;

    bool IsNone() const { return !isOrdinal && text.empty(); }
};

NameOrOrdinal ReadNameOrOrdinal(ResourceReader& reader)
{
    NameOrOrdinal field;
    const size_t start = reader.Position();
    if (reader.Word() == 0xFFFF) {
        field.isOrdinal = true;
        field.ordinal = reader.Word();
    } else {
        reader.MoveTo(start);
        field.text = reader.Text();
    }
    return field;
}

struct DialogItem {
    DWORD helpId = 0;
    DWORD exStyle = 0;
    DWORD style = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    DWORD id = 0;
    NameOrOrdinal windowClass;
    NameOrOrdinal text;
    WORD creationDataSize = 0;
};

struct DialogTemplate {
    bool extended = false;
    DWORD helpId = 0;
    DWORD exStyle = 0;
    DWORD style = 0;
    WORD itemCount = 0;
    short x = 0, y = 0, cx = 0, cy = 0;
    NameOrOrdinal menu;
    NameOrOrdinal windowClass;
    std::string caption;
    WORD pointSize = 0;
    WORD weight = 0;
    BYTE italic = 0;
    BYTE charset = 0;
    std::string face;
    std::vector<DialogItem> items;
    // Bytes after the last item beyond its DWORD padding: a longer template
    // holds something the item count does not admit.
    size_t bytesLeftOver = 0;
    bool overran = false;
};

// DLGTEMPLATE with DLGITEMTEMPLATEs, or DLGTEMPLATEEX with DLGITEMTEMPLATEEXs.
DialogTemplate ParseDialog(ResourceReader reader)
{
    DialogTemplate dialog;
    const WORD version = reader.Word();
    const WORD signature = reader.Word();
    dialog.extended = version == 1 && signature == 0xFFFF;
    if (dialog.extended) {
        dialog.helpId = reader.Dword();
        dialog.exStyle = reader.Dword();
        dialog.style = reader.Dword();
    } else {
        reader.MoveTo(0);
        dialog.style = reader.Dword();
        dialog.exStyle = reader.Dword();
    }
    dialog.itemCount = reader.Word();
    dialog.x = reader.Short();
    dialog.y = reader.Short();
    dialog.cx = reader.Short();
    dialog.cy = reader.Short();
    dialog.menu = ReadNameOrOrdinal(reader);
    dialog.windowClass = ReadNameOrOrdinal(reader);
    dialog.caption = reader.Text();
    if (dialog.style & DS_SETFONT) {
        dialog.pointSize = reader.Word();
        if (dialog.extended) {
            dialog.weight = reader.Word();
            dialog.italic = reader.Byte();
            dialog.charset = reader.Byte();
        }
        dialog.face = reader.Text();
    }
    for (WORD i = 0; i < dialog.itemCount && !reader.Overran(); ++i) {
        reader.AlignToDword();
        DialogItem item;
        if (dialog.extended) {
            item.helpId = reader.Dword();
            item.exStyle = reader.Dword();
            item.style = reader.Dword();
        } else {
            item.style = reader.Dword();
            item.exStyle = reader.Dword();
        }
        item.x = reader.Short();
        item.y = reader.Short();
        item.cx = reader.Short();
        item.cy = reader.Short();
        item.id = dialog.extended ? reader.Dword() : reader.Word();
        item.windowClass = ReadNameOrOrdinal(reader);
        item.text = ReadNameOrOrdinal(reader);
        item.creationDataSize = reader.Word();
        reader.MoveTo(reader.Position() + item.creationDataSize);
        dialog.items.push_back(item);
    }
    // The last item needs no padding after it: the template may end unaligned.
    dialog.overran = reader.Overran();
    const size_t padded = (reader.Position() + 3) & ~size_t(3);
    dialog.bytesLeftOver = dialog.overran || padded >= reader.Size() ? 0 : reader.Size() - padded;
    return dialog;
}

// One node of VS_VERSIONINFO: wLength, wValueLength, wType, szKey, padding,
// the value, padding, the children.
struct VersionNode {
    std::string key;
    WORD type = 0;
    WORD valueLength = 0;
    std::vector<BYTE> value;
    std::vector<VersionNode> children;

    // A text value (type 1) counts UTF-16 characters, its terminator included.
    std::string TextValue() const
    {
        std::wstring text;
        for (size_t i = 0; i + 1 < value.size(); i += 2) {
            const wchar_t c = static_cast<wchar_t>(value[i] | (value[i + 1] << 8));
            if (c == 0) break;
            text += c;
        }
        return Narrow(text);
    }

    const VersionNode* Child(const std::string& childKey) const
    {
        for (const VersionNode& child : children) {
            if (child.key == childKey) return &child;
        }
        return nullptr;
    }

    std::vector<std::string> ChildKeys() const
    {
        std::vector<std::string> keys;
        for (const VersionNode& child : children) keys.push_back(child.key);
        return keys;
    }
};

// Parses the node at the reader's position; false when it does not fit inside
// its parent's end or claims a length too short for its own header.
bool ParseVersionNode(ResourceReader& reader, size_t parentEnd, VersionNode& node)
{
    const size_t start = reader.Position();
    const WORD length = reader.Word();
    node.valueLength = reader.Word();
    node.type = reader.Word();
    const size_t end = start + length;
    if (reader.Overran() || length < 6 || end > parentEnd) return false;
    node.key = reader.Text();
    reader.AlignToDword();
    const size_t valueBytes = node.type == 1 ? node.valueLength * 2u : node.valueLength;
    for (size_t i = 0; i < valueBytes; ++i) node.value.push_back(reader.Byte());
    reader.AlignToDword();
    while (!reader.Overran() && reader.Position() < end) {
        VersionNode child;
        if (!ParseVersionNode(reader, end, child)) return false;
        node.children.push_back(child);
        reader.AlignToDword();
    }
    if (reader.Overran() || reader.Position() > ((end + 3) & ~size_t(3))) return false;
    reader.MoveTo(std::min(end, reader.Size()));
    return true;
}

class ProgramResources : public ::testing::Test {
protected:
    static void SetUpTestSuite() { program = LoadLibraryExA(ProgramPath().c_str(), nullptr, LOAD_LIBRARY_AS_DATAFILE); }

    static void TearDownTestSuite()
    {
        if (program) FreeLibrary(program);
        program = nullptr;
    }

    void SetUp() override { ASSERT_NE(nullptr, program) << "cannot load " << ProgramPath(); }

    // The US English resource of that type and id; an empty reader, after a
    // failure, when the program lacks it.
    static ResourceReader Read(LPCSTR type, WORD id)
    {
        HRSRC found = FindResourceExA(program, type, MAKEINTRESOURCEA(id), usEnglish);
        HGLOBAL loaded = found ? LoadResource(program, found) : nullptr;
        const void* data = loaded ? LockResource(loaded) : nullptr;
        if (!data) {
            ADD_FAILURE() << "no resource " << id << " of type " << reinterpret_cast<uintptr_t>(type);
            return ResourceReader(nullptr, 0);
        }
        return ResourceReader(static_cast<const BYTE*>(data), SizeofResource(program, found));
    }

    static DialogTemplate ReadDialog(WORD id) { return ParseDialog(Read(RT_DIALOG, id)); }

    static VersionNode ReadVersionBlock()
    {
        ResourceReader reader = Read(RT_VERSION, 1);
        VersionNode root;
        EXPECT_TRUE(ParseVersionNode(reader, reader.Size(), root))
            << "version block malformed at " << reader.Position();
        return root;
    }

    static HMODULE program;
};

HMODULE ProgramResources::program = nullptr;

using ResourceEntry = std::tuple<uintptr_t, uintptr_t, WORD>;  // type, id, language

BOOL CALLBACK AddLanguage(HMODULE, LPCSTR type, LPCSTR name, WORD language, LONG_PTR entries)
{
    reinterpret_cast<std::vector<ResourceEntry>*>(entries)->emplace_back(reinterpret_cast<uintptr_t>(type),
                                                                         reinterpret_cast<uintptr_t>(name), language);
    return TRUE;
}

BOOL CALLBACK AddName(HMODULE module, LPCSTR type, LPSTR name, LONG_PTR entries)
{
    // A resource named by a text instead of a number lands here with a pointer
    // that no expected id matches.
    EnumResourceLanguagesA(module, type, name, AddLanguage, entries);
    return TRUE;
}

BOOL CALLBACK AddType(HMODULE module, LPSTR type, LONG_PTR entries)
{
    EnumResourceNamesA(module, type, AddName, entries);
    return TRUE;
}

TEST_F(ProgramResources, ProgramHoldsItsResourcesAndNothingElseAllInUsEnglish)
{
    std::vector<ResourceEntry> found;
    EnumResourceTypesA(program, AddType, reinterpret_cast<LONG_PTR>(&found));
    std::sort(found.begin(), found.end());

    auto entry = [](LPCSTR type, WORD id) { return ResourceEntry(reinterpret_cast<uintptr_t>(type), id, usEnglish); };
    // No accelerators, bitmaps or cursors; the string block 7 holds ids 96-111;
    // the program's own manifest at 1.
    std::vector<ResourceEntry> expected = {
        entry(RT_ICON, 1),         entry(RT_MENU, 129),   entry(RT_DIALOG, 100), entry(RT_DIALOG, 102),
        entry(RT_DIALOG, 103),     entry(RT_DIALOG, 104), entry(RT_DIALOG, 106), entry(RT_STRING, 7),
        entry(RT_GROUP_ICON, 128), entry(RT_VERSION, 1),  entry(RT_MANIFEST, 1),
    };
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(expected, found);
}

TEST_F(ProgramResources, AboutBoxIsAClassicTemplateWithAModalFrameAndItsFont)
{
    const DialogTemplate about = ReadDialog(100);
    ASSERT_FALSE(about.overran);
    EXPECT_FALSE(about.extended);
    // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT
    EXPECT_EQ(0x80C800C0u, about.style);
    EXPECT_EQ(0u, about.exStyle);
    EXPECT_EQ(5, about.itemCount);
    EXPECT_EQ(std::make_tuple(0, 0, 235, 63), std::make_tuple(about.x, about.y, about.cx, about.cy));
    EXPECT_TRUE(about.menu.IsNone());
    EXPECT_TRUE(about.windowClass.IsNone());
    EXPECT_EQ("About Mirvane", about.caption);
    EXPECT_EQ(8, about.pointSize);
    EXPECT_EQ("MS Sans Serif", about.face);
    EXPECT_EQ(0u, about.bytesLeftOver);
}

TEST_F(ProgramResources, AboutBoxControlsStandInTheirOrderWithOnlyOkAsTabStop)
{
    struct Expected {
        const char* what;
        WORD windowClass;
        WORD id;
        DWORD style;
        short x, y, cx, cy;
    };
    const Expected controls[] = {
        // WS_CHILD | WS_VISIBLE | SS_ICON
        {"icon", staticClass, staticId, 0x50000003, 11, 17, 21, 20},
        // WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT | SS_NOPREFIX
        {"version and author", staticClass, staticId, 0x50020080, 40, 10, 119, 17},
        // WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT
        {"copyright and web address", staticClass, staticId, 0x50020000, 40, 39, 138, 17},
        // WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON
        {"OK button", buttonClass, IDOK, 0x50030001, 178, 7, 50, 14},
        {"e-mail address", staticClass, staticId, 0x50020000, 40, 26, 108, 8},
    };
    const DialogTemplate about = ReadDialog(100);
    ASSERT_FALSE(about.overran);
    ASSERT_EQ(std::size(controls), about.items.size());
    for (size_t i = 0; i < std::size(controls); ++i) {
        const Expected& expected = controls[i];
        const DialogItem& item = about.items[i];
        SCOPED_TRACE(expected.what);
        EXPECT_TRUE(item.windowClass.isOrdinal);
        EXPECT_EQ(expected.windowClass, item.windowClass.ordinal);
        EXPECT_EQ(expected.id, item.id);
        EXPECT_EQ(expected.style, item.style);
        EXPECT_EQ(0u, item.exStyle);
        EXPECT_EQ(std::make_tuple(expected.x, expected.y, expected.cx, expected.cy),
                  std::make_tuple(item.x, item.y, item.cx, item.cy));
        EXPECT_EQ(0, item.creationDataSize);
    }
    // The icon control names its icon by number, the program's icon group.
    EXPECT_TRUE(about.items[0].text.isOrdinal);
    EXPECT_EQ(128, about.items[0].text.ordinal);
    EXPECT_EQ("OK", about.items[3].text.text);
}

TEST_F(ProgramResources, AboutBoxTextsHaveTheirLinesAndAddresses)
{
    const DialogTemplate about = ReadDialog(100);
    ASSERT_EQ(5u, about.items.size());
    for (int i : {1, 2, 4}) {
        SCOPED_TRACE(i);
        EXPECT_FALSE(about.items[i].text.isOrdinal);
        // The static control breaks lines at a lone line feed; a carriage return would show.
        EXPECT_EQ(std::string::npos, about.items[i].text.text.find('\r'));
    }

    const std::vector<std::string> version = Lines(about.items[1].text.text);
    ASSERT_EQ(2u, version.size()) << about.items[1].text.text;
    EXPECT_EQ("Mirvane Version 1.0", version[0]);
    EXPECT_FALSE(version[1].empty());

    const std::vector<std::string> copyright = Lines(about.items[2].text.text);
    ASSERT_EQ(2u, copyright.size()) << about.items[2].text.text;
    EXPECT_TRUE(StartsWith(copyright[0], "Copyright")) << copyright[0];
    EXPECT_TRUE(HasYear(copyright[0])) << copyright[0];
    EXPECT_TRUE(IsExampleWebAddress(copyright[1])) << copyright[1];

    // "( name@host )": one blank inside each parenthesis, none in the address.
    const std::string mail = about.items[4].text.text;
    ASSERT_TRUE(StartsWith(mail, "( ") && EndsWith(mail, " )")) << mail;
    const std::string address = mail.substr(2, mail.size() - 4);
    EXPECT_EQ(std::string::npos, address.find_first_of(" \n()")) << mail;
    const std::string::size_type at = address.find('@');
    ASSERT_NE(std::string::npos, at) << mail;
    EXPECT_GT(at, 0u) << mail;
    const std::string host = address.substr(at + 1);
    EXPECT_TRUE(host == "example.org" || EndsWith(host, ".example.org")) << mail;
}

TEST_F(ProgramResources, MainDialogIsAnExtendedResizableTaskbarWindow)
{
    const DialogTemplate main = ReadDialog(102);
    ASSERT_FALSE(main.overran);
    ASSERT_TRUE(main.extended);
    EXPECT_EQ(0u, main.helpId);
    // WS_POPUP | WS_VISIBLE | WS_CAPTION | WS_SYSMENU | WS_THICKFRAME | DS_SETFONT
    EXPECT_EQ(0x90CC0040u, main.style);
    EXPECT_EQ(DWORD(WS_EX_APPWINDOW), main.exStyle);
    EXPECT_EQ(1, main.itemCount);
    EXPECT_EQ(std::make_tuple(0, 0, 92, 193), std::make_tuple(main.x, main.y, main.cx, main.cy));
    EXPECT_TRUE(main.menu.IsNone());
    EXPECT_TRUE(main.windowClass.IsNone());
    EXPECT_EQ("Mirvane", main.caption);
    EXPECT_EQ(8, main.pointSize);
    EXPECT_EQ(FW_DONTCARE, main.weight);
    EXPECT_EQ(FALSE, main.italic);
    EXPECT_EQ(DEFAULT_CHARSET, main.charset);
    EXPECT_EQ("MS Sans Serif", main.face);
    EXPECT_EQ(0u, main.bytesLeftOver);
}

TEST_F(ProgramResources, MainDialogHoldsOnlyTheUnsortedNotifyingAppletList)
{
    const DialogTemplate main = ReadDialog(102);
    ASSERT_FALSE(main.overran);
    ASSERT_EQ(1u, main.items.size());
    const DialogItem& list = main.items[0];
    EXPECT_TRUE(list.windowClass.isOrdinal);
    EXPECT_EQ(listBoxClass, list.windowClass.ordinal);
    EXPECT_EQ(1000u, list.id);
    EXPECT_EQ(0u, list.helpId);
    EXPECT_EQ(0u, list.exStyle);
    // WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_TABSTOP | LBS_NOTIFY | LBS_NOINTEGRALHEIGHT,
    // and so neither LBS_SORT nor a multiple selection.
    EXPECT_EQ(0x50A10101u, list.style);
    EXPECT_EQ(std::make_tuple(0, 0, 91, 193), std::make_tuple(list.x, list.y, list.cx, list.cy));
    EXPECT_TRUE(list.text.IsNone());
    EXPECT_EQ(0, list.creationDataSize);
}

TEST_F(ProgramResources, AppletMenuIsOnePopupOfThreePlainItems)
{
    ResourceReader menu = Read(RT_MENU, 129);
    // MENUITEMTEMPLATEHEADER: the standard template, items right after it.
    EXPECT_EQ(0, menu.Word());
    EXPECT_EQ(0, menu.Word());
    EXPECT_EQ(MF_POPUP | MF_END, menu.Word());
    EXPECT_EQ("f", menu.Text());

    struct Expected {
        WORD flags;
        WORD id;
        const char* text;
    };
    // A separator would show as an item of id 0 and no text.
    const Expected items[] = {
        {0, 32771, "Open"},         // ID_APPLET_OPEN
        {0, 32772, "Delete"},       // ID_APPLET_DELETE
        {MF_END, 104, "About..."},  // ID_APPLET_ABOUT
    };
    for (const Expected& expected : items) {
        SCOPED_TRACE(expected.text);
        EXPECT_EQ(expected.flags, menu.Word());
        EXPECT_EQ(expected.id, menu.Word());
        EXPECT_EQ(expected.text, menu.Text());
    }
    EXPECT_FALSE(menu.Overran());
    EXPECT_EQ(0u, menu.Remaining());
}

TEST_F(ProgramResources, StringBlockHoldsTheAboutItemAndTheReasonsEnableGives)
{
    // Each reason names the file by "%s": first the file as it was (joy.cpl),
    // then the one that the reason is about.
    const std::map<UINT, std::string> texts = {
        {IDS_ABOUTBOX, "&About Mirvane..."},
        {IDS_ENABLE_NEEDS_ADMINISTRATOR,
         "%s was not enabled: Mirvane must run as administrator to rename files in that folder (right-click "
         "Mirvane.exe, \"Run as administrator\")."},
        {IDS_ENABLE_NAME_TAKEN,
         "%s was not enabled: a file named %s exists already in that folder. Nothing was "
         "renamed."},
        {IDS_ENABLE_IN_USE, "%s was not enabled: another program has the file %s open. Close it and try again."},
        {IDS_ENABLE_GONE, "%s was not enabled: the file %s is no longer there."},
        {IDS_ENABLE_FAILED, "%s was not enabled: %s"},
        {IDS_ENABLE_REPLACED,
         "%s was not enabled: the file %s is no longer the one Delete disabled. Nothing was renamed."},
        {IDS_ENABLE_NOT_MODULE, "%s was not enabled: the file %s is not an applet module. Nothing was renamed."},
        // The note names the files of every record not offered, in one "%s".
        {IDS_ENABLE_NOT_OFFERED, "Not offered, as not an applet module: %s. Nothing was renamed."},
    };
    // Block 7 holds ids 96 to 111 as sixteen counted UTF-16 strings.
    ResourceReader block = Read(RT_STRING, 7);
    for (UINT id = 96; id <= 111; ++id) {
        SCOPED_TRACE(id);
        const auto found = texts.find(id);
        const std::string expected = found == texts.end() ? "" : found->second;
        const WORD length = block.Word();
        std::wstring text;
        for (WORD i = 0; i < length; ++i) text += static_cast<wchar_t>(block.Word());
        EXPECT_EQ(expected, Narrow(text));

        // LoadString, the way the system menu's item and the reasons get their text.
        char loaded[512] = {};
        const int loadedLength = LoadStringA(program, id, loaded, sizeof loaded);
        EXPECT_EQ(static_cast<int>(expected.size()), loadedLength);
        EXPECT_EQ(expected, loaded);
    }
    EXPECT_FALSE(block.Overran());
    EXPECT_EQ(0u, block.Remaining());
}

TEST_F(ProgramResources, EnableBoxIsAClassicModalTemplateWithItsListButtonsAndReasonLine)
{
    const DialogTemplate box = ReadDialog(IDD_ENABLE_DIALOG);
    ASSERT_FALSE(box.overran);
    EXPECT_FALSE(box.extended);
    // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT
    EXPECT_EQ(0x80C800C0u, box.style);
    EXPECT_EQ(0u, box.exStyle);
    EXPECT_EQ(std::make_tuple(0, 0, 260, 126), std::make_tuple(box.x, box.y, box.cx, box.cy));
    EXPECT_TRUE(box.menu.IsNone());
    EXPECT_TRUE(box.windowClass.IsNone());
    EXPECT_EQ("Enable applets", box.caption);
    EXPECT_EQ(8, box.pointSize);
    EXPECT_EQ("MS Sans Serif", box.face);
    EXPECT_EQ(0u, box.bytesLeftOver);

    struct Expected {
        const char* what;
        WORD windowClass;
        DWORD id;
        DWORD style;
        short x, y, cx, cy;
        const char* text;
    };
    const Expected controls[] = {
        // WS_CHILD | WS_VISIBLE | WS_BORDER | WS_VSCROLL | WS_HSCROLL | WS_TABSTOP | LBS_NOTIFY |
        // LBS_NOINTEGRALHEIGHT: unsorted, in the order the box fills it, and scrolling sideways.
        {"list", listBoxClass, IDC_DISABLED_LIST, 0x50B10101, 7, 7, 190, 80, ""},
        // WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_DEFPUSHBUTTON
        {"Enable", buttonClass, IDC_ENABLE_APPLET, 0x50010001, 203, 7, 50, 14, "Enable"},
        // WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON: Escape and the close box end the box too.
        {"Close", buttonClass, IDCANCEL, 0x50010000, 203, 24, 50, 14, "Close"},
        // WS_CHILD | WS_VISIBLE | WS_GROUP | SS_LEFT, empty until a file is refused.
        {"reason", staticClass, IDC_ENABLE_REASON, 0x50020000, 7, 92, 246, 27, ""},
    };
    ASSERT_EQ(std::size(controls), box.items.size());
    for (size_t i = 0; i < std::size(controls); ++i) {
        const Expected& expected = controls[i];
        const DialogItem& item = box.items[i];
        SCOPED_TRACE(expected.what);
        EXPECT_TRUE(item.windowClass.isOrdinal);
        EXPECT_EQ(expected.windowClass, item.windowClass.ordinal);
        EXPECT_EQ(expected.id, item.id);
        EXPECT_EQ(expected.style, item.style);
        EXPECT_EQ(0u, item.exStyle);
        EXPECT_EQ(std::make_tuple(expected.x, expected.y, expected.cx, expected.cy),
                  std::make_tuple(item.x, item.y, item.cx, item.cy));
        EXPECT_FALSE(item.text.isOrdinal);
        EXPECT_EQ(expected.text, item.text.text);
        EXPECT_EQ(0, item.creationDataSize);
    }
}

TEST_F(ProgramResources, ConfirmBoxIsAClassicModalTemplateLaidOutAsTheSystemsQuestion)
{
    const DialogTemplate box = ReadDialog(IDD_CONFIRM_DELETE);
    ASSERT_FALSE(box.overran);
    EXPECT_FALSE(box.extended);
    // WS_POPUP | WS_CAPTION | WS_SYSMENU | DS_MODALFRAME | DS_SETFONT
    EXPECT_EQ(0x80C800C0u, box.style);
    EXPECT_EQ(0u, box.exStyle);
    EXPECT_EQ(std::make_tuple(0, 0, 186, 62), std::make_tuple(box.x, box.y, box.cx, box.cy));
    EXPECT_TRUE(box.menu.IsNone());
    EXPECT_TRUE(box.windowClass.IsNone());
    EXPECT_EQ("Confirm", box.caption);
    EXPECT_EQ(8, box.pointSize);
    EXPECT_EQ("MS Sans Serif", box.face);
    EXPECT_EQ(0u, box.bytesLeftOver);

    struct Expected {
        const char* what;
        WORD windowClass;
        DWORD id;
        DWORD style;
        short x, y, cx, cy;
        const char* text;
    };
    const Expected controls[] = {
        // WS_CHILD | WS_VISIBLE | SS_ICON: the system's question icon goes in at run time.
        {"icon", staticClass, IDC_CONFIRM_ICON, 0x50000003, 10, 10, 21, 20, ""},
        // WS_CHILD | WS_VISIBLE | WS_GROUP | SS_NOPREFIX | SS_LEFT
        {"question", staticClass, staticId, 0x50020080, 40, 16, 140, 8, "Are you sure you want to delete this applet?"},
        // WS_CHILD | WS_VISIBLE | WS_GROUP | WS_TABSTOP | BS_DEFPUSHBUTTON: Yes is the default.
        {"Yes", buttonClass, IDYES, 0x50030001, 38, 40, 50, 14, "&Yes"},
        // WS_CHILD | WS_VISIBLE | WS_TABSTOP | BS_PUSHBUTTON
        {"No", buttonClass, IDNO, 0x50010000, 98, 40, 50, 14, "&No"},
    };
    ASSERT_EQ(std::size(controls), box.items.size());
    for (size_t i = 0; i < std::size(controls); ++i) {
        const Expected& expected = controls[i];
        const DialogItem& item = box.items[i];
        SCOPED_TRACE(expected.what);
        EXPECT_TRUE(item.windowClass.isOrdinal);
        EXPECT_EQ(expected.windowClass, item.windowClass.ordinal);
        EXPECT_EQ(expected.id, item.id);
        EXPECT_EQ(expected.style, item.style);
        EXPECT_EQ(0u, item.exStyle);
        EXPECT_EQ(std::make_tuple(expected.x, expected.y, expected.cx, expected.cy),
                  std::make_tuple(item.x, item.y, item.cx, item.cy));
        EXPECT_FALSE(item.text.isOrdinal);
        EXPECT_EQ(expected.text, item.text.text);
        EXPECT_EQ(0, item.creationDataSize);
    }
}

TEST_F(ProgramResources, IconGroupHoldsOneTrueColour32PixelImage)
{
    ResourceReader group = Read(RT_GROUP_ICON, 128);
    // GRPICONDIR
    EXPECT_EQ(0, group.Word());
    EXPECT_EQ(1, group.Word());
    EXPECT_EQ(1, group.Word());
    // GRPICONDIRENTRY: width, height, colour count, reserved, planes, bits, bytes, image id
    EXPECT_EQ(32, group.Byte());
    EXPECT_EQ(32, group.Byte());
    EXPECT_EQ(0, group.Byte());
    EXPECT_EQ(0, group.Byte());
    EXPECT_EQ(1, group.Word());
    EXPECT_EQ(24, group.Word());
    EXPECT_EQ(3240u, group.Dword());
    EXPECT_EQ(1, group.Word());
    EXPECT_FALSE(group.Overran());
    EXPECT_EQ(0u, group.Remaining());

    // The system's own pick from the group for a big icon (LoadIcon, WM_SETICON).
    ResourceReader again = Read(RT_GROUP_ICON, 128);
    ASSERT_GT(again.Size(), 0u);
    EXPECT_EQ(1, LookupIconIdFromDirectoryEx(const_cast<BYTE*>(again.At(0)), TRUE, 32, 32, LR_DEFAULTCOLOR));
}

TEST_F(ProgramResources, IconImageIsAColourBitmapWithATransparencyMask)
{
    ResourceReader image = Read(RT_ICON, 1);
    ASSERT_EQ(3240u, image.Size());
    // BITMAPINFOHEADER; the height counts the colour bitmap and the mask.
    EXPECT_EQ(40u, image.Dword());
    EXPECT_EQ(32u, image.Dword());
    EXPECT_EQ(64u, image.Dword());
    EXPECT_EQ(1, image.Word());
    EXPECT_EQ(24, image.Word());
    EXPECT_EQ(DWORD(BI_RGB), image.Dword());
    EXPECT_EQ(3200u, image.Dword());

    const size_t colourStart = 40;
    const size_t maskStart = colourStart + 32 * 32 * 3;
    // Both bitmaps run bottom-up; a set mask bit keeps the screen.
    auto transparent = [&](int x, int y) {
        return (*image.At(maskStart + (31 - y) * 4 + x / 8) & (0x80 >> (x % 8))) != 0;
    };
    auto colour = [&](int x, int y) {
        const BYTE* pixel = image.At(colourStart + ((31 - y) * 32 + x) * 3);
        return RGB(pixel[2], pixel[1], pixel[0]);
    };
    for (auto corner : {std::make_pair(0, 0), std::make_pair(31, 0), std::make_pair(0, 31), std::make_pair(31, 31)}) {
        EXPECT_TRUE(transparent(corner.first, corner.second)) << corner.first << "," << corner.second;
    }
    for (auto centre : {std::make_pair(15, 15), std::make_pair(16, 16)}) {
        EXPECT_FALSE(transparent(centre.first, centre.second)) << centre.first << "," << centre.second;
    }
    // The system XORs the colour onto the screen where the mask keeps it: only
    // black leaves the background untouched.
    for (int y = 0; y < 32; ++y) {
        for (int x = 0; x < 32; ++x) {
            if (transparent(x, y)) {
                EXPECT_EQ(RGB(0, 0, 0), colour(x, y)) << x << "," << y;
            }
        }
    }
}

TEST_F(ProgramResources, VersionBlockFixedPartNamesVersion1001OfAWindowsProgram)
{
    const VersionNode root = ReadVersionBlock();
    EXPECT_EQ("VS_VERSION_INFO", root.key);
    EXPECT_EQ(0, root.type);
    ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), root.valueLength);
    ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), root.value.size());
    ResourceReader fixed(root.value.data(), root.value.size());
    EXPECT_EQ(0xFEEF04BDu, fixed.Dword());  // signature
    EXPECT_EQ(0x00010000u, fixed.Dword());  // structure version
    EXPECT_EQ(0x00010000u, fixed.Dword());  // file version 1.0
    EXPECT_EQ(0x00000001u, fixed.Dword());  // .0.1
    EXPECT_EQ(0x00010000u, fixed.Dword());  // product version 1.0
    EXPECT_EQ(0x00000001u, fixed.Dword());  // .0.1
    EXPECT_EQ(DWORD(VS_FFI_FILEFLAGSMASK), fixed.Dword());
    EXPECT_EQ(0u, fixed.Dword());  // flags
    EXPECT_EQ(DWORD(VOS__WINDOWS32), fixed.Dword());
    EXPECT_EQ(DWORD(VFT_APP), fixed.Dword());
    EXPECT_EQ(0u, fixed.Dword());  // subtype
    EXPECT_EQ(0u, fixed.Dword());  // date
    EXPECT_EQ(0u, fixed.Dword());
    EXPECT_EQ(0u, fixed.Remaining());

    EXPECT_EQ(std::vector<std::string>({"StringFileInfo", "VarFileInfo"}), root.ChildKeys());
}

TEST_F(ProgramResources, VersionStringsStandInTheirOrderWithTheirValues)
{
    const VersionNode root = ReadVersionBlock();
    const VersionNode* strings = root.Child("StringFileInfo");
    ASSERT_NE(nullptr, strings);
    ASSERT_EQ(std::vector<std::string>({"040904b0"}), strings->ChildKeys());
    const VersionNode& table = strings->children[0];

    // nullptr: the maker's wording, checked against the About box below.
    const std::pair<const char*, const char*> expected[] = {
        {"Comments", ""},
        {"CompanyName", nullptr},
        {"FileDescription", "Mirvane Application"},
        {"FileVersion", "1, 0, 0, 1"},
        {"InternalName", "Mirvane"},
        {"LegalCopyright", nullptr},
        {"LegalTrademarks", ""},
        {"OriginalFilename", "Mirvane.EXE"},
        {"PrivateBuild", ""},
        {"ProductName", "Mirvane Application"},
        {"ProductVersion", "1, 0, 0, 1"},
        {"SpecialBuild", ""},
    };
    std::vector<std::string> expectedKeys;
    for (const auto& entry : expected) expectedKeys.push_back(entry.first);
    ASSERT_EQ(expectedKeys, table.ChildKeys());
    for (size_t i = 0; i < std::size(expected); ++i) {
        SCOPED_TRACE(expected[i].first);
        EXPECT_EQ(1, table.children[i].type);
        if (expected[i].second) {
            EXPECT_EQ(expected[i].second, table.children[i].TextValue());
        }
    }

    // The maker is the one the About box names: its copyright line, and its
    // company with the web address in parentheses.
    const DialogTemplate about = ReadDialog(100);
    ASSERT_EQ(5u, about.items.size());
    const std::vector<std::string> aboutCopyright = Lines(about.items[2].text.text);
    ASSERT_EQ(2u, aboutCopyright.size());
    const std::string copyright = table.Child("LegalCopyright")->TextValue();
    EXPECT_EQ(aboutCopyright[0], copyright);
    const std::string company = table.Child("CompanyName")->TextValue();
    const std::string webSuffix = " (" + aboutCopyright[1] + ")";
    ASSERT_TRUE(EndsWith(company, webSuffix)) << company;
    const std::string companyName = company.substr(0, company.size() - webSuffix.size());
    EXPECT_FALSE(companyName.empty());
    EXPECT_NE(std::string::npos, copyright.find(companyName)) << copyright;
}

TEST_F(ProgramResources, VersionTranslationIsUsEnglishUnicodeAsExplorerReadsIt)
{
    const VersionNode root = ReadVersionBlock();
    const VersionNode* variables = root.Child("VarFileInfo");
    ASSERT_NE(nullptr, variables);
    ASSERT_EQ(std::vector<std::string>({"Translation"}), variables->ChildKeys());
    const VersionNode& translation = variables->children[0];
    EXPECT_EQ(0, translation.type);
    EXPECT_EQ(std::vector<BYTE>({0x09, 0x04, 0xB0, 0x04}), translation.value);

    // The version API reads the same block from the file.
    const std::string path = ProgramPath();
    DWORD ignored = 0;
    std::vector<BYTE> info(GetFileVersionInfoSizeA(path.c_str(), &ignored));
    ASSERT_FALSE(info.empty());
    ASSERT_TRUE(GetFileVersionInfoA(path.c_str(), 0, static_cast<DWORD>(info.size()), info.data()));
    void* value = nullptr;
    UINT size = 0;
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\VarFileInfo\\Translation", &value, &size));
    ASSERT_EQ(4u, size);
    EXPECT_EQ(0x0409, static_cast<const WORD*>(value)[0]);
    EXPECT_EQ(1200, static_cast<const WORD*>(value)[1]);
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\StringFileInfo\\040904b0\\ProductVersion", &value, &size));
    EXPECT_STREQ("1, 0, 0, 1", static_cast<const char*>(value));
    ASSERT_TRUE(VerQueryValueA(info.data(), "\\", &value, &size));
    ASSERT_EQ(sizeof(VS_FIXEDFILEINFO), size);
    EXPECT_EQ(0x00010000u, static_cast<const VS_FIXEDFILEINFO*>(value)->dwFileVersionMS);
    EXPECT_EQ(0x00000001u, static_cast<const VS_FIXEDFILEINFO*>(value)->dwFileVersionLS);
}

// An element of the manifest: where it stands ("assembly/trustInfo/..."), and
// its attributes.
struct ManifestElement {
    std::string path;
    std::map<std::string, std::string> attributes;
};

// Reads the manifest's elements in document order; false, with the place,
// when the text is not well-formed XML of the plain kind a manifest is: one
// declaration first, comments, elements that close in order, attributes in
// quotes, one root.
bool ReadManifest(const std::string& text, std::vector<ManifestElement>& elements, std::string& error)
{
    std::vector<std::string> open;
    size_t at = 0;
    bool rootSeen = false;
    auto fail = [&](const std::string& what) {
        error = what + " at offset " + std::to_string(at);
        return false;
    };
    if (text.compare(0, 5, "<?xml") != 0) return fail("no XML declaration first");
    at = text.find("?>");
    if (at == std::string::npos) return fail("unended declaration");
    at += 2;
    while (true) {
        size_t tag = text.find('<', at);
        std::string between = text.substr(at, tag == std::string::npos ? std::string::npos : tag - at);
        if (open.empty() && between.find_first_not_of(" \t\r\n") != std::string::npos)
            return fail("text outside the root");
        if (tag == std::string::npos) break;
        at = tag;
        if (text.compare(at, 4, "<!--") == 0) {
            size_t end = text.find("-->", at + 4);
            if (end == std::string::npos) return fail("unended comment");
            at = end + 3;
            continue;
        }
        size_t end = text.find('>', at);
        if (end == std::string::npos) return fail("unended tag");
        std::string inside = text.substr(at + 1, end - at - 1);
        at = end + 1;
        if (!inside.empty() && inside[0] == '/') {
            if (open.empty() || open.back() != inside.substr(1)) return fail("a closing tag out of order");
            open.pop_back();
            continue;
        }
        bool empty = !inside.empty() && inside.back() == '/';
        if (empty) inside.pop_back();
        size_t nameEnd = inside.find_first_of(" \t\r\n");
        std::string name = inside.substr(0, nameEnd);
        if (name.empty()) return fail("an element without a name");
        if (open.empty() && rootSeen) return fail("a second root");
        rootSeen = true;
        ManifestElement element;
        for (const std::string& parent : open) element.path += parent + "/";
        element.path += name;
        size_t position = nameEnd == std::string::npos ? inside.size() : nameEnd;
        while (true) {
            position = inside.find_first_not_of(" \t\r\n", position);
            if (position == std::string::npos) break;
            size_t equals = inside.find('=', position);
            if (equals == std::string::npos || equals + 1 >= inside.size() || inside[equals + 1] != '"') {
                return fail("an attribute without a quoted value");
            }
            size_t close = inside.find('"', equals + 2);
            if (close == std::string::npos) return fail("an unended attribute value");
            std::string attribute = inside.substr(position, equals - position);
            if (!element.attributes.emplace(attribute, inside.substr(equals + 2, close - equals - 2)).second) {
                return fail("attribute " + attribute + " twice");
            }
            position = close + 1;
        }
        elements.push_back(element);
        if (!empty) open.push_back(name);
    }
    if (!open.empty()) return fail("unclosed element " + open.back());
    if (!rootSeen) return fail("no root element");
    return true;
}

TEST_F(ProgramResources, ManifestIsEmbeddedOnceAsTheProgramsOwnAndTheSystemTakesIt)
{
    std::vector<ResourceEntry> manifests;
    EnumResourceNamesA(program, RT_MANIFEST, AddName, reinterpret_cast<LONG_PTR>(&manifests));
    ASSERT_EQ(std::vector<ResourceEntry>({ResourceEntry(reinterpret_cast<uintptr_t>(RT_MANIFEST), 1, usEnglish)}),
              manifests);

    // The system's own reader: an activation context made from the file's
    // resource 1, as the program's start makes one.
    const std::string narrowPath = ProgramPath();
    const std::wstring path(narrowPath.begin(), narrowPath.end());
    ACTCTXW context{};
    context.cbSize = sizeof context;
    context.dwFlags = ACTCTX_FLAG_RESOURCE_NAME_VALID;
    context.lpSource = path.c_str();
    context.lpResourceName = MAKEINTRESOURCEW(1);
    HANDLE made = CreateActCtxW(&context);
    EXPECT_NE(INVALID_HANDLE_VALUE, made) << "error " << GetLastError();
    if (made != INVALID_HANDLE_VALUE) ReleaseActCtx(made);
}

TEST_F(ProgramResources, ManifestAsksForTheInvokersRightsOnTheSupportedSystemsAndLeavesTheLookAlone)
{
    ResourceReader reader = Read(RT_MANIFEST, 1);
    ASSERT_NE(nullptr, reader.At(0));
    const std::string text(reinterpret_cast<const char*>(reader.At(0)), reader.Size());
    std::vector<ManifestElement> elements;
    std::string error;
    ASSERT_TRUE(ReadManifest(text, elements, error)) << error;

    ASSERT_FALSE(elements.empty());
    EXPECT_EQ("assembly", elements[0].path);
    EXPECT_EQ("urn:schemas-microsoft-com:asm.v1", elements[0].attributes["xmlns"]);
    EXPECT_EQ("1.0", elements[0].attributes["manifestVersion"]);

    std::vector<std::map<std::string, std::string>> levels;
    std::vector<std::string> systems;
    for (const ManifestElement& element : elements) {
        const std::string name = element.path.substr(element.path.rfind('/') + 1);
        if (name == "requestedExecutionLevel") {
            EXPECT_EQ("assembly/trustInfo/security/requestedPrivileges/requestedExecutionLevel", element.path);
            levels.push_back(element.attributes);
        } else if (name == "supportedOS") {
            EXPECT_EQ("assembly/compatibility/application/supportedOS", element.path);
            systems.push_back(element.attributes.count("Id") ? element.attributes.at("Id") : "");
        }
        // A dependency (common controls 6 above all) would give the program's
        // windows other controls, and DPI awareness another size.
        EXPECT_NE("dependency", name) << element.path;
        EXPECT_EQ(std::string::npos, name.find("dpiAware")) << element.path;
        EXPECT_NE("windowSettings", name) << element.path;
    }
    const std::map<std::string, std::string> invoker = {{"level", "asInvoker"}, {"uiAccess", "false"}};
    const std::vector<std::map<std::string, std::string>> oneInvoker = {invoker};
    EXPECT_EQ(oneInvoker, levels);
    const std::vector<std::string> supported = {
        "{35138b9a-5d96-4fbd-8e2d-a2440225f93a}",  // Windows 7
        "{4a2f28e3-53b9-4441-ba9c-d69d4a4a6e38}",  // Windows 8
        "{1f676c76-80e1-4239-95bb-83d0f6d0da78}",  // Windows 8.1
        "{8e0f7a12-bfb3-4fe8-b9a5-48fd50a15a9a}",  // Windows 10 and 11
    };
    EXPECT_EQ(supported, systems);
    EXPECT_EQ(std::string::npos, text.find("Common-Controls"));
    EXPECT_EQ(std::string::npos, text.find("dpiAware"));
}

struct ResourceId {
    std::string name;
    long value;
};

// Every id of the ids header, by the prefix that names its kind (IDD_, IDS_,
// IDR_, IDC_, ID_, IDM_).
std::map<std::string, std::vector<ResourceId>> IdsByKind()
{
#define MIRVANE_ID_ENTRY(name) {#name, static_cast<long>(name)},
    const ResourceId ids[] = {MIRVANE_RESOURCE_IDS(MIRVANE_ID_ENTRY)};
#undef MIRVANE_ID_ENTRY
    std::map<std::string, std::vector<ResourceId>> kinds;
    for (const ResourceId& id : ids) kinds[id.name.substr(0, id.name.find('_'))].push_back(id);
    return kinds;
}

TEST(ResourceIds, IdsAreUniqueWithinTheirKindAndFitTheirFields)
{
    const std::map<std::string, std::vector<ResourceId>> kinds = IdsByKind();
    // The table comes from the header itself; without these it read nothing.
    for (const char* kind : {"IDD", "IDS", "IDR", "IDC", "ID", "IDM"}) EXPECT_EQ(1u, kinds.count(kind)) << kind;

    for (const auto& kind : kinds) {
        std::map<long, std::string> seen;
        for (const ResourceId& id : kind.second) {
            SCOPED_TRACE(id.name);
            const auto inserted = seen.emplace(id.value, id.name);
            EXPECT_TRUE(inserted.second) << id.name << " repeats the value of " << inserted.first->second;
            // Ids travel in 16-bit fields; IDC_STATIC is the one -1 (0xFFFF there).
            if (id.name == "IDC_STATIC") {
                EXPECT_EQ(-1, id.value);
            } else {
                EXPECT_TRUE(id.value >= 1 && id.value <= 0xFFFF) << id.value;
            }
            // The system keeps the low four bits of a system-menu command for itself.
            if (kind.first == "IDM") {
                EXPECT_EQ(0, id.value & 0xF) << id.value;
                EXPECT_LT(id.value, 0xF000) << id.value;
            }
        }
    }
}

}  // namespace
