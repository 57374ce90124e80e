// What the library last received, kept for the test-only probe export.
#include "ssao_probe.h"

#include <mutex>

namespace {

// Contexts render on the engine's thread while tests read from theirs.
std::mutex g_probeMutex;
// One probe for the whole library, shared by every context; it starts zeroed, so all counts begin
// at zero.
GFSDK_SSAO_Probe_D3D11 g_probe{};

// A null pointer is recorded as a zeroed record, so the probe reads only what the caller actually
// passed.
template <typename Record>
Record CopyOrZero(const Record* record)
{
    return record ? *record : Record{};
}

} // namespace

void ProbeRecordCreateContext(ID3D11Device* device, const GFSDK_SSAO_Version& version, bool created)
{
    std::lock_guard<std::mutex> lock(g_probeMutex);
    // Counted before success is known, so failed creations show in the call count but not in the
    // live count.
    ++g_probe.CreateContextCalls;
    g_probe.LastCreateDevice = device;
    g_probe.LastCreateVersion = version;
    if (created)
        ++g_probe.LiveContexts;
}

void ProbeRecordReleaseContext()
{
    std::lock_guard<std::mutex> lock(g_probeMutex);
    // Each call should match a creation that raised the count; the tests expect the count to
    // return to its earlier value after Release.
    --g_probe.LiveContexts;
}

void ProbeRecordRenderAO(GFSDK_SSAO_Context_D3D11* aoContext, ID3D11DeviceContext* deviceContext,
                         const GFSDK_SSAO_InputData_D3D11* inputData, const GFSDK_SSAO_Parameters* parameters,
                         const GFSDK_SSAO_Output_D3D11* output, GFSDK_SSAO_RenderMask renderMask,
                         GFSDK_SSAO_Status status)
{
    std::lock_guard<std::mutex> lock(g_probeMutex);
    ++g_probe.RenderAOCalls;
    g_probe.LastRenderContext = aoContext;
    g_probe.LastDeviceContext = deviceContext;
    // The record itself is copied, so the probe still shows it after the caller's structs change
    // or go away. Pointers inside it are kept as they are, not what they point to.
    g_probe.LastInputData = CopyOrZero(inputData);
    g_probe.LastParameters = CopyOrZero(parameters);
    g_probe.LastOutput = CopyOrZero(output);
    g_probe.LastRenderMask = renderMask;
    g_probe.LastRenderStatus = status;
}

GFSDK_SSAO_Probe_D3D11 ProbeSnapshot()
{
    std::lock_guard<std::mutex> lock(g_probeMutex);
    // Returned by value while locked, so a reader never sees a half-written record.
    return g_probe;
}
