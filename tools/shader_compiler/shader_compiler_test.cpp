// The build-time shader compiler: its containers carry the right magic, checksum and version, and a device takes them.
#include "dxbc_container.h"
#include "kTestPixelShader.h"
#include "kTestVertexShader.h"

#include <d3d11.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <cstdio>
#include <fstream>
#include <string>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

struct CompiledShader {
    const char* name;
    const unsigned char* bytes;
    std::size_t size;
    std::uint32_t versionToken;
};

const CompiledShader kShaders[] = {
    {"vertex", kTestVertexShader, kTestVertexShader_size, kDxbcVertexShader50},
    {"pixel", kTestPixelShader, kTestPixelShader_size, kDxbcPixelShader50},
};

ComPtr<ID3D11Device> CreateDevice()
{
    ComPtr<ID3D11Device> device;
    const D3D_FEATURE_LEVEL level = D3D_FEATURE_LEVEL_11_0;
    D3D11CreateDevice(nullptr, D3D_DRIVER_TYPE_HARDWARE, nullptr, 0, &level, 1, D3D11_SDK_VERSION,
                      device.GetAddressOf(), nullptr, nullptr);
    return device;
}

HRESULT CreateShader(ID3D11Device* device, const CompiledShader& shader, const std::vector<unsigned char>& bytes)
{
    if (shader.versionToken == kDxbcVertexShader50) {
        ComPtr<ID3D11VertexShader> vs;
        return device->CreateVertexShader(bytes.data(), bytes.size(), nullptr, vs.GetAddressOf());
    }
    ComPtr<ID3D11PixelShader> ps;
    return device->CreatePixelShader(bytes.data(), bytes.size(), nullptr, ps.GetAddressOf());
}

} // namespace

// Wine's runtime does not verify the checksum, so it is recomputed here the way Windows does.
TEST(ShaderCompiler, ContainersCarryMagicChecksumAndShaderModel50Version)
{
    for (const auto& shader : kShaders) {
        SCOPED_TRACE(shader.name);
        const auto header = ReadDxbcHeader(shader.bytes, shader.size);
        ASSERT_TRUE(header);
        EXPECT_EQ(header->totalSize, shader.size);
        EXPECT_EQ(header->storedChecksum, ComputeDxbcChecksum(shader.bytes, shader.size));
        EXPECT_EQ(ReadDxbcVersionToken(shader.bytes, shader.size), shader.versionToken);
    }
}

TEST(ShaderCompiler, ChecksumChangesWithAnyProgramByte)
{
    const CompiledShader& shader = kShaders[0];
    std::vector<unsigned char> bytes(shader.bytes, shader.bytes + shader.size);
    for (std::size_t offset : {std::size_t{20}, shader.size / 2, shader.size - 1}) {
        bytes[offset] ^= 0x01;
        EXPECT_NE(ComputeDxbcChecksum(bytes.data(), bytes.size()), ReadDxbcHeader(bytes.data(), bytes.size())->storedChecksum)
            << "offset " << offset;
        bytes[offset] ^= 0x01;
    }
}

TEST(ShaderCompiler, ReaderRejectsForeignAndTruncatedBytes)
{
    const unsigned char notDxbc[40] = {'D', 'X', 'B', 'Z'};
    EXPECT_FALSE(ReadDxbcHeader(notDxbc, sizeof notDxbc));
    EXPECT_FALSE(ReadDxbcHeader(kTestVertexShader, 31));
    EXPECT_FALSE(ReadDxbcVersionToken(kTestVertexShader, 64));
}

TEST(ShaderCompiler, DeviceCreatesShadersFromTheContainers)
{
    const ComPtr<ID3D11Device> device = CreateDevice();
    ASSERT_TRUE(device);
    for (const auto& shader : kShaders) {
        SCOPED_TRACE(shader.name);
        EXPECT_EQ(CreateShader(device.Get(), shader, {shader.bytes, shader.bytes + shader.size}), S_OK);
    }
}

TEST(ShaderCompiler, InvalidSourceFailsWithoutOutput)
{
    const std::string folder = testing::TempDir();
    std::ofstream(folder + "broken.hlsl") << "float4 PsMain() : SV_TARGET { return undefined_name; }\n";
    std::remove((folder + "kBroken.cpp").c_str());
    const std::string command =
        "kelm_shader_compiler.exe \"" + folder + "broken.hlsl\" PsMain ps_5_0 kBroken \"" + folder + "\" 2>NUL";
    EXPECT_NE(std::system(command.c_str()), 0);
    EXPECT_FALSE(std::ifstream(folder + "kBroken.cpp"));
}
