// Test frame for the depth copy: depth pattern, destination textures and readback.
#include "depth_copy_frame.h"

#include "kDepthPatternPixelShader.h"
#include "kDepthPatternVertexShader.h"
#include "plugin_host.h"

#include <cstring>

namespace {

// Turns a failed HRESULT into a HostError that carries the step's name, so a frame that is only
// partly built throws instead of being used.
void Check(HRESULT hr, const char* what)
{
    if (FAILED(hr))
        throw HostError(what, hr);
}

} // namespace

// scene_ is declared before the shaders and depthView_, so the scene's depth texture already
// exists when the depth-stencil view is made from it below.
DepthCopyFrame::DepthCopyFrame(ID3D11Device& device, UINT width, UINT height)
    : device_(device), width_(width), height_(height), scene_(device, width, height)
{
    Check(device.CreateVertexShader(kDepthPatternVertexShader, kDepthPatternVertexShader_size, nullptr,
                                    vertexShader_.GetAddressOf()),
          "CreateVertexShader");
    Check(device.CreatePixelShader(kDepthPatternPixelShader, kDepthPatternPixelShader_size, nullptr,
                                   pixelShader_.GetAddressOf()),
          "CreatePixelShader");
    // Depth testing stays on, with ALWAYS and full write. Every fragment of the pattern triangle
    // then overwrites whatever the scene left, whatever its depth.
    D3D11_DEPTH_STENCIL_DESC depth{};
    depth.DepthEnable = TRUE;
    depth.DepthWriteMask = D3D11_DEPTH_WRITE_MASK_ALL;
    depth.DepthFunc = D3D11_COMPARISON_ALWAYS;
    Check(device.CreateDepthStencilState(&depth, writeAlways_.GetAddressOf()), "CreateDepthStencilState");
    D3D11_DEPTH_STENCIL_VIEW_DESC view{};
    // This view reads the scene's texture as 32-bit float depth plus stencil. BindDepth binds it
    // before each event.
    view.Format = DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
    view.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    Check(device.CreateDepthStencilView(scene_.DepthTexture(), &view, depthView_.GetAddressOf()),
          "CreateDepthStencilView");
}

void DepthCopyFrame::DrawScene(ID3D11DeviceContext& context)
{
    scene_.Draw(context);
}

void DepthCopyFrame::Draw(ID3D11DeviceContext& context)
{
    DrawScene(context);
    // No input layout or vertex buffer is bound: Draw(3, 0) feeds three vertices, using the
    // topology that DrawScene bound.
    context.IASetInputLayout(nullptr);
    context.OMSetDepthStencilState(writeAlways_.Get(), 0);
    context.VSSetShader(vertexShader_.Get(), nullptr, 0);
    context.PSSetShader(pixelShader_.Get(), nullptr, 0);
    context.Draw(3, 0);
}

void DepthCopyFrame::BindDepth(ID3D11DeviceContext& context)
{
    context.OMSetRenderTargets(0, nullptr, depthView_.Get());
}

Microsoft::WRL::ComPtr<ID3D11Texture2D> DepthCopyFrame::NewDestination() const
{
    D3D11_TEXTURE2D_DESC description{};
    description.Width = width_;
    description.Height = height_;
    description.MipLevels = 1;
    description.ArraySize = 1;
    description.Format = DXGI_FORMAT_R32_FLOAT;
    description.SampleDesc.Count = 1;
    description.Usage = D3D11_USAGE_DEFAULT;
    // Render-target binding lets the plugin make its view on the texture, and shader-resource
    // binding lets the texture be read.
    description.BindFlags = D3D11_BIND_RENDER_TARGET | D3D11_BIND_SHADER_RESOURCE;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;
    Check(device_.CreateTexture2D(&description, nullptr, texture.GetAddressOf()), "CreateTexture2D destination");
    return texture;
}

std::vector<float> DepthCopyFrame::ReadDepth(ID3D11DeviceContext& context) const
{
    // R32G8X24: the 32-bit float depth, then the stencil byte and 24 unused bits.
    return ReadFirstFloats(context, *scene_.DepthTexture(), 8);
}

std::vector<float> DepthCopyFrame::ReadDestination(ID3D11DeviceContext& context, ID3D11Texture2D& destination) const
{
    // An R32_FLOAT texel is 4 bytes, all of them the float.
    return ReadFirstFloats(context, destination, 4);
}

std::vector<float> DepthCopyFrame::ReadFirstFloats(ID3D11DeviceContext& context, ID3D11Texture2D& texture,
                                                   UINT texelSize) const
{
    D3D11_TEXTURE2D_DESC description;
    texture.GetDesc(&description);
    // The staging texture is the source's description with CPU read access and no bind flags,
    // which staging textures require. Size and format then match, as CopyResource needs.
    description.Usage = D3D11_USAGE_STAGING;
    description.BindFlags = 0;
    description.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> staging;
    Check(device_.CreateTexture2D(&description, nullptr, staging.GetAddressOf()), "CreateTexture2D staging");
    context.CopyResource(staging.Get(), &texture);

    D3D11_MAPPED_SUBRESOURCE mapped;
    Check(context.Map(staging.Get(), 0, D3D11_MAP_READ, 0, &mapped), "Map");
    // The std::size_t widening keeps width times height from overflowing UINT arithmetic.
    std::vector<float> values(std::size_t{width_} * height_);
    // Rows are addressed by RowPitch, which may be larger than width times texelSize. For example,
    // depth texel x=3 of a row starts 3*8 = 24 bytes in, and its first 4 bytes are taken.
    for (UINT y = 0; y < height_; ++y)
        for (UINT x = 0; x < width_; ++x)
            std::memcpy(&values[std::size_t{y} * width_ + x],
                        static_cast<const unsigned char*>(mapped.pData) + std::size_t{y} * mapped.RowPitch +
                            std::size_t{x} * texelSize,
                        sizeof(float));
    // The staging copy is unmapped before it is released at return.
    context.Unmap(staging.Get(), 0);
    return values;
}
