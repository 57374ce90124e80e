// The build-time shader compiler: its containers carry the right magic, checksum and version, and a device takes them.
#include "dxbc_container.h"
#include "hardware_device.h"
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

// Pairs an embedded shader blob with the version token it must carry; CreateShader also uses that
// token to choose which device call builds it.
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

HRESULT CreateShader(ID3D11Device* device, const CompiledShader& shader)
{
    // Any token other than the vertex one takes the pixel path; the created shader is released
    // when the ComPtr leaves scope, so only the HRESULT is checked.
    if (shader.versionToken == kDxbcVertexShader50) {
        ComPtr<ID3D11VertexShader> vs;
        return device->CreateVertexShader(shader.bytes, shader.size, nullptr, vs.GetAddressOf());
    }
    ComPtr<ID3D11PixelShader> ps;
    return device->CreatePixelShader(shader.bytes, shader.size, nullptr, ps.GetAddressOf());
}

} // namespace

// Wine's runtime does not verify the checksum, so it is recomputed here the way Windows does.
TEST(ShaderCompiler, ContainersCarryMagicChecksumAndShaderModel50Version)
{
    for (const auto& shader : kShaders)
        EXPECT_EQ(DxbcContainerProblem(shader.bytes, shader.size, shader.versionToken), "") << shader.name;
}

TEST(ShaderCompiler, DamagedContainersAreNamed)
{
    // Each damaged case gets its own copy, so one flip never leaks into another case.
    const std::vector<unsigned char> good(kTestVertexShader, kTestVertexShader + kTestVertexShader_size);
    const auto flipped = [&](std::size_t offset) {
        std::vector<unsigned char> bytes = good;
        // XOR with 0x01 flips the lowest bit, so the byte always differs from the original
        // whatever its value.
        bytes[offset] ^= 0x01;
        return bytes;
    };
    const struct {
        const char* name;
        std::vector<unsigned char> bytes;
        std::uint32_t versionToken;
        const char* problem;
    } cases[] = {
        {"wrong magic", flipped(0), kDxbcVertexShader50, "no DXBC header"},
        {"shorter than a header", {good.begin(), good.begin() + 31}, kDxbcVertexShader50, "no DXBC header"},
        {"cut short", {good.begin(), good.begin() + 64}, kDxbcVertexShader50, "declared size"},
        {"first byte after the checksum", flipped(20), kDxbcVertexShader50, "checksum mismatch"},
        {"middle byte", flipped(good.size() / 2), kDxbcVertexShader50, "checksum mismatch"},
        {"last byte", flipped(good.size() - 1), kDxbcVertexShader50, "checksum mismatch"},
        {"other program type", good, kDxbcPixelShader50, "version token"},
    };
    for (const auto& c : cases) {
        const std::string problem = DxbcContainerProblem(c.bytes.data(), c.bytes.size(), c.versionToken);
        // rfind with position 0 only matches at the start, so this checks that the message begins
        // with the expected text and lets any detail after it vary; an empty result returns npos
        // and fails.
        EXPECT_EQ(problem.rfind(c.problem, 0), 0u) << c.name << ": " << problem;
    }
}

TEST(ShaderCompiler, DeviceCreatesShadersFromTheContainers)
{
    const HardwareDevice device;
    for (const auto& shader : kShaders) {
        // Tags any failure in this loop with the shader's name.
        SCOPED_TRACE(shader.name);
        EXPECT_EQ(CreateShader(device.Get(), shader), S_OK);
    }
}

TEST(ShaderCompiler, InvalidSourceFailsWithoutOutput)
{
    const std::string folder = testing::TempDir();
    std::ofstream(folder + "broken.hlsl") << "float4 PsMain() : SV_TARGET { return undefined_name; }\n";
    // Deletes output left by an earlier run, so the final check cannot pass on a stale file.
    std::remove((folder + "kBroken.cpp").c_str());
    const std::string command =
        "kelm_shader_compiler.exe \"" + folder + "broken.hlsl\" PsMain ps_5_0 kBroken \"" + folder + "\" 2>NUL";
    // A nonzero status from the command counts as the compiler rejecting the source.
    EXPECT_NE(std::system(command.c_str()), 0);
    // The stream converts to false when the file cannot be opened, meaning no output was written.
    EXPECT_FALSE(std::ifstream(folder + "kBroken.cpp"));
}
