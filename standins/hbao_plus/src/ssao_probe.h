// What the library last received, kept for the test-only probe export.
#pragma once

#include "GFSDK_SSAO_probe.h"

// The created flag decides whether the live count rises; the device and version are stored either
// way.
void ProbeRecordCreateContext(ID3D11Device* device, const GFSDK_SSAO_Version& version, bool created);
void ProbeRecordReleaseContext();
// Records every render call with its status, failed calls included, storing null records as zeros.
void ProbeRecordRenderAO(GFSDK_SSAO_Context_D3D11* aoContext, ID3D11DeviceContext* deviceContext,
                         const GFSDK_SSAO_InputData_D3D11* inputData, const GFSDK_SSAO_Parameters* parameters,
                         const GFSDK_SSAO_Output_D3D11* output, GFSDK_SSAO_RenderMask renderMask,
                         GFSDK_SSAO_Status status);
GFSDK_SSAO_Probe_D3D11 ProbeSnapshot();
