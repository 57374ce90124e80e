// Shows ZRelay in the stand-in engine: the bound depth buffer of a frame with one triangle is copied into
// the game's float texture by one render event, drawn here as text and compared texel by texel.
#include "depth_copy_frame.h"
#include "plugin_host.h"

#include <cstdio>
#include <cstring>
#include <exception>
#include <vector>

namespace {

// At 128x64 the text drawing, every 2nd column of every 4th row, gives 16 lines of 64 characters.
constexpr UINT kWidth = 128;
constexpr UINT kHeight = 64;

} // namespace

int main()
{
    try {
        PluginHost host;
        HostedPlugin& plugin = host.Load(L"ZRelay.dll");
        DepthCopyFrame frame(*host.Device(), kWidth, kHeight);
        const auto gameTexture = frame.NewDestination();
        plugin.Export<void(ID3D11Texture2D*)>("SetDepthCopyTextureFromUnity")(gameTexture.Get());

        std::vector<float> depth, copy;
        host.RunOnRenderThread([&](ID3D11DeviceContext& context) { frame.DrawScene(context); });
        // The event is issued between the two render-thread steps, so the readback below sees the
        // copy it made.
        plugin.IssueRenderEvent(0);
        host.RunOnRenderThread([&](ID3D11DeviceContext& context) {
            depth = frame.ReadDepth(context);
            copy = frame.ReadDestination(context, *gameTexture.Get());
        });

        std::printf("the game's %ux%u R32_FLOAT texture after one render event ('#' depth 0.5, '.' depth 1.0):\n",
                    kWidth, kHeight);
        // The steps of 4 rows and 2 columns give 64/4 = 16 lines of 128/2 = 64 characters.
        for (UINT y = 0; y < kHeight; y += 4) {
            for (UINT x = 0; x < kWidth; x += 2)
                std::putchar(copy[y * kWidth + x] < 1.0f ? '#' : '.');
            std::putchar('\n');
        }
        // Texels are compared by their bits, not by float ==, so only an exact copy counts.
        std::size_t equal = 0;
        for (std::size_t i = 0; i < depth.size(); ++i)
            equal += std::memcmp(&depth[i], &copy[i], sizeof(float)) == 0;
        std::printf("%zu of %zu texels equal the depth buffer bit for bit\n", equal, depth.size());
        std::printf("TypedUAVLoadAdditionalFormats: %s (Wine does not answer the feature query)\n",
                    plugin.Export<bool()>("TypedUAVLoadAdditionalFormats")() ? "true" : "false");
        // Shutdown is sent while the device still lives, so the plugin releases what it made
        // before the host goes away.
        host.SendDeviceEvent(kUnityGfxDeviceEventShutdown);
        // The process exits with 0 only when every texel matched.
        return equal == depth.size() ? 0 : 1;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "z_relay_demo: %s\n", error.what());
        return 1;
    }
}
