// FrameTally on a real Direct3D 11 device, loaded and driven by the plugin host like the engine would.
#include "device_change_scenarios.h"
#include "device_cycle_stress.h"
#include "frame_tally_client.h"
#include "hardware_device.h"
#include "host_scene.h"
#include "pe_tables.h"
#include "seam_device.h"

#include <gtest/gtest.h>

#include <algorithm>

namespace {

class FrameTallyOnDevice : public ::testing::Test {
protected:
    // Frame f draws the triangle f times inside both brackets, in the order 0, 2, 3, 1.
    void RunFrame(int f)
    {
        plugin.IssueRenderEvent(0);
        plugin.IssueRenderEvent(2);
        host.RunOnRenderThread([&](ID3D11DeviceContext& context) {
            for (int i = 0; i < f; ++i)
                scene.Draw(context);
        });
        plugin.IssueRenderEvent(3);
        plugin.IssueRenderEvent(1);
        host.PresentFrame();
    }

    // Runs frames 1, 2, ... until both getters have delivered `wanted` results, reading once a frame
    // from this thread, the game's.
    void MeasureFrames(std::size_t wanted)
    {
        for (int f = 1; f <= 50 && (statistics.size() < wanted || times.size() < wanted); ++f) {
            RunFrame(f);
            const PipelineData data = client.GetLastPipelineData();
            if (data.valid)
                statistics.push_back(data);
            const double seconds = client.GetLastGpuFrameTime();
            if (seconds != -1.0)
                times.push_back(seconds);
        }
    }

    PluginHost host;
    HostedPlugin& plugin = host.Load(L"FrameTally.dll");
    FrameTallyClient client{plugin};
    HostScene scene{*host.Device(), 64, 64};
    std::vector<PipelineData> statistics;
    std::vector<double> times;
};

} // namespace

TEST_F(FrameTallyOnDevice, LoadInitializesAndMeasuresRealDrawsOldestFirst)
{
    EXPECT_EQ(host.RegisteredCallbackCount(), 1u);
    EXPECT_FALSE(client.GetLastPipelineData().valid);
    EXPECT_EQ(client.GetLastGpuFrameTime(), -1.0);

    MeasureFrames(6);
    ASSERT_GE(statistics.size(), 6u);
    ASSERT_GE(times.size(), 6u);
    // Frame f drew f triangles: with the GPU done by the next frame, every frame arrives, in order.
    for (std::size_t i = 0; i < statistics.size(); ++i) {
        const std::uint64_t frame = i + 1;
        EXPECT_EQ(statistics[i].valid, 1);
        EXPECT_EQ(statistics[i].IAVertices, 3 * frame);
        EXPECT_EQ(statistics[i].IAPrimitives, frame);
        EXPECT_GE(statistics[i].VSInvocations, frame);
        EXPECT_EQ(statistics[i].CInvocations, frame);
        EXPECT_GT(statistics[i].PSInvocations, 0u);
    }
    for (double seconds : times) {
        EXPECT_GE(seconds, 0.0);
        EXPECT_LT(seconds, 1.0);
    }
}

TEST_F(FrameTallyOnDevice, ResetKeepsAndShutdownThenInitializeStartsFresh)
{
    MeasureFrames(1);
    RunFrame(1);
    RunFrame(1);
    host.SendDeviceEvent(kUnityGfxDeviceEventBeforeReset);
    host.SendDeviceEvent(kUnityGfxDeviceEventAfterReset);
    EXPECT_TRUE(client.GetLastPipelineData().valid);

    host.SendDeviceEvent(kUnityGfxDeviceEventShutdown);
    EXPECT_FALSE(client.GetLastPipelineData().valid);
    EXPECT_EQ(client.GetLastGpuFrameTime(), -1.0);
    RunFrame(1);

    host.SendDeviceEvent(kUnityGfxDeviceEventInitialize);
    EXPECT_FALSE(client.GetLastPipelineData().valid);
    EXPECT_EQ(client.GetLastGpuFrameTime(), -1.0);
    statistics.clear();
    times.clear();
    MeasureFrames(2);
    EXPECT_GE(statistics.size(), 2u);
    EXPECT_GE(times.size(), 2u);
}

// A statistics bracket still open when the device goes is ended before its query is released: the next
// device's first frame counts only its own triangle.
TEST_F(FrameTallyOnDevice, BracketOpenAtShutdownLeavesNothingToTheNextDevice)
{
    plugin.IssueRenderEvent(0);
    host.RunOnRenderThread([&](ID3D11DeviceContext& context) { scene.Draw(context); });
    host.SendDeviceEvent(kUnityGfxDeviceEventShutdown);
    host.SendDeviceEvent(kUnityGfxDeviceEventInitialize);
    MeasureFrames(4);
    ASSERT_GE(statistics.size(), 4u);
    for (std::size_t i = 0; i < 4; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(statistics[i].IAPrimitives, i + 1);
        EXPECT_EQ(statistics[i].IAVertices, 3 * (i + 1));
    }
}

