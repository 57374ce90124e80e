// ZRelay's Direct3D 11 renderer: one full-screen triangle samples the bound depth buffer into the game's texture.
#include "z_relay_render_api_d3d11.h"

#include "d3d11_steps.h"
#include "kZRelayCopyDepthPixelShader.h"
#include "kZRelayFullScreenVertexShader.h"
#include "unity_plugin_interface.h"

#include <windows.h>

using Microsoft::WRL::ComPtr;

namespace {

// The record's size is part of the query's contract with the runtime.
static_assert(sizeof(D3D11_FEATURE_DATA_D3D11_OPTIONS2) == 32, "D3D11_OPTIONS2 record is 32 bytes");

// Culling is off so the full-screen triangle is drawn whichever way it winds, and depth clipping
// is off so its depth values never cut it away.
D3D11_RASTERIZER_DESC RasterizerDescription()
{
    D3D11_RASTERIZER_DESC description{};
    description.FillMode = D3D11_FILL_SOLID;
    description.CullMode = D3D11_CULL_NONE;
    description.FrontCounterClockwise = FALSE;
    description.DepthBias = 0;
    description.DepthBiasClamp = 0.0f;
    description.SlopeScaledDepthBias = 0.0f;
    description.DepthClipEnable = FALSE;
    description.ScissorEnable = FALSE;
    description.MultisampleEnable = FALSE;
    description.AntialiasedLineEnable = FALSE;
    return description;
}

// Depth and stencil testing stay off; the stencil operations get valid values all the same, which
// strict runtimes demand of every description.
D3D11_DEPTH_STENCIL_DESC DepthStencilDescription(bool featureLevel10OrAbove)
{
    D3D11_DEPTH_STENCILOP_DESC stencilFace{};
    stencilFace.StencilFailOp = D3D11_STENCIL_OP_KEEP;
    stencilFace.StencilDepthFailOp = D3D11_STENCIL_OP_KEEP;
    stencilFace.StencilPassOp = D3D11_STENCIL_OP_KEEP;
    stencilFace.StencilFunc = D3D11_COMPARISON_ALWAYS;

    D3D11_DEPTH_STENCIL_DESC description{};
    description.DepthEnable = FALSE;
    description.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ZERO;
    // With DepthEnable FALSE this comparison never affects the draw; it only has to be a valid
    // value, picked here by the device's feature level.
    description.DepthFunc = featureLevel10OrAbove ? D3D11_COMPARISON_GREATER_EQUAL : D3D11_COMPARISON_LESS_EQUAL;
    description.StencilEnable = FALSE;
    description.StencilReadMask = 0;
    description.StencilWriteMask = 0;
    description.FrontFace = stencilFace;
    description.BackFace = stencilFace;
    return description;
}

// Blending stays off; its factors and operations get the valid pass-through values for the same reason.
D3D11_BLEND_DESC BlendDescription()
{
    D3D11_BLEND_DESC description{};
    description.AlphaToCoverageEnable = FALSE;
    description.IndependentBlendEnable = FALSE;
    for (D3D11_RENDER_TARGET_BLEND_DESC& target : description.RenderTarget) {
        target.BlendEnable = FALSE;
        target.SrcBlend = D3D11_BLEND_ONE;
        target.DestBlend = D3D11_BLEND_ZERO;
        target.BlendOp = D3D11_BLEND_OP_ADD;
        target.SrcBlendAlpha = D3D11_BLEND_ONE;
        target.DestBlendAlpha = D3D11_BLEND_ZERO;
        target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
        // Every target's write mask starts at 0 before target 0 is given its mask.
        target.RenderTargetWriteMask = 0;
    }
    // With IndependentBlendEnable FALSE the runtime reads only RenderTarget[0], so this mask
    // governs the one bound target: all four channels are written.
    description.RenderTarget[0].RenderTargetWriteMask = D3D11_COLOR_WRITE_ENABLE_ALL;
    return description;
}

D3D11_SAMPLER_DESC SamplerDescription()
{
    D3D11_SAMPLER_DESC description{};
    // Linear filtering with clamped addressing keeps samples at the texture's edges from reaching
    // past it.
    description.Filter = D3D11_FILTER_MIN_MAG_MIP_LINEAR;
    description.AddressU = D3D11_TEXTURE_ADDRESS_CLAMP;
    description.AddressV = D3D11_TEXTURE_ADDRESS_CLAMP;
    description.AddressW = D3D11_TEXTURE_ADDRESS_CLAMP;
    description.MipLODBias = 0.0f;
    description.MaxAnisotropy = 1;
    description.ComparisonFunc = D3D11_COMPARISON_NEVER;
    // Under clamp addressing the border colour is never sampled, just as the NEVER comparison goes
    // unused with a non-comparison filter.
    for (FLOAT& channel : description.BorderColor)
        channel = 1.0f;
    // An unbounded LOD range lets the sampler reach every mip level the depth view exposes.
    description.MinLOD = -D3D11_FLOAT32_MAX;
    description.MaxLOD = D3D11_FLOAT32_MAX;
    return description;
}

} // namespace

// Only Initialize and Shutdown events act; every other device event leaves the objects as they
// are.
void RenderAPI_D3D11::HandleDeviceEvent(int eventType, IUnityInterfaces* interfaces)
{
    if (eventType == kUnityGfxDeviceEventInitialize)
        Initialize(interfaces);
    else if (eventType == kUnityGfxDeviceEventShutdown)
        Shutdown();
}

