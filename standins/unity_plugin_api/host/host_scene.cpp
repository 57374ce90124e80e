// A minimal frame for plugin tests, with shaders compiled when the scene is made.
#include "host_scene.h"

#include "plugin_host.h"

#include <d3dcompiler.h>

#include <cstring>

namespace {

const char kVertexShader[] = "float4 main(float3 position : POSITION) : SV_Position { return float4(position, 1); }";
const char kPixelShader[] = "float4 main() : SV_Target { return float4(1, 0.5, 0.25, 1); }";

void Check(HRESULT hr, const char* what)
{
    if (FAILED(hr))
        throw HostError(what, hr);
}

// Compiles with entry point main; the target profile string also serves as the source name in
// compiler messages. A failed compile throws through Check, so callers never receive an empty
// blob.
Microsoft::WRL::ComPtr<ID3DBlob> Compile(const char* source, const char* target)
{
    Microsoft::WRL::ComPtr<ID3DBlob> code;
    Microsoft::WRL::ComPtr<ID3DBlob> errors;
    Check(D3DCompile(source, std::strlen(source), target, nullptr, nullptr, "main", target, 0, 0,
                     code.GetAddressOf(), errors.GetAddressOf()),
          "D3DCompile");
    return code;
}

} // namespace

HostScene::HostScene(ID3D11Device& device, UINT width, UINT height) : width_(width), height_(height)
{
    // Zero-initialised, so CPU access, misc flags and every other unset field stay 0; the same
    // description is reused for the depth texture with only its format and bind flags changed.
    D3D11_TEXTURE2D_DESC texture{};
    texture.Width = width;
    texture.Height = height;
    texture.MipLevels = 1;
    texture.ArraySize = 1;
    texture.SampleDesc.Count = 1;
    texture.Usage = D3D11_USAGE_DEFAULT;
    texture.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
    texture.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    Check(device.CreateTexture2D(&texture, nullptr, colorTexture_.GetAddressOf()), "CreateTexture2D colour");
    Check(device.CreateRenderTargetView(colorTexture_.Get(), nullptr, colorView_.GetAddressOf()),
          "CreateRenderTargetView");

    // Typeless, so one texture can take both the depth-stencil view below and shader-resource
    // views a plugin makes in a compatible format; a texture with a typed depth format cannot also
    // be bound as a shader resource.
    texture.Format = DXGI_FORMAT_R32G8X24_TYPELESS;
    texture.BindFlags = D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE;
    Check(device.CreateTexture2D(&texture, nullptr, depthTexture_.GetAddressOf()), "CreateTexture2D depth");
    D3D11_DEPTH_STENCIL_VIEW_DESC depthView{};
    // The view fixes the typed reading of the typeless texture: 32-bit float depth plus 8-bit
    // stencil.
    depthView.Format = DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
    depthView.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    Check(device.CreateDepthStencilView(depthTexture_.Get(), &depthView, depthView_.GetAddressOf()),
          "CreateDepthStencilView");

    // Both shaders are compiled each time a scene is made. The vertex shader passes the position
    // through with w = 1, so x and y are already clip coordinates and z is the depth written.
    auto vertexCode = Compile(kVertexShader, "vs_5_0");
    // The pixel shader writes (1, 0.5, 0.25, 1); in the R8G8B8A8_UNORM target that rounds to the
    // bytes 255, 128, 64, 255.
    auto pixelCode = Compile(kPixelShader, "ps_5_0");
    Check(device.CreateVertexShader(vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(), nullptr,
                                    vertexShader_.GetAddressOf()),
          "CreateVertexShader");
    Check(device.CreatePixelShader(pixelCode->GetBufferPointer(), pixelCode->GetBufferSize(), nullptr,
                                   pixelShader_.GetAddressOf()),
          "CreatePixelShader");
    // One float3 at byte offset 0 in slot 0, matching the POSITION input of the vertex shader and
    // the 12-byte stride Draw binds.
    const D3D11_INPUT_ELEMENT_DESC position{"POSITION", 0, DXGI_FORMAT_R32G32B32_FLOAT, 0, 0,
                                            D3D11_INPUT_PER_VERTEX_DATA, 0};
    Check(device.CreateInputLayout(&position, 1, vertexCode->GetBufferPointer(), vertexCode->GetBufferSize(),
                                   inputLayout_.GetAddressOf()),
          "CreateInputLayout");

    // Three vertices at z = 0.5: (-0.9, -0.9), (0, 0.9) and (0.9, -0.9). They run clockwise on
    // screen, which the default rasterizer state treats as front-facing.
    const float triangle[] = {-0.9f, -0.9f, 0.5f, 0.0f, 0.9f, 0.5f, 0.9f, -0.9f, 0.5f};
    D3D11_BUFFER_DESC buffer{};
    buffer.ByteWidth = sizeof triangle;
    // Immutable, so the contents must be given at creation; the two pitches in data are not used
    // for buffers.
    buffer.Usage = D3D11_USAGE_IMMUTABLE;
    buffer.BindFlags = D3D11_BIND_VERTEX_BUFFER;
    const D3D11_SUBRESOURCE_DATA data{triangle, 0, 0};
    Check(device.CreateBuffer(&buffer, &data, vertexBuffer_.GetAddressOf()), "CreateBuffer");
}

void HostScene::Draw(ID3D11DeviceContext& context)
{
    // OMSetRenderTargets takes an array of views, so the raw pointer is held in a local whose
    // address is passed.
    ID3D11RenderTargetView* colorView = colorView_.Get();
    context.OMSetRenderTargets(1, &colorView, depthView_.Get());
    const float clear[4] = {0, 0, 0, 1};
    context.ClearRenderTargetView(colorView, clear);
    // Depth is cleared to 1.0 and stencil to 0 on each call, so the triangle at 0.5 passes a
    // less-than depth test.
    context.ClearDepthStencilView(depthView_.Get(), D3D11_CLEAR_DEPTH | D3D11_CLEAR_STENCIL, 1.0f, 0);
    // Covers the whole target with depth range 0 to 1; for a 64 by 64 scene, clip x from -0.9 to
    // 0.9 maps to pixels 3.2 to 60.8.
    const D3D11_VIEWPORT viewport{0, 0, static_cast<float>(width_), static_cast<float>(height_), 0, 1};
    context.RSSetViewports(1, &viewport);

    const UINT stride = 3 * sizeof(float);
    const UINT offset = 0;
    ID3D11Buffer* vertexBuffer = vertexBuffer_.Get();
    // Only input assembly, shaders, targets and viewport are set here; rasterizer, blend and
    // depth-stencil states are whatever the context already holds.
    context.IASetInputLayout(inputLayout_.Get());
    context.IASetVertexBuffers(0, 1, &vertexBuffer, &stride, &offset);
    context.IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_TRIANGLELIST);
    context.VSSetShader(vertexShader_.Get(), nullptr, 0);
    context.PSSetShader(pixelShader_.Get(), nullptr, 0);
    // Three vertices from index 0: the single triangle in the buffer.
    context.Draw(3, 0);
}
