// Test frame for the depth copy: a depth buffer with a texel-by-texel pattern, a float destination,
// and readback of both.
#pragma once

#include "host_scene.h"

#include <d3d11.h>
#include <wrl/client.h>

#include <vector>

class DepthCopyFrame {
public:
    DepthCopyFrame(ID3D11Device& device, UINT width, UINT height);

    // On the render thread: binds the scene's targets, viewport and triangle topology, as the engine
    // would before a plugin event, and draws the scene: one triangle at depth 0.5 in front of depth 1.0.
    void DrawScene(ID3D11DeviceContext& context);
    // Like DrawScene, then overwrites the depth buffer with the pattern.
    void Draw(ID3D11DeviceContext& context);
    // On the render thread: binds the depth buffer again, as the engine does before each plugin event.
    void BindDepth(ID3D11DeviceContext& context);

    ID3D11Texture2D* DepthTexture() const { return scene_.DepthTexture(); }

    // A new R32_FLOAT texture of the frame's size with render-target binding.
    Microsoft::WRL::ComPtr<ID3D11Texture2D> NewDestination() const;

    // On the render thread: the depth plane of the depth buffer, and the texels of a destination.
    std::vector<float> ReadDepth(ID3D11DeviceContext& context) const;
    std::vector<float> ReadDestination(ID3D11DeviceContext& context, ID3D11Texture2D& destination) const;

private:
    std::vector<float> ReadFirstFloats(ID3D11DeviceContext& context, ID3D11Texture2D& texture, UINT texelSize) const;

    ID3D11Device& device_;
    UINT width_;
    UINT height_;
    HostScene scene_;
    Microsoft::WRL::ComPtr<ID3D11VertexShader> vertexShader_;
    Microsoft::WRL::ComPtr<ID3D11PixelShader> pixelShader_;
    Microsoft::WRL::ComPtr<ID3D11DepthStencilState> writeAlways_;
    Microsoft::WRL::ComPtr<ID3D11DepthStencilView> depthView_;
};
