// Cost of FrameTally's render events on the real device against an empty callback, and of its getters
// while the render thread is busy with events.
#include "frame_tally_client.h"

#include <atomic>
#include <chrono>
#include <cstdio>
#include <exception>

namespace {

void UNITY_INTERFACE_API EmptyRenderEvent(int) {}

using Clock = std::chrono::steady_clock;

double NanosecondsPerCall(Clock::duration elapsed, long calls)
{
    return std::chrono::duration<double, std::nano>(elapsed).count() / calls;
}

// Times `calls` render events on the render thread, ids cycling through `ids`, in one task.
double RenderEventCost(PluginHost& host, UnityRenderingEvent event, std::initializer_list<int> ids, long calls)
{
    double result = 0;
    host.RunOnRenderThread([&](ID3D11DeviceContext&) {
        UnityRenderingEvent volatile target = event;
        const Clock::time_point start = Clock::now();
        for (long i = 0; i < calls; ++i)
            target(ids.begin()[i % ids.size()]);
        result = NanosecondsPerCall(Clock::now() - start, calls);
    });
    host.PresentFrame();
    return result;
}

template <class Getter>
double GetterCost(Getter getter, long calls)
{
    const Clock::time_point start = Clock::now();
    for (long i = 0; i < calls; ++i)
        getter();
    return NanosecondsPerCall(Clock::now() - start, calls);
}

} // namespace

int main()
{
    try {
        PluginHost host;
        HostedPlugin& plugin = host.Load(L"FrameTally.dll");
        FrameTallyClient client(plugin);
        const long calls = 20000;

        RenderEventCost(host, plugin.RenderEventFunc(), {0, 1, 2, 3}, 2000); // warm-up
        const double empty = RenderEventCost(host, EmptyRenderEvent, {0}, calls);
        std::printf("empty render-event callback: %.1f ns per event\n", empty);
        const struct {
            const char* name;
            std::initializer_list<int> ids;
        } cases[] = {{"statistics bracket 0/1", {0, 1}}, {"timing bracket 2/3", {2, 3}}, {"unknown id 9", {9}}};
        for (const auto& c : cases) {
            const double cost = RenderEventCost(host, plugin.RenderEventFunc(), c.ids, calls);
            std::printf("%-24s %.1f ns per event, %.0fx the empty callback\n", c.name, cost, cost / empty);
        }

        const double idlePipeline = GetterCost(client.GetLastPipelineData, calls);
        const double idleTime = GetterCost(client.GetLastGpuFrameTime, calls);
        std::atomic<bool> stop{false};
        UnityRenderingEvent event = plugin.RenderEventFunc();
        std::future<void> busy = host.PostToRenderThread([&] {
            const int order[] = {0, 2, 3, 1};
            for (int i = 0; !stop; ++i)
                event(order[i % 4]);
        });
        const double busyPipeline = GetterCost(client.GetLastPipelineData, calls);
        const double busyTime = GetterCost(client.GetLastGpuFrameTime, calls);
        stop = true;
        busy.get();
        std::printf("GetLastPipelineData: %.1f ns idle, %.1f ns while the render thread sends events (%.1fx)\n",
                    idlePipeline, busyPipeline, busyPipeline / idlePipeline);
        std::printf("GetLastGpuFrameTime: %.1f ns idle, %.1f ns while the render thread sends events (%.1fx)\n",
                    idleTime, busyTime, busyTime / idleTime);
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "frame_tally_benchmark: %s\n", error.what());
        return 1;
    }
}
