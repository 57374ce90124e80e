// FrameTally's renderer: rings of five queries measure pipeline statistics and GPU time without waiting.
#pragma once

#include "bounded_queue.h"
#include "pipeline_data.h"
#include "render_api.h"

#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>

class RenderAPI_D3D11 : public RenderAPI {
public:
    // With five slots, a result is tried at the four begins after its own before its slot is
    // reused.
    static constexpr int kRingSize = 5;

    // The ids the game issues; the order 0, 2, 3, 1 nests timing inside statistics. Other ids are
    // ignored.
    enum RenderEventId : int {
        kBeginPipelineStatistics = 0,
        kEndPipelineStatistics = 1,
        kBeginGpuTiming = 2,
        kEndGpuTiming = 3,
    };

    RenderAPI_D3D11() = default;

    void HandleDeviceEvent(int eventType, IUnityInterfaces* interfaces) override;
    void HandleRenderEvent(int eventId) override;
    bool TryPopPipelineData(PipelineData* data) override;
    double PopGpuFrameTime() override;

private:
    using Query = Microsoft::WRL::ComPtr<ID3D11Query>;

    void CreateQueries();
    void EndOpenPipelineBracket();
    void ReleaseQueries();
    void BeginPipelineStatistics(ID3D11DeviceContext* context);
    void EndPipelineStatistics(ID3D11DeviceContext* context);
    void BeginGpuTiming(ID3D11DeviceContext* context);
    void EndGpuTiming(ID3D11DeviceContext* context);
    bool ReadPipelineSlot(ID3D11DeviceContext* context, int slot);
    bool ReadTimingSlot(ID3D11DeviceContext* context, int slot);

    ID3D11Device* device = nullptr;
    Query pipelineQueries[kRingSize];
    // Slot to open at the next begin; it wraps from 4 to 0.
    std::int32_t pipelineWriteIndex = 0;
    // -1 while no statistics bracket is open; otherwise the slot being counted.
    std::int32_t pipelineOpenIndex = -1;
    // -1 before the first begin; otherwise the oldest slot still awaited.
    std::int32_t pipelineReadIndex = -1;
    // Filled on the render thread and drained by the getters on the game's thread; it holds at
    // most 7 records.
    BoundedQueue<PipelineData> pipelineResults;
    Query timestampBeginQueries[kRingSize];
    Query timestampEndQueries[kRingSize];
    Query disjointQueries[kRingSize];
    std::int32_t timingWriteIndex = 0;
    std::int32_t timingOpenIndex = -1;
    std::int32_t timingReadIndex = -1;
    // Seconds per read timing slot; 0 for disjoint or unreadable intervals.
    BoundedQueue<double> frameTimes;
};
