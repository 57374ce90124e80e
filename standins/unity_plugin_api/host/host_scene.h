// A minimal frame for plugin tests: colour target, float depth buffer with stencil, one triangle.
#pragma once

#include <d3d11.h>
#include <wrl/client.h>

class HostScene {
public:
    // Throws std::runtime_error when a resource or shader cannot be made.
    HostScene(ID3D11Device& device, UINT width, UINT height);

    // Binds the targets, clears them and draws one triangle (3 vertices) that covers part of the
    // target at depth 0.5. The targets stay bound, as the engine leaves them for a plugin event.
    void Draw(ID3D11DeviceContext& context);

    // R32G8X24_TYPELESS with depth-stencil and shader-resource binding.
    ID3D11Texture2D* DepthTexture() const { return depthTexture_.Get(); }
    ID3D11Texture2D* ColorTexture() const { return colorTexture_.Get(); }

private:
    UINT width_;
    UINT height_;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> colorTexture_;
    Microsoft::WRL::ComPtr<ID3D11RenderTargetView> colorView_;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> depthTexture_;
    Microsoft::WRL::ComPtr<ID3D11DepthStencilView> depthView_;
    Microsoft::WRL::ComPtr<ID3D11VertexShader> vertexShader_;
    Microsoft::WRL::ComPtr<ID3D11PixelShader> pixelShader_;
    Microsoft::WRL::ComPtr<ID3D11InputLayout> inputLayout_;
    Microsoft::WRL::ComPtr<ID3D11Buffer> vertexBuffer_;
};
