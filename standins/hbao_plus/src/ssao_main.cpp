// Exports of the stand-in HBAO+ library.
#include "GFSDK_SSAO_probe.h"

#include "ssao_context.h"
#include "ssao_probe.h"

// Creation runs before the probe is told, so the probe can record whether it succeeded.
GFSDK_SSAO_API GFSDK_SSAO_Status GFSDK_SSAO_CreateContext_D3D11(ID3D11Device* pD3DDevice,
                                                                GFSDK_SSAO_Context_D3D11** ppAOContext,
                                                                const GFSDK_SSAO_CustomHeap* pCustomHeap,
                                                                GFSDK_SSAO_Version HeaderVersion)
{
    const GFSDK_SSAO_Status status = SsaoContext::Create(pD3DDevice, pCustomHeap, ppAOContext);
    // Every call is counted, failed ones included, but only a successful creation raises the
    // live-context count.
    ProbeRecordCreateContext(pD3DDevice, HeaderVersion, status == GFSDK_SSAO_OK);
    return status;
}

GFSDK_SSAO_API GFSDK_SSAO_Probe_D3D11 GFSDK_SSAO_ReadProbe_D3D11()
{
    // A copy taken under the probe's lock; later calls do not change what the caller holds.
    return ProbeSnapshot();
}
