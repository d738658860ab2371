// The prefix's system32 folder made to hold exactly a test case's modules.
//
// The folder's own .cpl files are moved aside for the life of the object and
// put back afterwards; every file the case added, under any of the names a
// Delete may have given it, is removed again.
#pragma once

#include <string>
#include <vector>

namespace testing_support {

class SystemFolder {
public:
    SystemFolder();
    ~SystemFolder();
    SystemFolder(const SystemFolder&) = delete;
    SystemFolder& operator=(const SystemFolder&) = delete;

    // The folder as the program names it: the Windows directory, "\system32\".
    static std::string Path();

    // Copies a module built by the project (build/<arch>/applets/<module>.cpl)
    // into the folder under fileName.
    void AddModule(const std::string& module, const std::string& fileName);
    // Writes a file of the given bytes into the folder.
    void AddFile(const std::string& fileName, const std::string& bytes);

    bool Exists(const std::string& fileName) const;
    // The names the program's search pattern finds, in the search's own order.
    std::vector<std::string> SearchOrder() const;

    // The folder the fixture modules were built into.
    static std::string ModuleFolder();
    // The build folder: this test program's own, which it shares with Mirvane.exe.
    static std::string BuildFolder();

private:
    std::vector<std::string> m_added;
};

}  // namespace testing_support
