// Test seam: a Direct3D 11 device that forwards every call to a real device, except the few whose
// answers a test chooses: the D3D11_OPTIONS2 feature query (which Wine does not implement), shader
// creation and single failed view creations. It can hold a caller inside a call until the test lets it go.
// It also keeps the last depth-stencil and sampler descriptions asked for, because the runtime
// reports fields that are unused (a disabled depth test's function and write mask, a non-anisotropic
// filter's anisotropy, a clamping sampler's border colour) as defaults.
#pragma once

#include "call_park.h"

#include <d3d11.h>
#include <wrl/client.h>

#include <atomic>

struct DeviceSeams {
    // The TypedUAVLoadAdditionalFormats answer of a successful D3D11_OPTIONS2 query.
    BOOL typedUavLoadAdditionalFormats = FALSE;
    // Vertex and pixel shader creation fail with this code when it is a failure.
    HRESULT shaderCreationResult = S_OK;
    // What the D3D11_OPTIONS2 query returns; a failure still writes the answer into the record, so that
    // a caller which ignores the result shows.
    HRESULT options2Result = S_OK;
};

class SeamDevice final : public ID3D11Device {
public:
    // Starts with one reference, which the caller owns.
    SeamDevice(ID3D11Device* inner, DeviceSeams seams);
    SeamDevice(const SeamDevice&) = delete;
    SeamDevice& operator=(const SeamDevice&) = delete;

    // The next shader-resource or render-target view creation fails with E_OUTOFMEMORY; later ones work.
    void FailNextShaderResourceView() { failNextShaderResourceView_ = true; }
    void FailNextRenderTargetView() { failNextRenderTargetView_ = true; }
    // Where an armed GetImmediateContext or render-target view creation parks its caller, inside the plugin.
    CallPark& ImmediateContextPark() { return immediateContextPark_; }
    CallPark& RenderTargetViewPark() { return renderTargetViewPark_; }

    // The size of the record that the last D3D11_OPTIONS2 query passed, 0 before any.
    UINT LastOptions2RecordSize() const { return lastOptions2RecordSize_; }
    const D3D11_DEPTH_STENCIL_DESC& LastDepthStencilDescription() const { return lastDepthStencilDescription_; }
    const D3D11_SAMPLER_DESC& LastSamplerDescription() const { return lastSamplerDescription_; }

    HRESULT STDMETHODCALLTYPE QueryInterface(REFIID riid, void** object) override;
    ULONG STDMETHODCALLTYPE AddRef() override;
    ULONG STDMETHODCALLTYPE Release() override;

    HRESULT STDMETHODCALLTYPE CheckFeatureSupport(D3D11_FEATURE feature, void* data, UINT size) override;

