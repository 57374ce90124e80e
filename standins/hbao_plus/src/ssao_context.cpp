// The stand-in's HBAO+ context: one full-screen occlusion pass through the device it was made with.
#include "ssao_context.h"

#include "ssao_occlusion_pass.h"
#include "ssao_pipeline_state.h"
#include "ssao_probe.h"

#include "kSsaoFullscreenVs.h"
#include "kSsaoOcclusionPs.h"

#include <new>

namespace {

// Writes red, green and blue only: the output texture keeps its alpha.
D3D11_BLEND_DESC RgbBlend(BOOL enable, D3D11_BLEND source, D3D11_BLEND destination)
{
    // Overwrite passes the occlusion through unchanged. Multiply uses ZERO and SRC_COLOR, giving
    // source*0 + destination*source: a pixel at 0.5 under occlusion 0.8 becomes 0.4. The alpha
    // factors have no effect because the mask excludes alpha.
    D3D11_BLEND_DESC description{};
    D3D11_RENDER_TARGET_BLEND_DESC& target = description.RenderTarget[0];
    target.BlendEnable = enable;
    target.SrcBlend = source;
    target.DestBlend = destination;
    target.BlendOp = D3D11_BLEND_OP_ADD;
    target.SrcBlendAlpha = D3D11_BLEND_ONE;
    target.DestBlendAlpha = D3D11_BLEND_ZERO;
    target.BlendOpAlpha = D3D11_BLEND_OP_ADD;
    target.RenderTargetWriteMask =
        D3D11_COLOR_WRITE_ENABLE_RED | D3D11_COLOR_WRITE_ENABLE_GREEN | D3D11_COLOR_WRITE_ENABLE_BLUE;
    return description;
}

// Returns the size of the mip the view reads first: a 1920x1080 texture viewed from mip 1 gives
// 960x540. Any view that is not of a single 2D texture fails here, and Render returns
// GFSDK_SSAO_INVALID_DEPTH_VIEW.
bool DepthTextureSize(ID3D11ShaderResourceView* view, UINT* width, UINT* height)
{
    D3D11_SHADER_RESOURCE_VIEW_DESC viewDescription{};
    view->GetDesc(&viewDescription);
    if (viewDescription.ViewDimension != D3D11_SRV_DIMENSION_TEXTURE2D)
        return false;
    // GetResource adds a reference, which the ComPtr releases.
    Microsoft::WRL::ComPtr<ID3D11Resource> resource;
    view->GetResource(&resource);
    Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;
    if (FAILED(resource.As(&texture)))
        return false;
    D3D11_TEXTURE2D_DESC textureDescription{};
    texture->GetDesc(&textureDescription);
    const UINT mip = viewDescription.Texture2D.MostDetailedMip;
    *width = textureDescription.Width >> mip;
    *height = textureDescription.Height >> mip;
    return true;
}

} // namespace

// With a null heap both members are null, and Destroy then uses the global operator delete.
SsaoContext::SsaoContext(const GFSDK_SSAO_CustomHeap* customHeap)
    : heap_(customHeap ? *customHeap : GFSDK_SSAO_CustomHeap{})
{
}

GFSDK_SSAO_Status SsaoContext::Create(ID3D11Device* device, const GFSDK_SSAO_CustomHeap* customHeap,
                                      GFSDK_SSAO_Context_D3D11** context)
{
    // The out pointer is nulled first, so every later failure leaves the caller holding null.
    if (!context)
        return GFSDK_SSAO_NULL_ARGUMENT;
    *context = nullptr;
    if (!device)
        return GFSDK_SSAO_NULL_DEVICE;
    if (customHeap && (!customHeap->new_ || !customHeap->delete_))
        return GFSDK_SSAO_NULL_ARGUMENT;

    // The nothrow form turns a failed allocation into a status instead of an exception.
    void* memory =
        customHeap ? customHeap->new_(sizeof(SsaoContext)) : ::operator new(sizeof(SsaoContext), std::nothrow);
    if (!memory)
        return GFSDK_SSAO_MEMORY_ALLOCATION_FAILED;
    SsaoContext* created = new (memory) SsaoContext(customHeap);
    const GFSDK_SSAO_Status status = created->CreatePipelineObjects(device);
    if (status != GFSDK_SSAO_OK) {
        // Destroy releases whatever was created so far and frees the memory through the allocator
        // that supplied it.
        created->Destroy();
        return status;
    }
    *context = created;
    return GFSDK_SSAO_OK;
}

void SsaoContext::Release()
{
    // Destroy ends this object, so ProbeRecordReleaseContext, which takes no context, must run
    // after it.
    Destroy();
    ProbeRecordReleaseContext();
}

void SsaoContext::Destroy()
{
    // heap_ ends with the object, so it is copied before the destructor runs; memory from a custom
    // new_ goes back to its delete_.
    const GFSDK_SSAO_CustomHeap heap = heap_;
    this->~SsaoContext();
    if (heap.delete_) {
        heap.delete_(this);
    } else {
        ::operator delete(this);
    }
}

