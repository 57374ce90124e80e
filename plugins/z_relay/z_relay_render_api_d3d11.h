// ZRelay's Direct3D 11 renderer: copies the bound depth buffer into the game's float texture.
#pragma once

#include "render_api.h"

#include <d3d11.h>
#include <wrl/client.h>

// Lifetime follows device events: Initialize builds the pipeline objects, each render event calls
// CopyDepth, and Shutdown releases them, so CopyDepth needs Initialize to have run.
class RenderAPI_D3D11 final : public RenderAPI {
public:
    RenderAPI_D3D11() = default;
    // Nothing is left to release here: the Shutdown event has released every object.
    ~RenderAPI_D3D11() override = default;

    void HandleDeviceEvent(int eventType, IUnityInterfaces* interfaces) override;
    // Reads the feature level through device, so it needs Initialize to have set it.
    bool IsFeatureLevel10OrAbove() override;
    void CopyDepth(ID3D11Texture2D* destTexture) override;
    // False until Initialize's feature query succeeds and reports support.
    bool GetTypedUavLoadAdditionalFormats() override { return typedUavLoadAdditionalFormats; }

private:
    void Initialize(IUnityInterfaces* interfaces);
    void Shutdown();
    void CreatePipelineObjects();
    void UpdateDestRtv(ID3D11Texture2D* texture);

    // Raw pointer set by Initialize; this class never releases it.
    ID3D11Device* device = nullptr;
    Microsoft::WRL::ComPtr<ID3D11VertexShader> vertexShader;
    Microsoft::WRL::ComPtr<ID3D11PixelShader> pixelShader;
    Microsoft::WRL::ComPtr<ID3D11RasterizerState> rasterizerState;
    Microsoft::WRL::ComPtr<ID3D11BlendState> blendState;
    Microsoft::WRL::ComPtr<ID3D11DepthStencilState> depthStencilState;
    Microsoft::WRL::ComPtr<ID3D11SamplerState> samplerState;
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> depthSrv;
    // Kept beside depthSrv and handed with it to UpdateDepthSrv on every copy.
    ID3D11Resource* depthResource = nullptr;
    Microsoft::WRL::ComPtr<ID3D11RenderTargetView> destRtv;
    // Compared by pointer to decide whether destRtv can be reused; set only when a view was
    // created for it.
    ID3D11Texture2D* destTexture = nullptr;
    bool typedUavLoadAdditionalFormats = false;
};