    HRESULT STDMETHODCALLTYPE CreateBuffer(const D3D11_BUFFER_DESC* desc, const D3D11_SUBRESOURCE_DATA* init,
                                           ID3D11Buffer** out) override;
    HRESULT STDMETHODCALLTYPE CreateTexture1D(const D3D11_TEXTURE1D_DESC* desc, const D3D11_SUBRESOURCE_DATA* init,
                                              ID3D11Texture1D** out) override;
    HRESULT STDMETHODCALLTYPE CreateTexture2D(const D3D11_TEXTURE2D_DESC* desc, const D3D11_SUBRESOURCE_DATA* init,
                                              ID3D11Texture2D** out) override;
    HRESULT STDMETHODCALLTYPE CreateTexture3D(const D3D11_TEXTURE3D_DESC* desc, const D3D11_SUBRESOURCE_DATA* init,
                                              ID3D11Texture3D** out) override;
    HRESULT STDMETHODCALLTYPE CreateShaderResourceView(ID3D11Resource* resource,
                                                       const D3D11_SHADER_RESOURCE_VIEW_DESC* desc,
                                                       ID3D11ShaderResourceView** out) override;
    HRESULT STDMETHODCALLTYPE CreateUnorderedAccessView(ID3D11Resource* resource,
                                                        const D3D11_UNORDERED_ACCESS_VIEW_DESC* desc,
                                                        ID3D11UnorderedAccessView** out) override;
    HRESULT STDMETHODCALLTYPE CreateRenderTargetView(ID3D11Resource* resource, const D3D11_RENDER_TARGET_VIEW_DESC* desc,
                                                     ID3D11RenderTargetView** out) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilView(ID3D11Resource* resource, const D3D11_DEPTH_STENCIL_VIEW_DESC* desc,
                                                     ID3D11DepthStencilView** out) override;
    HRESULT STDMETHODCALLTYPE CreateInputLayout(const D3D11_INPUT_ELEMENT_DESC* elements, UINT count,
                                                const void* bytecode, SIZE_T size, ID3D11InputLayout** out) override;
    HRESULT STDMETHODCALLTYPE CreateVertexShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                                 ID3D11VertexShader** out) override;
    HRESULT STDMETHODCALLTYPE CreateGeometryShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                                   ID3D11GeometryShader** out) override;
    HRESULT STDMETHODCALLTYPE CreateGeometryShaderWithStreamOutput(const void* bytecode, SIZE_T size,
                                                                   const D3D11_SO_DECLARATION_ENTRY* entries,
                                                                   UINT entryCount, const UINT* strides,
                                                                   UINT strideCount, UINT rasterizedStream,
                                                                   ID3D11ClassLinkage* linkage,
                                                                   ID3D11GeometryShader** out) override;
    HRESULT STDMETHODCALLTYPE CreatePixelShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                                ID3D11PixelShader** out) override;
    HRESULT STDMETHODCALLTYPE CreateHullShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                               ID3D11HullShader** out) override;
    HRESULT STDMETHODCALLTYPE CreateDomainShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                                 ID3D11DomainShader** out) override;
    HRESULT STDMETHODCALLTYPE CreateComputeShader(const void* bytecode, SIZE_T size, ID3D11ClassLinkage* linkage,
                                                  ID3D11ComputeShader** out) override;
    HRESULT STDMETHODCALLTYPE CreateClassLinkage(ID3D11ClassLinkage** out) override;
    HRESULT STDMETHODCALLTYPE CreateBlendState(const D3D11_BLEND_DESC* desc, ID3D11BlendState** out) override;
    HRESULT STDMETHODCALLTYPE CreateDepthStencilState(const D3D11_DEPTH_STENCIL_DESC* desc,
                                                      ID3D11DepthStencilState** out) override;
    HRESULT STDMETHODCALLTYPE CreateRasterizerState(const D3D11_RASTERIZER_DESC* desc,
                                                    ID3D11RasterizerState** out) override;
    HRESULT STDMETHODCALLTYPE CreateSamplerState(const D3D11_SAMPLER_DESC* desc, ID3D11SamplerState** out) override;
    HRESULT STDMETHODCALLTYPE CreateQuery(const D3D11_QUERY_DESC* desc, ID3D11Query** out) override;
    HRESULT STDMETHODCALLTYPE CreatePredicate(const D3D11_QUERY_DESC* desc, ID3D11Predicate** out) override;
    HRESULT STDMETHODCALLTYPE CreateCounter(const D3D11_COUNTER_DESC* desc, ID3D11Counter** out) override;
    HRESULT STDMETHODCALLTYPE CreateDeferredContext(UINT flags, ID3D11DeviceContext** out) override;
    HRESULT STDMETHODCALLTYPE OpenSharedResource(HANDLE resource, REFIID riid, void** out) override;
    HRESULT STDMETHODCALLTYPE CheckFormatSupport(DXGI_FORMAT format, UINT* support) override;
    HRESULT STDMETHODCALLTYPE CheckMultisampleQualityLevels(DXGI_FORMAT format, UINT sampleCount,
                                                            UINT* levels) override;
    void STDMETHODCALLTYPE CheckCounterInfo(D3D11_COUNTER_INFO* info) override;
    HRESULT STDMETHODCALLTYPE CheckCounter(const D3D11_COUNTER_DESC* desc, D3D11_COUNTER_TYPE* type, UINT* active,
                                           LPSTR name, UINT* nameLength, LPSTR units, UINT* unitsLength,
                                           LPSTR description, UINT* descriptionLength) override;
    HRESULT STDMETHODCALLTYPE GetPrivateData(REFGUID guid, UINT* size, void* data) override;
    HRESULT STDMETHODCALLTYPE SetPrivateData(REFGUID guid, UINT size, const void* data) override;
    HRESULT STDMETHODCALLTYPE SetPrivateDataInterface(REFGUID guid, const IUnknown* data) override;
    D3D_FEATURE_LEVEL STDMETHODCALLTYPE GetFeatureLevel() override;
    UINT STDMETHODCALLTYPE GetCreationFlags() override;
    HRESULT STDMETHODCALLTYPE GetDeviceRemovedReason() override;
    void STDMETHODCALLTYPE GetImmediateContext(ID3D11DeviceContext** out) override;
    HRESULT STDMETHODCALLTYPE SetExceptionMode(UINT flags) override;
    UINT STDMETHODCALLTYPE GetExceptionMode() override;

private:
    ~SeamDevice() = default;

    Microsoft::WRL::ComPtr<ID3D11Device> inner_;
    DeviceSeams seams_;
    UINT lastOptions2RecordSize_ = 0;
    D3D11_DEPTH_STENCIL_DESC lastDepthStencilDescription_{};
    D3D11_SAMPLER_DESC lastSamplerDescription_{};
    std::atomic<ULONG> references_{1};
    std::atomic<bool> failNextShaderResourceView_{false};
    std::atomic<bool> failNextRenderTargetView_{false};
    CallPark immediateContextPark_;
    CallPark renderTargetViewPark_;
};

// A seam device over `inner`, owned by the holder returned.
Microsoft::WRL::ComPtr<SeamDevice> NewSeamDevice(ID3D11Device* inner, DeviceSeams seams = {});
