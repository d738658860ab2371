// On a 64-bit system a program sees the system folder of its own kind: the
// 64-bit build lists system32, the 32-bit build what the system shows 32-bit
// programs there (syswow64), and Delete renames in the folder it listed.
#include "CatalogueFixture.h"

using namespace testing_support;

namespace {

bool OnA64BitSystem()
{
#ifdef _WIN64
    return true;
#else
    BOOL wow64 = FALSE;
    return ::IsWow64Process(::GetCurrentProcess(), &wow64) && wow64;
#endif
}

std::string WindowsFolder()
{
    char buffer[MAX_PATH] = "";
    ::GetWindowsDirectoryA(buffer, MAX_PATH);
    return buffer;
}

// The other kind's folder, named so that no redirection applies: from a
// 32-bit program the real system32 is reached as "Sysnative".
std::string OtherKindsFolder()
{
#ifdef _WIN64
    return WindowsFolder() + "\\syswow64\\";
#else
    return WindowsFolder() + "\\Sysnative\\";
#endif
}

class SystemFolders : public CatalogueCase {
protected:
    void SetUp() override
    {
        if (!OnA64BitSystem()) GTEST_SKIP() << "needs a 64-bit system";
    }
    void TearDown() override
    {
        CatalogueCase::TearDown();
        ::DeleteFileA(m_otherModule.c_str());
    }
    std::string m_otherModule;
};

TEST_F(SystemFolders, TheProgramListsAndDeletesInTheFolderOfItsOwnKind)
{
    folder.AddModule("strings3", "mirvane-own-kind.cpl");
    // A module of this build's kind in the other folder: listed only if the
    // program looked in the wrong one.
    m_otherModule = OtherKindsFolder() + "mirvane-other-kind.cpl";
    ASSERT_TRUE(::CopyFileA((SystemFolder::ModuleFolder() + "single.cpl").c_str(), m_otherModule.c_str(), FALSE))
        << m_otherModule;
    StartAndScan();
    EXPECT_EQ((std::vector<std::string>{"Fixture Alpha", "Fixture Beta", "Fixture Gamma"}), Entries());

    Select("Fixture Beta");
    dialog.DeleteSelectedApplet();
    WaitForScan();
    EXPECT_TRUE(folder.Exists("mirvane-own-kind"));
    EXPECT_FALSE(folder.Exists("mirvane-own-kind.cpl"));
    EXPECT_NE(INVALID_FILE_ATTRIBUTES, ::GetFileAttributesA(m_otherModule.c_str())) << "the other folder is untouched";
    EXPECT_TRUE(Entries().empty());
}

}  // namespace
