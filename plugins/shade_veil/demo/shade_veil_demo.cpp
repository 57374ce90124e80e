// Shows ShadeVeil in the stand-in engine: a triangle in front of a far background casts occlusion around
// itself into the game's texture, drawn here as text.
#include "host_scene.h"
#include "plugin_host.h"

#include <cstdint>
#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace {

// This is the size of both the game's texture and its staging copy. The printout samples every
// second column and every fourth row, giving 64 characters by 16 lines.
constexpr UINT kWidth = 128;
constexpr UINT kHeight = 64;

// Perspective from 1 to 100 view units, 90 degree field of view, row-major for row vectors.
constexpr float kProjection[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 100.0f / 99.0f, 1, 0, 0, -100.0f / 99.0f, 0};
// Passed as the world-to-view matrix, which puts the camera at the world origin.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};
// Passed as the blend mode. The texture is cleared to white first, so the red channel that results
// is the occlusion factor alone.
constexpr std::int32_t kMultiplyRgb = 1;

// Every texture here is 128 by 64 RGBA8 with one mip level. A failure throws HostError naming the
// call that failed.
Microsoft::WRL::ComPtr<ID3D11Texture2D> MakeTexture(ID3D11Device& device, UINT bindFlags, D3D11_USAGE usage,
                                                    UINT cpuAccess)
{
    D3D11_TEXTURE2D_DESC description{};
    description.Width = kWidth;
    description.Height = kHeight;
    description.MipLevels = 1;
    description.ArraySize = 1;
    description.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    description.SampleDesc.Count = 1;
    description.Usage = usage;
    description.BindFlags = bindFlags;
    description.CPUAccessFlags = cpuAccess;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;
    const HRESULT hr = device.CreateTexture2D(&description, nullptr, texture.GetAddressOf());
    if (FAILED(hr))
        throw HostError("CreateTexture2D", hr);
    return texture;
}

// Red channel of every texel, row by row.
std::vector<std::uint8_t> ReadRed(ID3D11Device& device, ID3D11DeviceContext& context, ID3D11Texture2D* texture)
{
    // A default-usage texture cannot be mapped for reading, so its content goes through a staging
    // copy with CPU read access.
    const auto staging = MakeTexture(device, 0, D3D11_USAGE_STAGING, D3D11_CPU_ACCESS_READ);
    context.CopyResource(staging.Get(), texture);
    D3D11_MAPPED_SUBRESOURCE mapped{};
    const HRESULT hr = context.Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped);
    if (FAILED(hr))
        throw HostError("Map", hr);
    std::vector<std::uint8_t> red(kWidth * kHeight);
    for (UINT y = 0; y < kHeight; ++y) {
        // RowPitch can exceed kWidth * 4, so rows are stepped by the pitch. Byte 0 of each 4-byte
        // R8G8B8A8 texel is red.
        const auto* row = static_cast<const std::uint8_t*>(mapped.pData) + y * mapped.RowPitch;
        for (UINT x = 0; x < kWidth; ++x)
            red[y * kWidth + x] = row[x * 4];
    }
    // Unmapped before the staging texture is released on return.
    context.Unmap(staging.Get(), 0);
    return red;
}

} // namespace

int main()
{
    try {
        PluginHost host;
        HostedPlugin& plugin = host.Load(L"ShadeVeil.dll");
        ID3D11Device& device = *host.Device();
        HostScene scene(device, kWidth, kHeight);
        const auto gameTexture = MakeTexture(device, D3D11_BIND_RENDER_TARGET, D3D11_USAGE_DEFAULT, 0);

        // The game's calls: radius 10 view units, multiply into a white texture, its camera, its texture.
        plugin.Export<void(float, float, float, std::uint8_t, std::int32_t, float, std::int32_t)>(
            "SetAoParameters")(10.0f, 0.1f, 2.0f, 1, 1, 16.0f, kMultiplyRgb);
        // Height comes before width, so 64 then 128. With kProjection, view depth z maps to
        // (z*100/99 - 100/99)/z: depth 1 gives 0 and depth 100 gives 1. The last byte is ignored
        // by the plugin.
        plugin.Export<void(float, const float*, const float*, float, float, float, float, float, float,
                           std::uint8_t)>("SetInputData")(1.0f, kProjection, kIdentity, kHeight, kWidth, 0.0f,
                                                          0.0f, 0.0f, 1.0f, 0);
        plugin.Export<void(ID3D11Texture2D*)>("SetOutputData")(gameTexture.Get());

        std::vector<std::uint8_t> red;
        // Clearing to white before drawing means any red below 255 afterwards came from the
        // occlusion pass.
        host.RunOnRenderThread([&](ID3D11DeviceContext& context) {
            Microsoft::WRL::ComPtr<ID3D11RenderTargetView> view;
            device.CreateRenderTargetView(gameTexture.Get(), nullptr, view.GetAddressOf());
            const float white[4] = {1, 1, 1, 1};
            context.ClearRenderTargetView(view.Get(), white);
            scene.Draw(context); // background at depth 1.0, one triangle at depth 0.5, depth buffer bound
        });
        // One render event is one occlusion pass, reading the depth buffer the scene left bound.
        plugin.IssueRenderEvent(0);
        host.RunOnRenderThread(
            [&](ID3D11DeviceContext& context) { red = ReadRed(device, context, gameTexture.Get()); });

        std::printf("the game's %ux%u texture after one render event ('#' dark, '+' shaded, '.' unoccluded):\n",
                    kWidth, kHeight);
        int occluded = 0;
        for (UINT y = 0; y < kHeight; y += 4) {
            for (UINT x = 0; x < kWidth; x += 2) {
                const std::uint8_t value = red[y * kWidth + x];
                // Red below 128 prints '#', 128 to 239 prints '+', and 240 or more prints '.'; a
                // red of 200, for example, prints '+'.
                std::putchar(value < 128 ? '#' : value < 240 ? '+' : '.');
            }
            std::putchar('\n');
        }
        // The count covers all 8192 texels, not just the printed sample.
        for (std::uint8_t value : red)
            occluded += value < 240;
        std::printf("%d of %u texels receive occlusion, along the triangle's outline\n", occluded,
                    kWidth * kHeight);
        // Sent while the host still exists, so the plugin drops its output view, depth view and
        // HBAO+ context.
        host.SendDeviceEvent(kUnityGfxDeviceEventShutdown);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "shade_veil_demo: %s\n", error.what());
        return 1;
    }
}
