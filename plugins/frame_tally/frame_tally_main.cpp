// FrameTally's exports: the last pipeline statistics and GPU frame time, one measurement a call.
#include "plugin_skeleton.h"
#include "render_api_d3d11.h"

// The renderer is allocated with new, and nothing in this file frees it.
RenderAPI* CreateRenderApi()
{
    return new RenderAPI_D3D11();
}

// Ids other than 0 to 3 reach HandleRenderEvent and are ignored there.
void ForwardRenderEvent(RenderAPI& renderApi, int eventId)
{
    renderApi.HandleRenderEvent(eventId);
}

extern "C" UNITY_INTERFACE_EXPORT PipelineData UNITY_INTERFACE_API GetLastPipelineData()
{
    // The record is zero-initialized, so an empty queue or a missing renderer returns all-zero
    // counts with valid 0. TryPop leaves *item untouched on empty, which keeps those zeros.
    PipelineData data{};
    try {
        const RenderApiUse renderApi;
        if (renderApi)
            data.valid = renderApi->TryPopPipelineData(&data) ? 1 : 0;
    } catch (...) {
        data.valid = 0;
    }
    return data;
}

extern "C" UNITY_INTERFACE_EXPORT double UNITY_INTERFACE_API GetLastGpuFrameTime()
{
    try {
        const RenderApiUse renderApi;
        // -1.0 means nothing to report: a measured time is never negative, because it is an
        // unsigned tick difference over an unsigned frequency, or else 0.
        return renderApi ? renderApi->PopGpuFrameTime() : -1.0;
    } catch (...) {
        return -1.0;
    }
}
