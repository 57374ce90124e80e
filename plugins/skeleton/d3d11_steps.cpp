// The engine's device and a cached view of the bound depth buffer.
#include "d3d11_steps.h"

#include "unity_plugin_interface.h"

ID3D11Device* GetD3D11Device(IUnityInterfaces* interfaces)
{
    if (!interfaces)
        return nullptr;
    auto* graphics = static_cast<IUnityGraphicsD3D11*>(interfaces->GetInterface(IUnityGraphicsD3D11_GUID));
    return graphics ? graphics->GetDevice() : nullptr;
}

bool UpdateDepthSrv(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Resource*& depthResource,
                    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView>& depthSrv)
{
    Microsoft::WRL::ComPtr<ID3D11DepthStencilView> depthView;
    context->OMGetRenderTargets(0, nullptr, depthView.GetAddressOf());
    if (!depthView)
        return false;
    Microsoft::WRL::ComPtr<ID3D11Resource> resource;
    depthView->GetResource(resource.GetAddressOf());
    if (resource.Get() != depthResource) {
        depthSrv.Reset();
        D3D11_SHADER_RESOURCE_VIEW_DESC description{};
        description.Format = DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS;
        description.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
        description.Texture2D.MostDetailedMip = 0;
        description.Texture2D.MipLevels = 1;
        device->CreateShaderResourceView(resource.Get(), &description, depthSrv.GetAddressOf());
        // Only a resource that got its view counts as seen, so a failed view is tried again next time.
        depthResource = depthSrv ? resource.Get() : nullptr;
    }
    return true;
}
