// Test seam: a Direct3D 11 device that forwards every call but the few whose answers a test chooses.
#include "seam_device.h"

#include <cstring>

namespace {

// As the runtime fails a creation: no object, and an error code.
template <class Object>
HRESULT FailedCreation(Object** out)
{
    // A null out pointer is tolerated; otherwise the caller sees null, as after a real failed
    // creation.
    if (out)
        *out = nullptr;
    return E_OUTOFMEMORY;
}

} // namespace

Microsoft::WRL::ComPtr<SeamDevice> NewSeamDevice(ID3D11Device* inner, DeviceSeams seams)
{
    Microsoft::WRL::ComPtr<SeamDevice> device;
    // Attach adopts the new object's reference without adding another, so the returned ComPtr
    // holds it, and releasing that pointer reaches Release below.
    device.Attach(new SeamDevice(inner, seams));
    return device;
}

SeamDevice::SeamDevice(ID3D11Device* inner, DeviceSeams seams) : inner_(inner), seams_(seams)
{
}

HRESULT SeamDevice::QueryInterface(REFIID riid, void** object)
{
    // Only these two interfaces return the seam itself. Any other, such as a DXGI or later device
    // interface, comes from the inner device and so reaches that device without passing the seams.
    if (riid == __uuidof(IUnknown) || riid == __uuidof(ID3D11Device)) {
        AddRef();
        *object = static_cast<ID3D11Device*>(this);
        return S_OK;
    }
    return inner_->QueryInterface(riid, object);
}

// references_ counts only the seam's own references; the inner device's count is not touched by
// AddRef or Release here.
ULONG SeamDevice::AddRef() { return ++references_; }

ULONG SeamDevice::Release()
{
    const ULONG left = --references_;
    // At zero the object deletes itself; left is a local, so returning it after the delete reads
    // no member.
    if (left == 0)
        delete this;
    return left;
}

HRESULT SeamDevice::CheckFeatureSupport(D3D11_FEATURE feature, void* data, UINT size)
{
    // Every feature but OPTIONS2 goes to the inner device unchanged.
    if (feature != D3D11_FEATURE_D3D11_OPTIONS2)
        return inner_->CheckFeatureSupport(feature, data, size);
    // The size is recorded before it is checked, so a test can see what a caller passed even when
    // it was wrong.
    lastOptions2RecordSize_ = size;
    // A wrong size fails without writing to data.
    if (size != sizeof(D3D11_FEATURE_DATA_D3D11_OPTIONS2))
        return E_INVALIDARG;
    // Only TypedUAVLoadAdditionalFormats comes from the seams; every other OPTIONS2 field is
    // reported as 0.
    D3D11_FEATURE_DATA_D3D11_OPTIONS2 options{};
    options.TypedUAVLoadAdditionalFormats = seams_.typedUavLoadAdditionalFormats;
    std::memcpy(data, &options, sizeof options);
    // The chosen result is returned after the record is written, so a failing result still leaves
    // data filled in.
    return seams_.options2Result;
}

// Buffers and textures pass straight through; none of these creations has a seam.
HRESULT SeamDevice::CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* init,
                                 ID3D11Buffer** out)
{
    return inner_->CreateBuffer(desc, init, out);
}

HRESULT SeamDevice::CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* init,
                                    ID3D11Texture1D** out)
{
    return inner_->CreateTexture1D(desc, init, out);
}

HRESULT SeamDevice::CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* init,
                                    ID3D11Texture2D** out)
{
    return inner_->CreateTexture2D(desc, init, out);
}

HRESULT SeamDevice::CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* init,
                                    ID3D11Texture3D** out)
{
    return inner_->CreateTexture3D(desc, init, out);
}

HRESULT SeamDevice::CreateShaderResourceView(ID3D11Resource* resource,
                                             const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                             ID3D11ShaderResourceView** out)
{
    // exchange reads and clears the flag in one step, so one arming fails exactly one call, even
    // across threads; later calls forward again.
    if (failNextShaderResourceView_.exchange(false))
        return FailedCreation(out);
    return inner_->CreateShaderResourceView(resource, desc, out);
}

HRESULT SeamDevice::CreateUnorderedAccessView(ID3D11Resource* resource,
                                              const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                              ID3D11UnorderedAccessView** out)
{
    return inner_->CreateUnorderedAccessView(resource, desc, out);
}

HRESULT SeamDevice::CreateRenderTargetView(ID3D11Resource* resource,
                                           const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                           ID3D11RenderTargetView** out)
{
    // Hold runs before the failure check, so it is reached by calls that will fail as well as by
    // those forwarded.
    renderTargetViewPark_.Hold();
    if (failNextRenderTargetView_.exchange(false))
        return FailedCreation(out);
    return inner_->CreateRenderTargetView(resource, desc, out);
}

HRESULT SeamDevice::CreateDepthStencilView(ID3D11Resource* resource,
                                           const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                           ID3D11DepthStencilView** out)
{
    // Depth-stencil views, unlike render-target and shader-resource views, have no failure switch.
    return inner_->CreateDepthStencilView(resource, desc, out);
}

HRESULT SeamDevice::CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                                      const void* bytecode, SIZE_T size, ID3D11InputLayout** out)
{
    return inner_->CreateInputLayout(elements, count, bytecode, size, out);
}

HRESULT SeamDevice::CreateVertexShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                       ID3D11VertexShader** out)
{
    // Any failing code from the seams is returned as it is, without writing out; success codes let
    // the call through. Of the shader stages, only vertex and pixel shaders are affected.
    if (FAILED(seams_.shaderCreationResult))
        return seams_.shaderCreationResult;
    return inner_->CreateVertexShader(bytecode, size, linkage, out);
}

