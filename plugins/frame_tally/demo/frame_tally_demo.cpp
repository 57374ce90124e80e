// Shows FrameTally in the stand-in engine: frames that draw 1, 2, 3 ... triangles, and what the game reads.
#include "frame_tally_client.h"
#include "host_scene.h"

#include <cstdio>
#include <exception>

// Each frame brackets its draws with events 0 and 2 (begin statistics, begin timing) and then 3
// and 1 (end timing, end statistics), so the timing bracket sits inside the statistics bracket.
int main()
{
    try {
        PluginHost host;
        HostedPlugin& plugin = host.Load(L"FrameTally.dll");
        FrameTallyClient client(plugin);
        HostScene scene(*host.Device(), 256, 256);
        for (int frame = 1; frame <= 8; ++frame) {
            for (int id : {0, 2}) plugin.IssueRenderEvent(id);
            host.RunOnRenderThread([&](ID3D11DeviceContext& context) {
                // Frame f draws the scene f times, so the counts grow by one draw's worth each
                // frame and each frame can be told apart from its neighbours.
                for (int i = 0; i < frame; ++i)
                    scene.Draw(context);
            });
            for (int id : {3, 1}) plugin.IssueRenderEvent(id);
            host.PresentFrame();
            // A frame's result is read only at the next frame's begin event, so frame 1 finds
            // nothing and frame f reports frame f - 1: for example, frame 3 sees the counts of 2
            // draws.
            const PipelineData data = client.GetLastPipelineData();
            const double seconds = client.GetLastGpuFrameTime();
            // The getters read separate queues, so GetLastGpuFrameTime gives -1.0 only when its
            // own queue is empty.
            if (!data.valid) {
                std::printf("frame %d drew %d: no measurement yet (GetLastGpuFrameTime %.1f)\n", frame, frame, seconds);
                continue;
            }
            std::printf("frame %d drew %d: previous frame had %llu vertices, %llu primitives, %llu vertex and %llu pixel "
                        "shader invocations, GPU time %.6f s\n",
                        frame, frame, static_cast<unsigned long long>(data.IAVertices),
                        static_cast<unsigned long long>(data.IAPrimitives),
                        static_cast<unsigned long long>(data.VSInvocations),
                        static_cast<unsigned long long>(data.PSInvocations), seconds);
        }
        // The device tests expect valid 0 and -1.0 from both getters once Shutdown has run.
        host.SendDeviceEvent(kUnityGfxDeviceEventShutdown);
        std::printf("after Shutdown: valid %d, GPU time %.1f\n", client.GetLastPipelineData().valid,
                    client.GetLastGpuFrameTime());
        return 0;
    } catch (const std::exception& error) {
        std::fprintf(stderr, "frame_tally_demo: %s\n", error.what());
        return 1;
    }
}
