// A 32-bit float depth buffer of chosen depths and a colour texture to shade, on a real Direct3D 11 device.
#pragma once

#include "GFSDK_SSAO.h"

#include <d3d11.h>
#include <wrl/client.h>

#include <cstdint>
#include <functional>
#include <vector>

class SsaoTestScene {
public:
    static constexpr UINT kWidth = 64;
    static constexpr UINT kHeight = 32;
    static constexpr float kNear = 1.0f;
    static constexpr float kFar = 100.0f;

    explicit SsaoTestScene(ID3D11Device* sceneDevice);

    // Hardware depth of a perspective projection from kNear to kFar, view depth z in front of the camera.
    static float HardwareDepth(float viewDepth);
    // That projection, row-major for row vectors, with a 90 degree field of view.
    static GFSDK_SSAO_Matrix Projection();

    // Another R8G8B8A8 texture of the scene's size that can be rendered to.
    Microsoft::WRL::ComPtr<ID3D11Texture2D> NewColorTexture();
    void FillDepth(const std::function<float(UINT x, UINT y)>& hardwareDepth);
    void FillColor(std::uint32_t rgba);
    std::vector<std::uint32_t> ReadColor(); // kWidth * kHeight texels, RGBA8 packed with red lowest
    // Binds the colour texture and the depth buffer as an engine would before a plugin event.
    void BindTargets();

    Microsoft::WRL::ComPtr<ID3D11Device> device; // null when no device could be made
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> context;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> depthTexture; // R32G8X24_TYPELESS, depth-stencil and shader bound
    Microsoft::WRL::ComPtr<ID3D11DepthStencilView> depthStencilView;
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> depthView; // the depth plane as R32 float
    Microsoft::WRL::ComPtr<ID3D11Texture2D> colorTexture;       // R8G8B8A8, render-target bound
    Microsoft::WRL::ComPtr<ID3D11RenderTargetView> colorView;
};

// Red, green, blue and alpha of a packed texel.
std::uint8_t Channel(std::uint32_t rgba, int channel);
std::uint32_t PackRgba(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha);