HRESULT SeamDevice::CreateGeometryShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                         ID3D11GeometryShader** out)
{
    return inner_->CreateGeometryShader(bytecode, size, linkage, out);
}

HRESULT SeamDevice::CreateGeometryShaderWithStreamOutput(
    const void* bytecode, SIZE_T size, const D3D11_SO_DECLARATION_ENTRY* entries, UINT entryCount,
    const UINT* strides, UINT strideCount, UINT rasterizedStream, ID3D11ClassLinkage* linkage,
    ID3D11GeometryShader** out)
{
    return inner_->CreateGeometryShaderWithStreamOutput(bytecode, size, entries, entryCount, strides, strideCount,
                                                        rasterizedStream, linkage, out);
}

HRESULT SeamDevice::CreatePixelShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                      ID3D11PixelShader** out)
{
    // Same rule and same chosen code as CreateVertexShader.
    if (FAILED(seams_.shaderCreationResult))
        return seams_.shaderCreationResult;
    return inner_->CreatePixelShader(bytecode, size, linkage, out);
}

HRESULT SeamDevice::CreateHullShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                     ID3D11HullShader** out)
{
    return inner_->CreateHullShader(bytecode, size, linkage, out);
}

HRESULT SeamDevice::CreateDomainShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                       ID3D11DomainShader** out)
{
    return inner_->CreateDomainShader(bytecode, size, linkage, out);
}

HRESULT SeamDevice::CreateComputeShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                        ID3D11ComputeShader** out)
{
    return inner_->CreateComputeShader(bytecode, size, linkage, out);
}

HRESULT SeamDevice::CreateClassLinkage(ID3D11ClassLinkage** out) { return inner_->CreateClassLinkage(out); }

HRESULT SeamDevice::CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out)
{
    return inner_->CreateBlendState(desc, out);
}

HRESULT SeamDevice::CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                            ID3D11DepthStencilState** out)
{
    // Keeps a copy of the latest description; each call overwrites it, and it is recorded even
    // when the inner device then fails.
    lastDepthStencilDescription_ = *desc;
    return inner_->CreateDepthStencilState(desc, out);
}

HRESULT SeamDevice::CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc, ID3D11RasterizerState** out)
{
    return inner_->CreateRasterizerState(desc, out);
}

HRESULT SeamDevice::CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out)
{
    // Recorded in the same way as the depth-stencil description.
    lastSamplerDescription_ = *desc;
    return inner_->CreateSamplerState(desc, out);
}

// Forwarded unchanged, so the event query PresentFrame makes comes from the inner device.
HRESULT SeamDevice::CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** out)
{
    return inner_->CreateQuery(desc, out);
}

HRESULT SeamDevice::CreatePredicate(const D3D11_QUERY_DESC* desc, ID3D11Predicate** out)
{
    return inner_->CreatePredicate(desc, out);
}

HRESULT SeamDevice::CreateCounter(const D3D11_COUNTER_DESC* desc, ID3D11Counter** out)
{
    return inner_->CreateCounter(desc, out);
}

// Deferred contexts are the inner device's own objects, with no seam between them and that device.
HRESULT SeamDevice::CreateDeferredContext(UINT flags, ID3D11DeviceContext** out)
{
    return inner_->CreateDeferredContext(flags, out);
}

HRESULT SeamDevice::OpenSharedResource(HANDLE resource, REFIID riid, void** out)
{
    return inner_->OpenSharedResource(resource, riid, out);
}

HRESULT SeamDevice::CheckFormatSupport(DXGI_FORMAT format, UINT* support)
{
    return inner_->CheckFormatSupport(format, support);
}

HRESULT SeamDevice::CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount, UINT* levels)
{
    return inner_->CheckMultisampleQualityLevels(format, sampleCount, levels);
}

void SeamDevice::CheckCounterInfo(D3D11_COUNTER_INFO* info) { inner_->CheckCounterInfo(info); }

HRESULT SeamDevice::CheckCounter(const D3D11_COUNTER_DESC* desc, D3D11_COUNTER_TYPE* type, UINT* active,
                                 LPSTR name, UINT* nameLength, LPSTR units, UINT* unitsLength,
                                 LPSTR description, UINT* descriptionLength)
{
    return inner_->CheckCounter(desc, type, active, name, nameLength, units, unitsLength, description,
                                descriptionLength);
}

// Private data is stored on the inner device, so data set through the seam is visible there and
// the reverse.
HRESULT SeamDevice::GetPrivateData(REFGUID guid, UINT* size, void* data)
{
    return inner_->GetPrivateData(guid, size, data);
}

HRESULT SeamDevice::SetPrivateData(REFGUID guid, UINT size, const void* data)
{
    return inner_->SetPrivateData(guid, size, data);
}

HRESULT SeamDevice::SetPrivateDataInterface(REFGUID guid, const IUnknown* data)
{
    return inner_->SetPrivateDataInterface(guid, data);
}

D3D_FEATURE_LEVEL SeamDevice::GetFeatureLevel() { return inner_->GetFeatureLevel(); }

UINT SeamDevice::GetCreationFlags() { return inner_->GetCreationFlags(); }

// Removal state is the inner device's.
HRESULT SeamDevice::GetDeviceRemovedReason() { return inner_->GetDeviceRemovedReason(); }

void SeamDevice::GetImmediateContext(ID3D11DeviceContext** out)
{
    // Hold runs first. PluginHost's constructor calls this method when the seam is served, so Hold
    // is reached during host construction; the context handed back belongs to the inner device.
    immediateContextPark_.Hold();
    inner_->GetImmediateContext(out);
}

HRESULT SeamDevice::SetExceptionMode(UINT flags) { return inner_->SetExceptionMode(flags); }

UINT SeamDevice::GetExceptionMode() { return inner_->GetExceptionMode(); }