void RenderAPI_D3D11::Initialize(IUnityInterfaces* interfaces)
{
    // The device must be set first, since CreatePipelineObjects and IsFeatureLevel10OrAbove both
    // call through it.
    device = GetD3D11Device(interfaces);
    CreatePipelineObjects();
    D3D11_FEATURE_DATA_D3D11_OPTIONS2 options{};
    // If the query fails the flag keeps its value, which is false unless an earlier Initialize set
    // it.
    if (SUCCEEDED(device->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS2, &options, sizeof options)))
        typedUavLoadAdditionalFormats = options.TypedUAVLoadAdditionalFormats != FALSE;
}

// Drops the references held in the ComPtr members; the raw pointers device, depthResource and
// destTexture are left unchanged.
void RenderAPI_D3D11::Shutdown()
{
    vertexShader.Reset();
    pixelShader.Reset();
    rasterizerState.Reset();
    blendState.Reset();
    depthStencilState.Reset();
    samplerState.Reset();
    destRtv.Reset();
    depthSrv.Reset();
}

// Feature levels are ordered enum values, so for example 9_3 (0x9300) compares below 10_0 (0xa000)
// and gives false.
bool RenderAPI_D3D11::IsFeatureLevel10OrAbove()
{
    return device->GetFeatureLevel() >= D3D_FEATURE_LEVEL_10_0;
}

void RenderAPI_D3D11::CreatePipelineObjects()
{
    // A shader that fails to build is only reported to the debugger output, and its member stays
    // empty.
    if (FAILED(device->CreateVertexShader(kZRelayFullScreenVertexShader, kZRelayFullScreenVertexShader_size, nullptr,
                                          vertexShader.GetAddressOf())))
        OutputDebugStringA("Failed to create vertex shader.\n");
    if (FAILED(device->CreatePixelShader(kZRelayCopyDepthPixelShader, kZRelayCopyDepthPixelShader_size, nullptr,
                                         pixelShader.GetAddressOf())))
        OutputDebugStringA("Failed to create pixel shader.\n");

    const D3D11_RASTERIZER_DESC rasterizer = RasterizerDescription();
    device->CreateRasterizerState(&rasterizer, rasterizerState.GetAddressOf());
    const D3D11_DEPTH_STENCIL_DESC depthStencil = DepthStencilDescription(IsFeatureLevel10OrAbove());
    device->CreateDepthStencilState(&depthStencil, depthStencilState.GetAddressOf());
    const D3D11_BLEND_DESC blend = BlendDescription();
    device->CreateBlendState(&blend, blendState.GetAddressOf());
    const D3D11_SAMPLER_DESC sampler = SamplerDescription();
    device->CreateSamplerState(&sampler, samplerState.GetAddressOf());
}

// The view is rebuilt only when the texture pointer changes, so the same texture on consecutive
// events reuses one view. A null texture clears both the view and the kept pointer.
void RenderAPI_D3D11::UpdateDestRtv(ID3D11Texture2D* texture)
{
    if (texture == destTexture)
        return;
    destRtv.Reset();
    if (texture) {
        D3D11_RENDER_TARGET_VIEW_DESC description{};
        // A view of this format can only be made on an R32_FLOAT or R32_TYPELESS texture; any
        // other texture makes creation fail and leaves destRtv empty.
        description.Format = DXGI_FORMAT_R32_FLOAT;
        description.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        description.Texture2D.MipSlice = 0;
        device->CreateRenderTargetView(texture, &description, destRtv.GetAddressOf());
    }
    // A texture without a view is not kept, so the next event tries again.
    destTexture = destRtv ? texture : nullptr;
}

void RenderAPI_D3D11::CopyDepth(ID3D11Texture2D* texture)
{
    ComPtr<ID3D11DeviceContext> context;
    // GetImmediateContext adds a reference, which the ComPtr releases when the method returns.
    device->GetImmediateContext(context.GetAddressOf());
    // With no depth-stencil view bound there is nothing to copy: the event is skipped.
    if (!UpdateDepthSrv(device, context.Get(), depthResource, depthSrv))
        return;
    // The render target is updated only after the depth view is known, so a skipped event leaves
    // the cached view untouched.
    UpdateDestRtv(texture);

    ID3D11RenderTargetView* const renderTargets[] = {destRtv.Get()};
    // Passing no depth-stencil view unbinds the depth buffer from output, because D3D11 will not
    // let it be written and read as a shader resource at once.
    context->OMSetRenderTargets(1, renderTargets, nullptr);
    context->OMSetDepthStencilState(depthStencilState.Get(), 0);
    context->RSSetState(rasterizerState.Get());
    context->OMSetBlendState(blendState.Get(), nullptr, 0xFFFFFFFF);
    context->IASetIndexBuffer(nullptr, DXGI_FORMAT_R32_UINT, 0);
    // The draw reads no vertex data through an input layout or index buffer, so the vertex shader
    // has to produce its three positions without vertex input.
    context->IASetInputLayout(nullptr);
    context->VSSetShader(vertexShader.Get(), nullptr, 0);
    context->PSSetShader(pixelShader.Get(), nullptr, 0);
    ID3D11SamplerState* const samplers[] = {samplerState.Get()};
    context->PSSetSamplers(0, 1, samplers);
    ID3D11ShaderResourceView* const views[] = {depthSrv.Get()};
    context->PSSetShaderResources(0, 1, views);
    // Three vertices make one triangle large enough to cover the viewport. The states bound above
    // stay bound after the draw.
    context->Draw(3, 0);
}
