// The data exports that graphics drivers and the Direct3D 12 runtime read from kelm.exe's export table.
#include "log_files.h"
#include "program_copy.h"

#include <gtest/gtest.h>
#include <windows.h>

#include <cstring>
#include <map>
#include <optional>

namespace {

// kelm.exe's file as the loader would map it: export names to the file offsets of their data.
class ExportTable {
public:
    // The whole file is read into m_image, and every read goes through At's bounds check. When a
    // header check fails, the constructor returns with no exports recorded, and each Read finds
    // nothing.
    explicit ExportTable(const std::wstring& path) : m_image(ReadFileBytes(path))
    {
        const auto* dos = At<IMAGE_DOS_HEADER>(0);
        if (dos == nullptr || dos->e_magic != IMAGE_DOS_SIGNATURE)
            return;
        // e_lfanew gives the NT headers' file offset. Only PE32+ (64-bit) images get past the
        // magic check.
        m_nt = At<IMAGE_NT_HEADERS64>(static_cast<size_t>(dos->e_lfanew));
        if (m_nt == nullptr || m_nt->Signature != IMAGE_NT_SIGNATURE ||
            m_nt->OptionalHeader.Magic != IMAGE_NT_OPTIONAL_HDR64_MAGIC)
            return;
        const IMAGE_DATA_DIRECTORY& directory = m_nt->OptionalHeader.DataDirectory[IMAGE_DIRECTORY_ENTRY_EXPORT];
        const auto* exports = AtRva<IMAGE_EXPORT_DIRECTORY>(directory.VirtualAddress);
        if (exports == nullptr)
            return;
        // Names, name ordinals and functions are parallel arrays of 4, 2 and 4 bytes. The ordinal
        // indexes the function array: name 3 with ordinal 5 reads its RVA at AddressOfFunctions +
        // 20.
        for (DWORD i = 0; i < exports->NumberOfNames; ++i) {
            const auto* nameRva = AtRva<DWORD>(exports->AddressOfNames + 4 * i);
            const auto* ordinal = AtRva<WORD>(exports->AddressOfNameOrdinals + 2 * i);
            const auto* functionRva = ordinal ? AtRva<DWORD>(exports->AddressOfFunctions + 4 * *ordinal) : nullptr;
            const std::optional<size_t> name = nameRva ? Offset(*nameRva) : std::nullopt;
            // An entry is kept only when both its name and its function RVA resolve to bytes in
            // the file; the name is read as a NUL-terminated string from the image.
            if (name && functionRva)
                m_rvas[m_image.c_str() + *name] = *functionRva;
        }
    }

    template <typename Value>
    std::optional<Value> Read(const std::string& exportName) const
    {
        const auto found = m_rvas.find(exportName);
        // Gives nullopt both for an unknown name and for data that does not fit inside a section's
        // raw bytes.
        const Value* value = found == m_rvas.end() ? nullptr : AtRva<Value>(found->second);
        return value ? std::optional<Value>(*value) : std::nullopt;
    }

    // The narrow text that an exported pointer points to; the file holds it for the preferred image base.
    std::optional<std::string> ReadPointedText(const std::string& exportName) const
    {
        const std::optional<ULONGLONG> pointer = Read<ULONGLONG>(exportName);
        // The pointer is stored for the preferred base. With ImageBase 0x140000000, a pointer of
        // 0x140005000 becomes RVA 0x5000; a pointer below the base is rejected.
        if (!pointer || *pointer < m_nt->OptionalHeader.ImageBase)
            return std::nullopt;
        const std::optional<size_t> text = Offset(static_cast<DWORD>(*pointer - m_nt->OptionalHeader.ImageBase));
        return text ? std::optional<std::string>(m_image.c_str() + *text) : std::nullopt;
    }

private:
    template <typename Value>
    const Value* At(size_t offset) const
    {
        // Rejects any object whose last byte would lie past the end of the file.
        return offset + sizeof(Value) <= m_image.size() ? reinterpret_cast<const Value*>(m_image.data() + offset) : nullptr;
    }
    template <typename Value>
    const Value* AtRva(DWORD rva) const
    {
        const std::optional<size_t> offset = Offset(rva);
        return offset ? At<Value>(*offset) : nullptr;
    }
    std::optional<size_t> Offset(DWORD rva) const
    {
        // Finds the section whose raw data covers the RVA. For a section at RVA 0x1000 with raw
        // data at file offset 0x400, RVA 0x1010 maps to 0x410. RVAs in the part of a section
        // beyond its raw data give nullopt.
        const IMAGE_SECTION_HEADER* section = IMAGE_FIRST_SECTION(m_nt);
        for (WORD i = 0; i < m_nt->FileHeader.NumberOfSections; ++i, ++section)
            if (rva >= section->VirtualAddress && rva - section->VirtualAddress < section->SizeOfRawData)
                return rva - section->VirtualAddress + section->PointerToRawData;
        return std::nullopt;
    }

    std::string m_image;
    const IMAGE_NT_HEADERS64* m_nt = nullptr;
    // Export name to the function RVA its ordinal selects.
    std::map<std::string, DWORD> m_rvas;
};

} // namespace

TEST(KelmDataExports, HoldTheirValuesInTheExecutablesExportTable)
{
    const ExportTable kelm(TestProgramFolder() + L"\\kelm.exe");
    EXPECT_EQ(kelm.Read<DWORD>("NvOptimusEnablement"), 1u);
    EXPECT_EQ(kelm.Read<DWORD>("AmdPowerXpressRequestHighPerformance"), 1u);
    EXPECT_EQ(kelm.Read<UINT>("D3D12SDKVersion"), 611u);
    EXPECT_EQ(kelm.ReadPointedText("D3D12SDKPath"), std::string(".\\D3D12\\"));
    // The game's exports sit beside them.
    EXPECT_TRUE(kelm.Read<BYTE>("kelm_win_ipc_WaitForNextMessageUtf16").has_value());
    // These checks show only that the name resolves to a byte in the file, not what the export
    // holds.
    EXPECT_TRUE(kelm.Read<BYTE>("kelm_vpk_CheckAndDownloadUpdate").has_value());
}