TEST_F(FrameTallyOnDevice, UnloadWithoutShutdownKeepsTheObject)
{
    RunFrame(1);
    plugin.Unload();
    EXPECT_EQ(host.RegisteredCallbackCount(), 0u);
    MeasureFrames(1);
    EXPECT_FALSE(statistics.empty());
    EXPECT_FALSE(times.empty());
}

// The game reads on its own thread while the render thread measures and takes the device down and up
// again: no getter may find the object half made or already deleted.
TEST_F(FrameTallyOnDevice, GettersOnTheGamesThreadSurviveDeviceCycles)
{
    RunDeviceCycleStress(host, 300,
                         {[&] {
                              client.GetLastPipelineData();
                              client.GetLastGpuFrameTime();
                          },
                          [&] {
                              for (int id : {0, 2, 3, 1})
                                  plugin.IssueRenderEvent(id);
                          }});
    MeasureFrames(2);
    EXPECT_GE(statistics.size(), 2u);
    EXPECT_GE(times.size(), 2u);
}

// FrameTally on a seam device that can hold a call inside the plugin.
class FrameTallyOnSeamDevice : public ::testing::Test {
protected:
    const HardwareDevice real;
    const Microsoft::WRL::ComPtr<SeamDevice> device = NewSeamDevice(real.Get());
    PluginHost host{Serving(device.Get())};
    HostedPlugin& plugin = host.Load(L"FrameTally.dll");
    FrameTallyClient client{plugin};
};

// The getters make no device call, so the call held inside the object is a render event, made on a thread
// that is not the render thread.
TEST_F(FrameTallyOnSeamDevice, ShutdownWaitsAsleepForAnEventInsideTheObject)
{
    const UnityRenderingEvent event = plugin.RenderEventFunc();
    const ShutdownWatch watch = ShutdownWhileACallIsInside(host, device->ImmediateContextPark(), [event] { event(0); });
    EXPECT_TRUE(watch.shutdownWaited) << "Shutdown went on while an event was inside the object";
    EXPECT_LT(watch.renderThreadBusy, kAsleepAtMost)
        << "the waiting Shutdown used " << watch.renderThreadBusy.count() << " ms of processor time";
    EXPECT_EQ(client.GetLastGpuFrameTime(), -1.0);
}

TEST_F(FrameTallyOnSeamDevice, GettersCalledWhileInitializeRunsWaitForIt)
{
    host.SendDeviceEvent(kUnityGfxDeviceEventShutdown);
    EXPECT_TRUE(CallWaitsForInitialize(host, [this] {
        client.GetLastPipelineData();
        client.GetLastGpuFrameTime();
    })) << "a getter went on while Initialize was under way";
}

TEST(FrameTallyRenderer, OnlyDirect3D11GivesAnObject)
{
    PluginHost host(HostOptions{kUnityGfxRendererNull, {}});
    HostedPlugin& plugin = host.Load(L"FrameTally.dll");
    FrameTallyClient client(plugin);
    HostScene scene(*host.Device(), 16, 16);
    auto frame = [&] {
        for (int id : {0, 2, 3, 1}) {
            plugin.IssueRenderEvent(id);
            host.RunOnRenderThread([&](ID3D11DeviceContext& context) { scene.Draw(context); });
        }
    };
    for (int f = 0; f < 4; ++f)
        frame();
    EXPECT_FALSE(client.GetLastPipelineData().valid);
    EXPECT_EQ(client.GetLastGpuFrameTime(), -1.0);

    // The engine switches to Direct3D 11: the next Initialize creates the object.
    host.SendDeviceEvent(kUnityGfxDeviceEventShutdown);
    host.SetRenderer(kUnityGfxRendererD3D11);
    host.SendDeviceEvent(kUnityGfxDeviceEventInitialize);
    frame();
    host.PresentFrame();
    frame();
    EXPECT_GE(client.GetLastGpuFrameTime(), 0.0);
}

TEST(FrameTallyLibrary, ExportsExactlyItsEntryPointsAndImportsNoDirect3D)
{
    EXPECT_EQ(DllExportNames(L"FrameTally.dll"),
              (std::vector<std::string>{"GetLastGpuFrameTime", "GetLastPipelineData", "GetRenderEventFunc",
                                        "UnityPluginLoad", "UnityPluginUnload"}));
    // The Windows kernel and the C runtime that MinGW links against; never Direct3D or DXGI.
    for (const std::string& name : DllImportNames(L"FrameTally.dll"))
        EXPECT_TRUE(name == "kernel32.dll" || name == "msvcrt.dll") << name;
}
