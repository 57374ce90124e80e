// Build-time tool: compiles one HLSL entry point with D3DCompile and writes it out as a C++ byte array.
#include <d3dcompiler.h>
#include <wrl/client.h>

#include <cstdio>
#include <fstream>
#include <iterator>
#include <sstream>
#include <string>

using Microsoft::WRL::ComPtr;

namespace {

bool ReadText(const std::string& path, std::string& text)
{
    std::ifstream in(path, std::ios::binary);
    if (!in)
        return false;
    text.assign(std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>());
    return !in.bad();
}

bool WriteText(const std::string& path, const std::string& text)
{
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << text;
    out.close();
    return !out.fail();
}

std::string HeaderText(const std::string& symbol)
{
    std::ostringstream text;
    text << "// Compiled shader bytecode, generated at build time: do not edit.\n"
         << "#pragma once\n#include <cstddef>\n\n"
         << "extern const unsigned char " << symbol << "[];\n"
         << "extern const std::size_t " << symbol << "_size;\n";
    return text.str();
}

std::string SourceText(const std::string& symbol, const unsigned char* bytes, std::size_t size)
{
    std::ostringstream text;
    text << "// Compiled shader bytecode, generated at build time: do not edit.\n"
         << "#include \"" << symbol << ".h\"\n\n"
         << "extern const unsigned char " << symbol << "[] = {";
    char hex[8];
    for (std::size_t i = 0; i < size; ++i) {
        std::snprintf(hex, sizeof hex, "0x%02x,", bytes[i]);
        text << (i % 16 == 0 ? "\n    " : " ") << hex;
    }
    text << "\n};\n"
         << "extern const std::size_t " << symbol << "_size = " << size << ";\n";
    return text.str();
}

} // namespace

int main(int argc, char** argv)
{
    if (argc != 6) {
        std::fprintf(stderr, "usage: %s <file.hlsl> <entry> <profile> <symbol> <output-folder>\n", argv[0]);
        return 2;
    }
    const std::string sourcePath = argv[1], entry = argv[2], profile = argv[3], symbol = argv[4];
    const std::string outputFolder = argv[5];

    std::string hlsl;
    if (!ReadText(sourcePath, hlsl)) {
        std::fprintf(stderr, "%s: cannot read the shader source\n", sourcePath.c_str());
        return 1;
    }

    ComPtr<ID3DBlob> code, errors;
    const HRESULT hr = D3DCompile(hlsl.data(), hlsl.size(), sourcePath.c_str(), nullptr, nullptr,
                                  entry.c_str(), profile.c_str(), D3DCOMPILE_ENABLE_STRICTNESS, 0,
                                  code.GetAddressOf(), errors.GetAddressOf());
    if (errors && errors->GetBufferSize() > 0)
        std::fprintf(stderr, "%.*s\n", static_cast<int>(errors->GetBufferSize()),
                     static_cast<const char*>(errors->GetBufferPointer()));
    if (FAILED(hr) || !code) {
        std::fprintf(stderr, "%s: compiling %s as %s failed (0x%08lx)\n", sourcePath.c_str(), entry.c_str(),
                     profile.c_str(), static_cast<unsigned long>(hr));
        return 1;
    }

    const auto* bytes = static_cast<const unsigned char*>(code->GetBufferPointer());
    if (!WriteText(outputFolder + "/" + symbol + ".h", HeaderText(symbol)) ||
        !WriteText(outputFolder + "/" + symbol + ".cpp", SourceText(symbol, bytes, code->GetBufferSize()))) {
        std::fprintf(stderr, "%s: cannot write the generated files\n", outputFolder.c_str());
        return 1;
    }
    return 0;
}
