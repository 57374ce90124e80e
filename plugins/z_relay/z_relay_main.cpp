// ZRelay's exports besides the skeleton's, and what it supplies to the skeleton.
#include "plugin_skeleton.h"
#include "z_relay_render_api_d3d11.h"

#include <atomic>

namespace {

// The texture the game set: borrowed, kept across device changes, read by the render thread.
std::atomic<ID3D11Texture2D*> g_DepthCopyTexture{nullptr};

} // namespace

RenderAPI* CreateRenderApi()
{
    return new RenderAPI_D3D11();
}

// Every event id copies the depth.
void ForwardRenderEvent(RenderAPI& renderApi, int /*eventId*/)
{
    renderApi.CopyDepth(g_DepthCopyTexture.load());
}

extern "C" UNITY_INTERFACE_EXPORT void UNITY_INTERFACE_API SetDepthCopyTextureFromUnity(ID3D11Texture2D* texture)
{
    g_DepthCopyTexture.store(texture);
}

extern "C" UNITY_INTERFACE_EXPORT bool UNITY_INTERFACE_API TypedUAVLoadAdditionalFormats()
{
    const RenderApiUse renderApi;
    return renderApi && renderApi->GetTypedUavLoadAdditionalFormats();
}