GFSDK_SSAO_Status SsaoContext::CreatePipelineObjects(ID3D11Device* device)
{
    D3D11_BUFFER_DESC constants{};
    constants.ByteWidth = sizeof(OcclusionConstants);
    constants.Usage = D3D11_USAGE_DEFAULT;
    constants.BindFlags = D3D11_BIND_CONSTANT_BUFFER;
    const D3D11_BLEND_DESC overwrite = RgbBlend(FALSE, D3D11_BLEND_ONE, D3D11_BLEND_ZERO);
    const D3D11_BLEND_DESC multiply = RgbBlend(TRUE, D3D11_BLEND_ZERO, D3D11_BLEND_SRC_COLOR);
    // && stops at the first failed creation; ComPtr members already filled are released when the
    // context is destroyed.
    const bool created =
        SUCCEEDED(
            device->CreateVertexShader(kSsaoFullscreenVs, kSsaoFullscreenVs_size, nullptr, &vertexShader_)) &&
        SUCCEEDED(device->CreatePixelShader(kSsaoOcclusionPs, kSsaoOcclusionPs_size, nullptr, &pixelShader_)) &&
        SUCCEEDED(device->CreateBuffer(&constants, nullptr, &constantBuffer_)) &&
        SUCCEEDED(device->CreateBlendState(&overwrite, &overwriteRgb_)) &&
        SUCCEEDED(device->CreateBlendState(&multiply, &multiplyRgb_));
    return created ? GFSDK_SSAO_OK : GFSDK_SSAO_D3D_RESOURCE_CREATION_FAILED;
}

GFSDK_SSAO_Status SsaoContext::RenderAO(ID3D11DeviceContext* deviceContext,
                                        const GFSDK_SSAO_InputData_D3D11* inputData,
                                        const GFSDK_SSAO_Parameters* parameters,
                                        const GFSDK_SSAO_Output_D3D11* output, GFSDK_SSAO_RenderMask renderMask)
{
    // Every mask renders the one occlusion estimate this library has.
    const GFSDK_SSAO_Status status = Render(deviceContext, inputData, parameters, output);
    // The probe records every call, failed ones included, along with the status Render returned.
    ProbeRecordRenderAO(this, deviceContext, inputData, parameters, output, renderMask, status);
    return status;
}

GFSDK_SSAO_Status SsaoContext::Render(ID3D11DeviceContext* deviceContext,
                                      const GFSDK_SSAO_InputData_D3D11* inputData,
                                      const GFSDK_SSAO_Parameters* parameters,
                                      const GFSDK_SSAO_Output_D3D11* output)
{
    // Checks run in a fixed order, so the first fault found is the one reported: null records,
    // depth view, render target, texture shape, pass setup, then blend mode. Each check returns
    // before any pipeline state changes.
    if (!deviceContext || !inputData || !parameters || !output)
        return GFSDK_SSAO_NULL_ARGUMENT;
    ID3D11ShaderResourceView* depthView = inputData->DepthData.pFullResDepthTextureSRV;
    if (!depthView)
        return GFSDK_SSAO_NULL_DEPTH_VIEW;
    if (!output->pRenderTargetView)
        return GFSDK_SSAO_NULL_RENDER_TARGET_VIEW;

    UINT depthWidth = 0;
    UINT depthHeight = 0;
    if (!DepthTextureSize(depthView, &depthWidth, &depthHeight))
        return GFSDK_SSAO_INVALID_DEPTH_VIEW;
    OcclusionPass pass{};
    const GFSDK_SSAO_Status status =
        PrepareOcclusionPass(inputData->DepthData, *parameters, depthWidth, depthHeight, &pass);
    if (status != GFSDK_SSAO_OK)
        return status;

    ID3D11BlendState* blendState = nullptr;
    const float* blendFactor = nullptr;
    // Unknown modes are refused. A custom blend passes its state and factor as given, and a null
    // member selects Direct3D's default.
    switch (output->Blend.Mode) {
    case GFSDK_SSAO_OVERWRITE_RGB:
        blendState = overwriteRgb_.Get();
        break;
    case GFSDK_SSAO_MULTIPLY_RGB:
        blendState = multiplyRgb_.Get();
        break;
    case GFSDK_SSAO_CUSTOM_BLEND:
        blendState = output->Blend.CustomState.pBlendState;
        blendFactor = output->Blend.CustomState.pBlendFactor;
        break;
    default:
        return GFSDK_SSAO_INVALID_PARAMETERS;
    }

    // Captures the pipeline state before the first change; the interface promises that state is
    // back when RenderAO returns.
    const SsaoPipelineState savedState(deviceContext);
    deviceContext->UpdateSubresource(constantBuffer_.Get(), 0, nullptr, &pass.constants, 0, 0);
    // The depth buffer is read here, so it must not stay bound for writing.
    deviceContext->OMSetRenderTargets(1, &output->pRenderTargetView, nullptr);
    // 0xFFFFFFFF keeps every sample.
    deviceContext->OMSetBlendState(blendState, blendFactor, 0xFFFFFFFF);
    // Default depth-stencil and rasterizer states replace whatever the caller had bound.
    deviceContext->OMSetDepthStencilState(nullptr, 0);
    deviceContext->RSSetState(nullptr);
    deviceContext->RSSetViewports(1, &pass.viewport);
    // No input layout is bound; the three vertices of Draw(3, 0) need no vertex buffer.
    deviceContext->IASetInputLayout(nullptr);
    deviceContext->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    deviceContext->VSSetShader(vertexShader_.Get(), nullptr, 0);
    // Clearing the hull, domain and geometry stages keeps the caller's shaders out of this pass.
    deviceContext->HSSetShader(nullptr, nullptr, 0);
    deviceContext->DSSetShader(nullptr, nullptr, 0);
    deviceContext->GSSetShader(nullptr, nullptr, 0);
    deviceContext->PSSetShader(pixelShader_.Get(), nullptr, 0);
    // The depth view goes to pixel-shader slot 0 and the constants to constant-buffer slot 0.
    deviceContext->PSSetShaderResources(0, 1, &depthView);
    deviceContext->PSSetConstantBuffers(0, 1, constantBuffer_.GetAddressOf());
    deviceContext->Draw(3, 0);
    return GFSDK_SSAO_OK;
}
