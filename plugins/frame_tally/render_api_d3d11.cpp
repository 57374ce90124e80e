// FrameTally's renderer: query rings, their read and advance steps, and the result queues.
#include "render_api_d3d11.h"

#include "d3d11_steps.h"
#include "unity_plugin_interface.h"

#include <windows.h>

#include <cstring>

namespace {

constexpr int kRingSize = RenderAPI_D3D11::kRingSize;

void CreateQuery(ID3D11Device* device, D3D11_QUERY type, Microsoft::WRL::ComPtr<ID3D11Query>& query,
                 const char* failureLine)
{
    const D3D11_QUERY_DESC description{type, 0};
    // The ComPtr is emptied before the call, so a failed creation that writes nothing leaves the
    // slot null. One debug line is written per failure, and creation goes on with the next query.
    if (FAILED(device->CreateQuery(&description, query.ReleaseAndGetAddressOf())))
        OutputDebugStringA(failureLine);
}

// The begin event of a ring: try the oldest awaited slot once, then open the next slot. When the ring
// comes round to the oldest awaited slot, its result is given up because that slot is begun again.
template <class ReadSlot>
void BeginBracket(std::int32_t& writeIndex, std::int32_t& openIndex, std::int32_t& readIndex, ReadSlot readSlot)
{
    // For example, with five slots: the first begin only sets readIndex to 0 and opens slot 0
    // (write becomes 1). If slot 0 is never ready, the begins of slots 1 to 4 each try it; opening
    // slot 4 wraps write to 0, which equals read, so slot 0 is given up.
    if (readIndex == -1)
        readIndex = 0;
    else if (readSlot(readIndex))
        readIndex = (readIndex + 1) % kRingSize;
    openIndex = writeIndex;
    writeIndex = (writeIndex + 1) % kRingSize;
    // The slot about to be reused is dropped here, so a query is never read after it has been
    // begun again.
    if (writeIndex == readIndex)
        readIndex = (readIndex + 1) % kRingSize;
}

// A slot whose query could not be created is skipped: nothing is begun, ended or read on it.
void Begin(ID3D11DeviceContext* context, ID3D11Query* query)
{
    if (query)
        context->Begin(query);
}

void End(ID3D11DeviceContext* context, ID3D11Query* query)
{
    if (query)
        context->End(query);
}

bool GetData(ID3D11DeviceContext* context, ID3D11Query* query, void* data, UINT size)
{
    // Flags 0 means the call never waits. S_FALSE (not ready yet) and any error both count as
    // unread, and the slot stays awaited.
    return query && context->GetData(query, data, size, 0) == S_OK;
}

} // namespace

void RenderAPI_D3D11::HandleDeviceEvent(int eventType, IUnityInterfaces* interfaces)
{
    // Initialize creates 20 queries, four per slot. Reset events match neither branch and leave
    // the queries and rings as they are.
    if (eventType == kUnityGfxDeviceEventInitialize) {
        device = GetD3D11Device(interfaces);
        CreateQueries();
    } else if (eventType == kUnityGfxDeviceEventShutdown) {
        // The open statistics bracket must end before its query is released; see
        // EndOpenPipelineBracket.
        EndOpenPipelineBracket();
        ReleaseQueries();
    }
}

// A statistics query released while it still counts can come back from the runtime to the next device
// still counting, and its first result would carry this device's draws.
void RenderAPI_D3D11::EndOpenPipelineBracket()
{
    if (pipelineOpenIndex == -1)
        return;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> context;
    device->GetImmediateContext(context.GetAddressOf());
    EndPipelineStatistics(context.Get());
}

void RenderAPI_D3D11::CreateQueries()
{
    // The per-slot creation order (statistics, begin timestamp, end timestamp, disjoint) gives
    // query 4*slot + k, which the ring tests rely on.
    for (int i = 0; i < kRingSize; ++i) {
        CreateQuery(device, D3D11_QUERY_PIPELINE_STATISTICS, pipelineQueries[i],
                    "Failed to create pipeline stats query interface.\n");
        CreateQuery(device, D3D11_QUERY_TIMESTAMP, timestampBeginQueries[i],
                    "Failed to create timestamp query interface.\n");
        CreateQuery(device, D3D11_QUERY_TIMESTAMP, timestampEndQueries[i],
                    "Failed to create timestamp query interface.\n");
        CreateQuery(device, D3D11_QUERY_TIMESTAMP_DISJOINT, disjointQueries[i],
                    "Failed to create timestamp disjoint query interface.\n");
    }
}

void RenderAPI_D3D11::ReleaseQueries()
{
    for (int i = 0; i < kRingSize; ++i) {
        pipelineQueries[i].Reset();
        timestampBeginQueries[i].Reset();
        timestampEndQueries[i].Reset();
        disjointQueries[i].Reset();
    }
}

