// Turns the caller's records into the occlusion shader's constants and the pass's viewport.
#pragma once

#include "GFSDK_SSAO.h"

#include <cstdint>

// Layout of the pixel shader's constant buffer "OcclusionConstants".
struct OcclusionConstants {
    float depthMapping[4]; // A, B, C, E of hardware depth = (A z + B) / (C z + E)
    float radius;
    float bias;
    float powerExponent;
    float pixelsPerViewUnit;
    std::int32_t lastDepthTexel[2];
    std::int32_t rowPadding[2];
};
static_assert(sizeof(OcclusionConstants) == 48, "constant buffers come in 16-byte rows");

struct OcclusionPass {
    OcclusionConstants constants;
    D3D11_VIEWPORT viewport;
};

// Any status other than GFSDK_SSAO_OK names the input that cannot be rendered; *pass is then unspecified.
GFSDK_SSAO_Status PrepareOcclusionPass(const GFSDK_SSAO_InputDepthData_D3D11& depthData,
                                       const GFSDK_SSAO_Parameters& parameters, UINT depthWidth, UINT depthHeight,
                                       OcclusionPass* pass);
