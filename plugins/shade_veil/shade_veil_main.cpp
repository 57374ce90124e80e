// ShadeVeil's exports: the game's ambient-occlusion settings, camera data and output texture.
#include "plugin_skeleton.h"
#include "render_api_d3d11.h"

RenderAPI* CreateRenderApi()
{
    return new RenderAPI_D3D11();
}

// Every render event, whatever its id, is one occlusion pass.
void ForwardRenderEvent(RenderAPI& renderApi, int)
{
    renderApi.RenderAmbientOcclusion();
}

extern "C" UNITY_INTERFACE_EXPORT void UNITY_INTERFACE_API
SetAoParameters(float radius, float bias, float powerExponent, std::uint8_t blurEnable, std::int32_t blurRadius,
                float blurSharpness, std::int32_t blendMode)
{
    try {
        const RenderApiUse renderApi;
        if (renderApi)
            renderApi->UpdateAoParameters(radius, bias, powerExponent, blurEnable, blurRadius, blurSharpness,
                                          blendMode);
    } catch (...) {
    }
}

// The tenth argument is part of the game's call but carries nothing that the pass uses.
extern "C" UNITY_INTERFACE_EXPORT void UNITY_INTERFACE_API
SetInputData(float metersToViewSpaceUnits, const float* projection, const float* worldToView, float height,
             float width, float topLeftX, float topLeftY, float minDepth, float maxDepth, std::uint8_t)
{
    try {
        const RenderApiUse renderApi;
        if (renderApi)
            renderApi->UpdateInputData(metersToViewSpaceUnits, projection, worldToView, height, width, topLeftX,
                                       topLeftY, minDepth, maxDepth);
    } catch (...) {
    }
}

extern "C" UNITY_INTERFACE_EXPORT void UNITY_INTERFACE_API SetOutputData(ID3D11Texture2D* texture)
{
    try {
        const RenderApiUse renderApi;
        if (renderApi)
            renderApi->UpdateOutputTarget(texture);
    } catch (...) {
    }
}

// Kept for the game's shared plugin bindings; the occlusion pass reads the bound depth buffer itself.
extern "C" UNITY_INTERFACE_EXPORT void UNITY_INTERFACE_API SetDepthCopyTextureFromUnity(void*) {}
