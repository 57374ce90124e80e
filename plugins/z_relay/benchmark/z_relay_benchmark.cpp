// Times ZRelay's copy event for a 1920x1080 depth buffer against CopyResource of that depth texture
// into another of its own format, the fastest copy the device offers. Run under Wine from bin/.
#include "depth_copy_frame.h"
#include "plugin_host.h"

#include <d3d11.h>
#include <windows.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstdio>
#include <exception>
#include <functional>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

constexpr UINT kWidth = 1920;
constexpr UINT kHeight = 1080;
constexpr int kWarmUp = 20;
constexpr int kRepeats = 200;
// Both copies are timed in alternating rounds and the medians are reported: a busy machine adds noise.
constexpr int kRounds = 7;

double Seconds()
{
    LARGE_INTEGER count, frequency;
    QueryPerformanceCounter(&count);
    QueryPerformanceFrequency(&frequency);
    return static_cast<double>(count.QuadPart) / static_cast<double>(frequency.QuadPart);
}

// Waits until the device has finished everything submitted so far.
void Finish(ID3D11Device& device, ID3D11DeviceContext& context)
{
    ComPtr<ID3D11Query> query;
    const D3D11_QUERY_DESC description{D3D11_QUERY_EVENT, 0};
    device.CreateQuery(&description, query.GetAddressOf());
    context.End(query.Get());
    BOOL done = FALSE;
    while (context.GetData(query.Get(), &done, sizeof done, 0) != S_OK || !done)
        Sleep(0);
}

// Milliseconds per repetition of one step, on the render thread, until the device has finished.
double MillisecondsPerStep(PluginHost& host, const std::function<void(ID3D11DeviceContext&)>& step)
{
    double elapsed = 0;
    host.RunOnRenderThread([&](ID3D11DeviceContext& context) {
        for (int i = 0; i < kWarmUp; ++i)
            step(context);
        Finish(*host.Device(), context);
        const double start = Seconds();
        for (int i = 0; i < kRepeats; ++i)
            step(context);
        Finish(*host.Device(), context);
        elapsed = Seconds() - start;
    });
    return elapsed * 1000.0 / kRepeats;
}

ComPtr<ID3D11Texture2D> NewTextureLike(ID3D11Device& device, ID3D11Texture2D& texture)
{
    D3D11_TEXTURE2D_DESC description;
    texture.GetDesc(&description);
    ComPtr<ID3D11Texture2D> copy;
    if (FAILED(device.CreateTexture2D(&description, nullptr, copy.GetAddressOf())))
        throw std::runtime_error("cannot create the CopyResource target");
    return copy;
}

double Median(std::vector<double> values)
{
    std::sort(values.begin(), values.end());
    return values[values.size() / 2];
}

} // namespace

int main()
{
    try {
        PluginHost host;
        HostedPlugin& plugin = host.Load(L"ZRelay.dll");
        DepthCopyFrame frame(*host.Device(), kWidth, kHeight);
        const ComPtr<ID3D11Texture2D> destination = frame.NewDestination();
        const ComPtr<ID3D11Texture2D> depthCopy = NewTextureLike(*host.Device(), *frame.DepthTexture());
        plugin.Export<void(ID3D11Texture2D*)>("SetDepthCopyTextureFromUnity")(destination.Get());
        host.RunOnRenderThread([&](ID3D11DeviceContext& context) { frame.Draw(context); });

        // The engine binds its depth buffer before each plugin event; the copy leaves it unbound.
        const UnityRenderingEvent renderEvent = plugin.RenderEventFunc();
        std::vector<double> copyEvent, copyResource;
        for (int round = 0; round < kRounds; ++round) {
            copyEvent.push_back(MillisecondsPerStep(host, [&](ID3D11DeviceContext& context) {
                frame.BindDepth(context);
                renderEvent(0);
            }));
            copyResource.push_back(MillisecondsPerStep(host, [&](ID3D11DeviceContext& context) {
                context.CopyResource(depthCopy.Get(), frame.DepthTexture());
            }));
        }

        const double event = Median(copyEvent), resource = Median(copyResource);
        std::printf("ZRelay copy event, %ux%u depth:      %8.3f ms (median of %d rounds)\n", kWidth, kHeight, event,
                    kRounds);
        std::printf("CopyResource of the same depth texture: %8.3f ms\n", resource);
        std::printf("ratio (copy event / CopyResource):      %8.2f\n", event / resource);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "benchmark failed: %s\n", error.what());
        return 1;
    }
}
