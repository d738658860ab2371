#include "AppletModuleFile.h"

#include <cstdint>
#include <cstring>
#include <vector>

namespace {

// The headers' fields by their offsets, so that nothing depends on how the
// toolchain lays out its own copies of the structures.
constexpr uint16_t DOS_MAGIC = 0x5A4D;         // "MZ"
constexpr uint32_t PE_SIGNATURE = 0x00004550;  // "PE\0\0"
constexpr uint16_t MACHINE_I386 = 0x014C;
constexpr uint16_t MACHINE_AMD64 = 0x8664;
constexpr uint16_t MAGIC_PE32 = 0x010B;
constexpr uint16_t MAGIC_PE32_PLUS = 0x020B;
constexpr uint16_t CHARACTERISTIC_EXECUTABLE = 0x0002;
constexpr uint16_t CHARACTERISTIC_DLL = 0x2000;
constexpr uint32_t FILE_HEADER_SIZE = 20;
constexpr uint32_t SECTION_HEADER_SIZE = 40;
constexpr uint32_t EXPORT_DIRECTORY_SIZE = 40;
// More than any linker writes: a file that claims more is no module.
constexpr uint16_t MAX_SECTIONS = 96;
constexpr uint32_t MAX_EXPORT_NAMES = 65536;
constexpr char ENTRY_NAME[] = "CPlApplet";

uint16_t Word(const BYTE* at)
{
    return static_cast<uint16_t>(at[0] | (at[1] << 8));
}

uint32_t Dword(const BYTE* at)
{
    return static_cast<uint32_t>(at[0]) | (static_cast<uint32_t>(at[1]) << 8) | (static_cast<uint32_t>(at[2]) << 16) |
           (static_cast<uint32_t>(at[3]) << 24);
}

class ModuleFile {
public:
    explicit ModuleFile(HANDLE file) : m_file(file)
    {
        LARGE_INTEGER size{};
        m_size = ::GetFileSizeEx(file, &size) && size.QuadPart > 0 ? static_cast<uint64_t>(size.QuadPart) : 0;
    }

    // size bytes at offset, all inside the file, or false.
    bool Read(uint64_t offset, void* buffer, uint32_t size) const
    {
        if (!Holds(offset, size)) return false;
        OVERLAPPED at{};
        at.Offset = static_cast<DWORD>(offset);
        at.OffsetHigh = static_cast<DWORD>(offset >> 32);
        DWORD read = 0;
        return ::ReadFile(m_file, buffer, size, &read, &at) && read == size;
    }

    bool Holds(uint64_t offset, uint64_t size) const { return offset <= m_size && size <= m_size - offset; }

    struct Section {
        uint32_t virtualAddress;
        uint32_t rawSize;
        uint32_t rawOffset;
    };

    // The file offset of size bytes at rva, when a section's raw data holds
    // them all.
    bool OffsetOf(const std::vector<Section>& sections, uint32_t rva, uint32_t size, uint64_t* offset) const
    {
        for (const Section& section : sections) {
            if (rva < section.virtualAddress) continue;
            uint64_t into = rva - section.virtualAddress;
            if (into > section.rawSize || size > section.rawSize - into) continue;
            *offset = static_cast<uint64_t>(section.rawOffset) + into;
            return true;
        }
        return false;
    }

private:
    HANDLE m_file;
    uint64_t m_size;
};

}  // namespace

bool IsAppletModuleFile(HANDLE file)
{
    ModuleFile module(file);
    BYTE dos[64];
    if (!module.Read(0, dos, sizeof dos) || Word(dos) != DOS_MAGIC) return false;
    uint64_t nt = Dword(dos + 0x3C);
    BYTE header[4 + FILE_HEADER_SIZE];
    if (!module.Read(nt, header, sizeof header) || Dword(header) != PE_SIGNATURE) return false;
    uint16_t machine = Word(header + 4);
    uint16_t sectionCount = Word(header + 6);
    uint16_t optionalSize = Word(header + 20);
    uint16_t characteristics = Word(header + 22);
    if ((characteristics & CHARACTERISTIC_DLL) == 0 || (characteristics & CHARACTERISTIC_EXECUTABLE) == 0) return false;
    if (sectionCount == 0 || sectionCount > MAX_SECTIONS) return false;

    // PE32 for i386, PE32+ for AMD64; their data directories begin at
    // different offsets of the optional header.
    std::vector<BYTE> optional(optionalSize);
    if (optionalSize < 2 || !module.Read(nt + sizeof header, optional.data(), optionalSize)) return false;
    uint16_t magic = Word(optional.data());
    uint32_t countAt = 0;
    if (machine == MACHINE_I386 && magic == MAGIC_PE32) {
        countAt = 92;
    } else if (machine == MACHINE_AMD64 && magic == MAGIC_PE32_PLUS) {
        countAt = 108;
    } else {
        return false;
    }
    // The export table's entry, the first data directory, after the count.
    if (optionalSize < countAt + 4 + 8 || Dword(&optional[countAt]) < 1) return false;
    uint32_t exportRva = Dword(&optional[countAt + 4]);
    uint32_t exportSize = Dword(&optional[countAt + 8]);
    if (exportRva == 0 || exportSize < EXPORT_DIRECTORY_SIZE) return false;

    std::vector<ModuleFile::Section> sections;
    uint64_t sectionAt = nt + sizeof header + optionalSize;
    for (uint16_t index = 0; index < sectionCount; ++index) {
        BYTE section[SECTION_HEADER_SIZE];
        if (!module.Read(sectionAt + static_cast<uint64_t>(index) * SECTION_HEADER_SIZE, section, sizeof section))
            return false;
        ModuleFile::Section read{Dword(section + 12), Dword(section + 16), Dword(section + 20)};
        // A file cut short is no module the loader would map.
        if (!module.Holds(read.rawOffset, read.rawSize)) return false;
        sections.push_back(read);
    }

    uint64_t at = 0;
    BYTE directory[EXPORT_DIRECTORY_SIZE];
    if (!module.OffsetOf(sections, exportRva, sizeof directory, &at) || !module.Read(at, directory, sizeof directory))
        return false;
    uint32_t nameCount = Dword(directory + 24);
    uint32_t namesRva = Dword(directory + 32);
    if (nameCount == 0 || nameCount > MAX_EXPORT_NAMES) return false;
    std::vector<BYTE> names(static_cast<size_t>(nameCount) * 4);
    if (!module.OffsetOf(sections, namesRva, static_cast<uint32_t>(names.size()), &at) ||
        !module.Read(at, names.data(), static_cast<uint32_t>(names.size()))) {
        return false;
    }
    for (uint32_t index = 0; index < nameCount; ++index) {
        // The name and its terminator, compared whole: "CPlAppletEx" is not it.
        char name[sizeof ENTRY_NAME];
        if (!module.OffsetOf(sections, Dword(&names[index * 4]), sizeof name, &at) ||
            !module.Read(at, name, sizeof name))
            continue;
        if (std::memcmp(name, ENTRY_NAME, sizeof name) == 0) return true;
    }
    return false;
}
