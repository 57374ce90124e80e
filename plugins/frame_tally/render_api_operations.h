// FrameTally's RenderAPI operations after slot 1: render events and the two result queues.
#pragma once

struct PipelineData;

#define RENDER_API_OPERATIONS                                \
    virtual void HandleRenderEvent(int eventId) = 0;         \
    virtual bool TryPopPipelineData(PipelineData* data) = 0; \
    virtual double PopGpuFrameTime() = 0;
