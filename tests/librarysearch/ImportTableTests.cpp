// The libraries a built module names in its import tables, read from the file
// as the loader reads it.
#include <gtest/gtest.h>

#include <windows.h>

#include <algorithm>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <vector>

#include "SystemFolder.h"

namespace {

std::string Lower(std::string text)
{
    std::transform(text.begin(), text.end(), text.begin(),
                   [](unsigned char c) { return static_cast<char>(tolower(c)); });
    return text;
}

// A PE file's bytes, read through its section table.
class PeFile {
public:
    explicit PeFile(const std::string& path)
    {
        std::ifstream file(path, std::ios::binary);
        m_bytes.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        auto* dos = At<IMAGE_DOS_HEADER>(0);
        if (!dos || dos->e_magic != IMAGE_DOS_SIGNATURE) return;
        auto* nt = At<IMAGE_NT_HEADERS32>(static_cast<size_t>(dos->e_lfanew));
        if (!nt || nt->Signature != IMAGE_NT_SIGNATURE) return;
        const size_t optional = static_cast<size_t>(dos->e_lfanew) + offsetof(IMAGE_NT_HEADERS32, OptionalHeader);
        // The directories sit at another offset in the 64-bit header.
        if (nt->OptionalHeader.Magic == IMAGE_NT_OPTIONAL_HDR64_MAGIC) {
            auto* nt64 = At<IMAGE_NT_HEADERS64>(static_cast<size_t>(dos->e_lfanew));
            if (!nt64) return;
            m_directories = nt64->OptionalHeader.DataDirectory;
            m_directoryCount = nt64->OptionalHeader.NumberOfRvaAndSizes;
        } else {
            m_directories = nt->OptionalHeader.DataDirectory;
            m_directoryCount = nt->OptionalHeader.NumberOfRvaAndSizes;
        }
        const size_t sections = optional + nt->FileHeader.SizeOfOptionalHeader;
        for (WORD i = 0; i < nt->FileHeader.NumberOfSections; ++i) {
            auto* section = At<IMAGE_SECTION_HEADER>(sections + i * sizeof(IMAGE_SECTION_HEADER));
            if (!section) return;
            m_sections.push_back(*section);
        }
        m_valid = true;
    }

    bool Valid() const { return m_valid; }

    // Every library named by the import directory and the delay-load
    // directory, in lower case; the loader searches for both the same way.
    std::vector<std::string> ImportedLibraries() const
    {
        std::vector<std::string> names;
        for (DWORD rva = Directory(IMAGE_DIRECTORY_ENTRY_IMPORT); rva; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
            auto* entry = AtRva<IMAGE_IMPORT_DESCRIPTOR>(rva);
            if (!entry || entry->Name == 0) break;
            names.push_back(Lower(TextAt(entry->Name)));
        }
        for (DWORD rva = Directory(IMAGE_DIRECTORY_ENTRY_DELAY_IMPORT); rva;
             rva += sizeof(IMAGE_DELAYLOAD_DESCRIPTOR)) {
            auto* entry = AtRva<IMAGE_DELAYLOAD_DESCRIPTOR>(rva);
            if (!entry || entry->DllNameRVA == 0) break;
            names.push_back(Lower(TextAt(entry->DllNameRVA)));
        }
        return names;
    }

private:
    template <typename T>
    const T* At(size_t offset) const
    {
        return offset + sizeof(T) <= m_bytes.size() ? reinterpret_cast<const T*>(m_bytes.data() + offset) : nullptr;
    }

    size_t OffsetOf(DWORD rva) const
    {
        for (const IMAGE_SECTION_HEADER& section : m_sections) {
            DWORD size = std::max(section.Misc.VirtualSize, section.SizeOfRawData);
            if (rva >= section.VirtualAddress && rva < section.VirtualAddress + size) {
                return section.PointerToRawData + (rva - section.VirtualAddress);
            }
        }
        return m_bytes.size();
    }

    template <typename T>
    const T* AtRva(DWORD rva) const
    {
        return At<T>(OffsetOf(rva));
    }

    std::string TextAt(DWORD rva) const
    {
        std::string text;
        for (size_t offset = OffsetOf(rva); offset < m_bytes.size() && m_bytes[offset]; ++offset)
            text += m_bytes[offset];
        return text;
    }

    DWORD Directory(int index) const
    {
        return static_cast<DWORD>(index) < m_directoryCount && m_directories[index].Size
                   ? m_directories[index].VirtualAddress
                   : 0;
    }

    std::vector<char> m_bytes;
    std::vector<IMAGE_SECTION_HEADER> m_sections;
    const IMAGE_DATA_DIRECTORY* m_directories = nullptr;
    DWORD m_directoryCount = 0;
    bool m_valid = false;
};

// The libraries that Windows always takes from its system folder, whatever
// lies beside the program: those listed as known DLLs on every Windows from 7
// on, and ntdll, which every process has before its first import.
const std::set<std::string> kKnownLibraries = {
    "advapi32.dll", "clbcatq.dll",  "comdlg32.dll", "gdi32.dll",    "imagehlp.dll", "imm32.dll",
    "kernel32.dll", "msctf.dll",    "msvcrt.dll",   "normaliz.dll", "nsi.dll",      "ntdll.dll",
    "ole32.dll",    "oleaut32.dll", "psapi.dll",    "rpcrt4.dll",   "sechost.dll",  "setupapi.dll",
    "shell32.dll",  "shlwapi.dll",  "user32.dll",   "wldap32.dll",  "ws2_32.dll",
};

// The API sets are resolved by the loader itself, never searched for.
bool AlwaysFromTheSystemFolder(const std::string& library)
{
    return kKnownLibraries.count(library) != 0 || library.rfind("api-ms-win-", 0) == 0;
}

std::vector<std::string> LibrariesOutsideTheSystemSet(const std::string& path)
{
    PeFile file(path);
    EXPECT_TRUE(file.Valid()) << path;
    std::vector<std::string> outside;
    for (const std::string& library : file.ImportedLibraries()) {
        if (!AlwaysFromTheSystemFolder(library)) outside.push_back(library);
    }
    return outside;
}

TEST(ImportTable, TheProgramImportsOnlyLibrariesWindowsTakesFromItsSystemFolder)
{
    const std::string program = testing_support::SystemFolder::BuildFolder() + "Mirvane.exe";
    std::vector<std::string> libraries = PeFile(program).ImportedLibraries();
    // The reading itself: kernel32 is in every program's table.
    EXPECT_NE(libraries.end(), std::find(libraries.begin(), libraries.end(), "kernel32.dll"));
    EXPECT_EQ(std::vector<std::string>{}, LibrariesOutsideTheSystemSet(program));
}

TEST(ImportTable, LibrariesOfTheirOwnAreFoundInImportTables)
{
    // The search fixture's applet imports two libraries of the project.
    std::vector<std::string> outside =
        LibrariesOutsideTheSystemSet(testing_support::SystemFolder::BuildFolder() + "librarysearch\\searcher.cpl");
    std::sort(outside.begin(), outside.end());
    EXPECT_EQ((std::vector<std::string>{"searchimport.dll", "searchpathimport.dll"}), outside);
}

}  // namespace
