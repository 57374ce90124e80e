// ShadeVeil's RenderAPI operations after slot 1: the three setters' targets and the occlusion pass.
#pragma once

#include <cstdint>

// Declared here so the signatures below compile without including d3d11.h.
struct ID3D11Texture2D;

// Expanded inside a class body, this declares these four pure virtual members in this order, after
// whatever the class declared before the expansion.
#define RENDER_API_OPERATIONS                                                                                     \
    virtual void UpdateAoParameters(float radius, float bias, float powerExponent, std::uint8_t blurEnable,       \
                                    std::int32_t blurRadius, float blurSharpness, std::int32_t blendMode) = 0;    \
    virtual void UpdateInputData(float metersToViewSpaceUnits, const float* projection, const float* worldToView, \
                                 float height, float width, float topLeftX, float topLeftY, float minDepth,       \
                                 float maxDepth) = 0;                                                             \
    virtual void UpdateOutputTarget(ID3D11Texture2D* texture) = 0;                                                \
    virtual void RenderAmbientOcclusion() = 0;
