// Test-only export of the stand-in: what the library last received, so tests can watch its callers.
#pragma once

#include "GFSDK_SSAO.h"

struct GFSDK_SSAO_Probe_D3D11 {
    GFSDK_SSAO_UINT CreateContextCalls;
    ID3D11Device* LastCreateDevice;
    GFSDK_SSAO_Version LastCreateVersion;
    GFSDK_SSAO_UINT LiveContexts;

    GFSDK_SSAO_UINT RenderAOCalls;
    GFSDK_SSAO_Context_D3D11* LastRenderContext;
    ID3D11DeviceContext* LastDeviceContext;
    GFSDK_SSAO_InputData_D3D11 LastInputData;
    GFSDK_SSAO_Parameters LastParameters;
    GFSDK_SSAO_Output_D3D11 LastOutput;
    GFSDK_SSAO_RenderMask LastRenderMask;
    GFSDK_SSAO_Status LastRenderStatus;
};

// A snapshot taken under the library's lock; records that RenderAO received as null stay zero-filled.
GFSDK_SSAO_API GFSDK_SSAO_Probe_D3D11 GFSDK_SSAO_ReadProbe_D3D11();