void RenderAPI_D3D11::HandleRenderEvent(int eventId)
{
    // The immediate context is fetched for every event, including ignored ids, and the ComPtr
    // releases it on return.
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> context;
    device->GetImmediateContext(context.GetAddressOf());
    switch (eventId) {
    case kBeginPipelineStatistics:
        BeginPipelineStatistics(context.Get());
        break;
    case kEndPipelineStatistics:
        EndPipelineStatistics(context.Get());
        break;
    case kBeginGpuTiming:
        BeginGpuTiming(context.Get());
        break;
    case kEndGpuTiming:
        EndGpuTiming(context.Get());
        break;
    default:
        break;
    }
}

void RenderAPI_D3D11::BeginPipelineStatistics(ID3D11DeviceContext* context)
{
    BeginBracket(pipelineWriteIndex, pipelineOpenIndex, pipelineReadIndex,
                 [&](int slot) { return ReadPipelineSlot(context, slot); });
    Begin(context, pipelineQueries[pipelineOpenIndex].Get());
}

void RenderAPI_D3D11::EndPipelineStatistics(ID3D11DeviceContext* context)
{
    // An end with no open bracket does nothing. Resetting to -1 makes repeated ends, and a later
    // Shutdown, harmless.
    if (pipelineOpenIndex != -1)
        End(context, pipelineQueries[pipelineOpenIndex].Get());
    pipelineOpenIndex = -1;
}

void RenderAPI_D3D11::BeginGpuTiming(ID3D11DeviceContext* context)
{
    BeginBracket(timingWriteIndex, timingOpenIndex, timingReadIndex,
                 [&](int slot) { return ReadTimingSlot(context, slot); });
    // The begin timestamp is ended inside the disjoint bracket, and EndGpuTiming ends the end
    // timestamp before the disjoint query, so both timestamps lie inside the interval that the
    // disjoint flag judges.
    Begin(context, disjointQueries[timingOpenIndex].Get());
    // A timestamp query is only ever ended.
    End(context, timestampBeginQueries[timingOpenIndex].Get());
}

void RenderAPI_D3D11::EndGpuTiming(ID3D11DeviceContext* context)
{
    if (timingOpenIndex != -1) {
        End(context, timestampEndQueries[timingOpenIndex].Get());
        End(context, disjointQueries[timingOpenIndex].Get());
    }
    timingOpenIndex = -1;
}

bool RenderAPI_D3D11::ReadPipelineSlot(ID3D11DeviceContext* context, int slot)
{
    D3D11_QUERY_DATA_PIPELINE_STATISTICS statistics;
    // The struct is exactly the 88 counter bytes, so the memcpy below cannot touch valid.
    static_assert(sizeof statistics == kPipelineStatisticsSize, "statistics fill bytes 0 to 87");
    if (!GetData(context, pipelineQueries[slot].Get(), &statistics, sizeof statistics))
        return false;
    // Zeroed first so valid stays 0 in the queue; the getter sets it to 1.
    PipelineData data{};
    std::memcpy(&data, &statistics, sizeof statistics);
    // The push locks the queue's mutex, because the game's thread pops from it concurrently.
    pipelineResults.Push(data);
    return true;
}

bool RenderAPI_D3D11::ReadTimingSlot(ID3D11DeviceContext* context, int slot)
{
    D3D11_QUERY_DATA_TIMESTAMP_DISJOINT disjoint;
    // The disjoint query decides readiness: if it is unread, the slot stays awaited and nothing is
    // pushed.
    if (!GetData(context, disjointQueries[slot].Get(), &disjoint, sizeof disjoint))
        return false;
    double seconds = 0.0;
    UINT64 begin = 0;
    UINT64 end = 0;
    // Example: begin 1000 and end 1003 at Frequency 1000 give 0.003 s. If either timestamp is
    // unreadable, the time stays 0.
    if (GetData(context, timestampBeginQueries[slot].Get(), &begin, sizeof begin) &&
        GetData(context, timestampEndQueries[slot].Get(), &end, sizeof end))
        seconds = static_cast<double>(end - begin) / static_cast<double>(disjoint.Frequency);
    // A disjoint interval has unreliable timestamps, so its time is pushed as exactly 0 rather
    // than dropped, which keeps one time per read slot.
    if (disjoint.Disjoint)
        seconds = 0.0;
    frameTimes.Push(seconds);
    return true;
}

bool RenderAPI_D3D11::TryPopPipelineData(PipelineData* data)
{
    return pipelineResults.TryPop(data);
}

double RenderAPI_D3D11::PopGpuFrameTime()
{
    // TryPop leaves seconds untouched on an empty queue, so -1.0 comes back.
    double seconds = -1.0;
    frameTimes.TryPop(&seconds);
    return seconds;
}
