// Delete where the rename cannot or need not go as planned: the new name is
// taken by a file or a folder, the file is held open by someone who does not
// share deletion, or the file is read-only. Nothing is removed or
// overwritten, and an applet whose file kept its name is back after the
// rescan.
#include <algorithm>
#include <functional>

#include "HardeningFixture.h"

using namespace testing_support;

namespace {

const char kModule[] = "single.cpl";
const char kRenamed[] = "single";
const char kInTheWay[] = "already here";

// Puts something in the rename's way for the life of the object.
class Obstacle {
public:
    virtual ~Obstacle() = default;
    // Whether the obstacle itself is still as it was.
    virtual bool Intact() const { return true; }
};

class FileInTheWay : public Obstacle {
public:
    explicit FileInTheWay(SystemFolder& folder) { folder.AddFile(kRenamed, kInTheWay); }
    bool Intact() const override
    {
        std::string bytes;
        return DiskSnapshot::ReadFileBytes(SystemFolder::Path() + kRenamed, bytes) && bytes == kInTheWay;
    }
};

class FolderInTheWay : public Obstacle {
public:
    FolderInTheWay() { ::CreateDirectoryA(Path().c_str(), nullptr); }
    ~FolderInTheWay() override { ::RemoveDirectoryA(Path().c_str()); }
    bool Intact() const override
    {
        DWORD attributes = ::GetFileAttributesA(Path().c_str());
        return attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_DIRECTORY);
    }

private:
    static std::string Path() { return SystemFolder::Path() + kRenamed; }
};

// Opened for reading, shared for reading only: neither writing nor deleting,
// and so no rename, while it is open.
class HeldWithoutShareDelete : public Obstacle {
public:
    HeldWithoutShareDelete()
        : m_file(::CreateFileA((SystemFolder::Path() + kModule).c_str(), GENERIC_READ, FILE_SHARE_READ, nullptr,
                               OPEN_EXISTING, 0, nullptr))
    {
    }
    ~HeldWithoutShareDelete() override
    {
        if (m_file != INVALID_HANDLE_VALUE) ::CloseHandle(m_file);
    }
    bool Intact() const override { return m_file != INVALID_HANDLE_VALUE; }

private:
    HANDLE m_file;
};

class ReadOnly : public Obstacle {
public:
    ReadOnly() { ::SetFileAttributesA(Path().c_str(), FILE_ATTRIBUTE_READONLY); }
    ~ReadOnly() override
    {
        ::SetFileAttributesA(Path().c_str(), FILE_ATTRIBUTE_NORMAL);
        ::SetFileAttributesA((SystemFolder::Path() + kRenamed).c_str(), FILE_ATTRIBUTE_NORMAL);
    }

private:
    static std::string Path() { return SystemFolder::Path() + kModule; }
};

struct RefusalCase {
    const char* label;
    std::function<std::unique_ptr<Obstacle>(SystemFolder&)> make;
    // Whether the rename goes through all the same.
    bool renamed;
};

std::vector<RefusalCase> Cases()
{
    return {
        {"NewNameIsAFile", [](SystemFolder& f) { return std::make_unique<FileInTheWay>(f); }, false},
        {"NewNameIsAFolder", [](SystemFolder&) { return std::make_unique<FolderInTheWay>(); }, false},
        {"FileHeldOpenWithoutShareDelete", [](SystemFolder&) { return std::make_unique<HeldWithoutShareDelete>(); },
         false},
        // Read-only keeps a file from being written or deleted, not from being
        // renamed: the file goes to its new name with its bytes and attribute.
        {"FileIsReadOnly", [](SystemFolder&) { return std::make_unique<ReadOnly>(); }, true},
    };
}

class RefusedDelete : public HardeningCase, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(RefusedDelete, RemovesAndOverwritesNothing)
{
    const RefusalCase& c = GetParam();
    folder.AddModule("single", kModule);
    folder.AddModule("strings3", "strings3.cpl");
    std::unique_ptr<Obstacle> obstacle = c.make(folder);
    ASSERT_TRUE(obstacle->Intact());
    DiskSnapshot disk({kRenamed});
    StartAndScan();
    std::vector<std::string> before = Entries();

    Select("Fixture Single");
    dialog.DeleteSelectedApplet();
    WaitForScan();

    EXPECT_TRUE(obstacle->Intact());
    EXPECT_NE(c.renamed, folder.Exists(kModule));
    std::vector<std::string> after = before;
    if (c.renamed) after.erase(std::find(after.begin(), after.end(), "Fixture Single"));
    EXPECT_EQ(after, Entries()) << (c.renamed ? "the applet is gone" : "the applet is back");
    LogView view = ReadLog();
    EXPECT_EQ(c.renamed ? 1 : 2, view.Count(kModule, "attach 0 0 0")) << "loaded again by the rescan when it stayed";
    AppletLogCheck check = CheckLog();
    ASSERT_TRUE(check.Holds(kModule, {"attach 0 0 0", "CPL_INIT hwnd 0 0", "detach 0 0 0"}));
    EXPECT_TRUE(check.Lacks(kModule, {"CPL_EXIT"}));
    if (c.renamed) {
        DWORD attributes = ::GetFileAttributesA((SystemFolder::Path() + kRenamed).c_str());
        EXPECT_TRUE(attributes != INVALID_FILE_ATTRIBUTES && (attributes & FILE_ATTRIBUTE_READONLY));
    }
    ExpectProgramIntact(disk);
}

INSTANTIATE_TEST_SUITE_P(Obstacles, RefusedDelete, ::testing::ValuesIn(Cases()),
                         [](const ::testing::TestParamInfo<RefusalCase>& info) {
                             return std::string(info.param.label);
                         });

}  // namespace
