// Reads the export and import tables of a 64-bit PE file through its section table.
#include "pe_tables.h"

#include <windows.h>

#include <algorithm>
#include <cctype>
#include <cstring>
#include <fstream>
#include <iterator>
#include <stdexcept>

namespace {

// Holds the whole file in memory and maps RVAs to file offsets through the section table; each
// read is bounds-checked against the buffer.
class PeFile {
public:
    explicit PeFile(const std::wstring& path)
    {
        std::ifstream file(path.c_str(), std::ios::binary);
        if (!file)
            throw std::runtime_error("cannot open PE file");
        // nt_ points into this vector, so the vector must not change after construction.
        bytes_.assign(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
        const auto& dos = At<IMAGE_DOS_HEADER>(0);
        // Read before the signatures are checked: a negative or out-of-range e_lfanew becomes an
        // offset that At rejects as truncated.
        nt_ = &At<IMAGE_NT_HEADERS64>(static_cast<std::size_t>(dos.e_lfanew));
        if (dos.e_magic != IMAGE_DOS_SIGNATURE || nt_->Signature != IMAGE_NT_SIGNATURE ||
            nt_->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
            throw std::runtime_error("not a 64-bit PE file");
    }

    const IMAGE_DATA_DIRECTORY& Directory(int index) const { return nt_->OptionalHeader.DataDirectory[index]; }

    template <class T>
    const T& AtRva(DWORD rva) const
    {
        return At<T>(Offset(rva));
    }

    // Reads a NUL-terminated name. memchr is limited to the bytes left in the file, so a name that
    // runs to the end throws instead of reading past it.
    std::string TextAtRva(DWORD rva) const
    {
        const std::size_t offset = Offset(rva);
        if (offset >= bytes_.size())
            throw std::runtime_error("PE file truncated");
        const char* begin = bytes_.data() + offset;
        const void* end = std::memchr(begin, 0, bytes_.size() - offset);
        if (!end)
            throw std::runtime_error("unterminated name in PE file");
        return std::string(begin, static_cast<const char*>(end));
    }

private:
    template <class T>
    const T& At(std::size_t offset) const
    {
        // The first test keeps the subtraction from wrapping, so an offset beyond the buffer
        // cannot pass.
        if (offset > bytes_.size() || bytes_.size() - offset < sizeof(T))
            throw std::runtime_error("PE file truncated");
        return *reinterpret_cast<const T*>(bytes_.data() + offset);
    }

    std::size_t Offset(DWORD rva) const
    {
        // File offset of the first section header, which IMAGE_FIRST_SECTION finds from the
        // optional header's size.
        const auto sections = static_cast<std::size_t>(reinterpret_cast<const char*>(IMAGE_FIRST_SECTION(nt_)) -
                                                       bytes_.data());
        for (WORD i = 0; i < nt_->FileHeader.NumberOfSections; ++i) {
            const auto* section = &At<IMAGE_SECTION_HEADER>(sections + i * sizeof(IMAGE_SECTION_HEADER));
            const DWORD start = section->VirtualAddress;
            // An RVA belongs to the first section whose span, the larger of its virtual and raw
            // sizes, contains it. Example: VirtualAddress 0x1000, PointerToRawData 0x400 and rva
            // 0x1234 give file offset 0x634.
            if (rva >= start && rva - start < std::max(section->Misc.VirtualSize, section->SizeOfRawData))
                return section->PointerToRawData + (rva - start);
        }
        throw std::runtime_error("PE address outside every section");
    }

    std::vector<char> bytes_;
    const IMAGE_NT_HEADERS64* nt_ = nullptr;
};

} // namespace

std::vector<std::string> DllExportNames(const std::wstring& path)
{
    const PeFile pe(path);
    std::vector<std::string> names;
    const IMAGE_DATA_DIRECTORY& directory = pe.Directory(IMAGE_DIRECTORY_ENTRY_EXPORT);
    // A file with no export directory yields an empty list, not an error.
    if (directory.Size == 0)
        return names;
    const auto& exports = pe.AtRva<IMAGE_EXPORT_DIRECTORY>(directory.VirtualAddress);
    // AddressOfNames is the RVA of an array of DWORD name RVAs; exports known only by ordinal have
    // no entry there and are not listed.
    for (DWORD i = 0; i < exports.NumberOfNames; ++i)
        names.push_back(pe.TextAtRva(pe.AtRva<DWORD>(exports.AddressOfNames + i * sizeof(DWORD))));
    std::sort(names.begin(), names.end());
    return names;
}

std::vector<std::string> DllImportNames(const std::wstring& path)
{
    const PeFile pe(path);
    std::vector<std::string> names;
    const IMAGE_DATA_DIRECTORY& directory = pe.Directory(IMAGE_DIRECTORY_ENTRY_IMPORT);
    if (directory.Size == 0)
        return names;
    // The descriptor array has no count; it ends at the first entry whose Name is 0.
    for (DWORD rva = directory.VirtualAddress;; rva += sizeof(IMAGE_IMPORT_DESCRIPTOR)) {
        const auto& descriptor = pe.AtRva<IMAGE_IMPORT_DESCRIPTOR>(rva);
        if (descriptor.Name == 0)
            break;
        std::string name = pe.TextAtRva(descriptor.Name);
        // tolower gets each byte as unsigned char, so names with high-bit bytes pass no negative
        // values.
        std::transform(name.begin(), name.end(), name.begin(),
                       [](unsigned char c) { return static_cast<char>(std::tolower(c)); });
        names.push_back(name);
    }
    return names;
}
