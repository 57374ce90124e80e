// A 32-bit float depth buffer of chosen depths and a colour texture to shade, on a real Direct3D 11 device.
#include "ssao_test_scene.h"

#include <gtest/gtest.h>

#include <cstring>

namespace {

// One texel of the depth-stencil texture: a 32-bit float depth, then the stencil byte and 24
// unused bits, which FillDepth writes as zero.
struct DepthStencilTexel {
    float depth;
    std::uint32_t stencilAndPadding;
};
static_assert(sizeof(DepthStencilTexel) == 8, "R32G8X24 texels are 64 bits");

// Every texture in the scene shares this size and a single mip level, which CopyResource needs to
// copy between them.
D3D11_TEXTURE2D_DESC TextureDescription(DXGI_FORMAT format, UINT bindFlags)
{
    D3D11_TEXTURE2D_DESC description{};
    description.Width = SsaoTestScene::kWidth;
    description.Height = SsaoTestScene::kHeight;
    description.MipLevels = 1;
    description.ArraySize = 1;
    description.Format = format;
    description.SampleDesc.Count = 1;
    description.Usage = D3D11_USAGE_DEFAULT;
    description.BindFlags = bindFlags;
    return description;
}

} // namespace

SsaoTestScene::SsaoTestScene(ID3D11Device* sceneDevice) : device(sceneDevice)
{
    // With no device, nothing is created and every member stays empty.
    if (!device)
        return;
    device->GetImmediateContext(&context);

    // Typeless, so the same texture can be viewed both as a D32 depth-stencil target and as an R32
    // float shader resource.
    const D3D11_TEXTURE2D_DESC depth =
        TextureDescription(DXGI_FORMAT_R32G8X24_TYPELESS, D3D11_BIND_DEPTH_STENCIL | D3D11_BIND_SHADER_RESOURCE);
    EXPECT_EQ(device->CreateTexture2D(&depth, nullptr, &depthTexture), S_OK);
    D3D11_DEPTH_STENCIL_VIEW_DESC depthStencil{};
    depthStencil.Format = DXGI_FORMAT_D32_FLOAT_S8X24_UINT;
    depthStencil.ViewDimension = D3D11_DSV_DIMENSION_TEXTURE2D;
    EXPECT_EQ(device->CreateDepthStencilView(depthTexture.Get(), &depthStencil, &depthStencilView), S_OK);
    D3D11_SHADER_RESOURCE_VIEW_DESC depthPlane{};
    // Reads only the depth plane as float; the stencil bits are left out of the view.
    depthPlane.Format = DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS;
    depthPlane.ViewDimension = D3D11_SRV_DIMENSION_TEXTURE2D;
    depthPlane.Texture2D.MipLevels = 1;
    EXPECT_EQ(device->CreateShaderResourceView(depthTexture.Get(), &depthPlane, &depthView), S_OK);

    colorTexture = NewColorTexture();
    // A null description makes the view take the texture's own format and first mip.
    EXPECT_EQ(device->CreateRenderTargetView(colorTexture.Get(), nullptr, &colorView), S_OK);
}

Microsoft::WRL::ComPtr<ID3D11Texture2D> SsaoTestScene::NewColorTexture()
{
    const D3D11_TEXTURE2D_DESC color = TextureDescription(DXGI_FORMAT_R8G8B8A8_UNORM, D3D11_BIND_RENDER_TARGET);
    Microsoft::WRL::ComPtr<ID3D11Texture2D> texture;
    EXPECT_EQ(device->CreateTexture2D(&color, nullptr, &texture), S_OK);
    return texture;
}

float SsaoTestScene::HardwareDepth(float viewDepth)
{
    // This is the projection below applied to a view depth z: (range*z - near*range) / z =
    // range*(1 - near/z). A depth equal to kNear gives 0 and one equal to kFar gives 1.
    return kFar / (kFar - kNear) * (1.0f - kNear / viewDepth);
}

GFSDK_SSAO_Matrix SsaoTestScene::Projection()
{
    GFSDK_SSAO_Matrix matrix{};
    const float range = kFar / (kFar - kNear);
    // Rows 0 and 1 pass x and y through unscaled; only depth is mapped.
    matrix.Data.Array[0] = 1.0f;
    matrix.Data.Array[5] = 1.0f;
    // Row-major indices: 10 is row 2, column 2 (A), 11 is row 2, column 3 (C), and 14 is row 3,
    // column 2 (B); row 3, column 3 (E) stays 0.
    matrix.Data.Array[10] = range;
    matrix.Data.Array[11] = 1.0f;
    matrix.Data.Array[14] = -kNear * range;
    matrix.Layout = GFSDK_SSAO_ROW_MAJOR_ORDER;
    return matrix;
}

void SsaoTestScene::FillDepth(const std::function<float(UINT x, UINT y)>& hardwareDepth)
{
    // Depth-stencil resources take no UpdateSubresource, so the depths travel through a copy.
    std::vector<DepthStencilTexel> texels(kWidth * kHeight);
    for (UINT y = 0; y < kHeight; ++y) {
        for (UINT x = 0; x < kWidth; ++x)
            texels[y * kWidth + x] = {hardwareDepth(x, y), 0};
    }
    // Each row is kWidth texels of 8 bytes; the slice pitch is unused for a 2D texture.
    const D3D11_SUBRESOURCE_DATA data{texels.data(), kWidth * sizeof(DepthStencilTexel), 0};
    // No bind flags, but the same format and size as the depth texture, which is what CopyResource
    // needs.
    const D3D11_TEXTURE2D_DESC upload = TextureDescription(DXGI_FORMAT_R32G8X24_TYPELESS, 0);
    Microsoft::WRL::ComPtr<ID3D11Texture2D> source;
    ASSERT_EQ(device->CreateTexture2D(&upload, &data, &source), S_OK);
    context->CopyResource(depthTexture.Get(), source.Get());
}

void SsaoTestScene::FillColor(std::uint32_t rgba)
{
    // Each byte is scaled to 0..1; a UNORM target stores those values back as the same bytes.
    const float color[4] = {Channel(rgba, 0) / 255.0f, Channel(rgba, 1) / 255.0f, Channel(rgba, 2) / 255.0f,
                            Channel(rgba, 3) / 255.0f};
    context->ClearRenderTargetView(colorView.Get(), color);
}

std::vector<std::uint32_t> SsaoTestScene::ReadColor()
{
    D3D11_TEXTURE2D_DESC staging = TextureDescription(DXGI_FORMAT_R8G8B8A8_UNORM, 0);
    // A staging texture is the only kind the CPU can map for reading, so the colour texture is
    // copied into it first.
    staging.Usage = D3D11_USAGE_STAGING;
    staging.CPUAccessFlags = D3D11_CPU_ACCESS_READ;
    Microsoft::WRL::ComPtr<ID3D11Texture2D> readback;
    std::vector<std::uint32_t> texels(kWidth * kHeight);
    EXPECT_EQ(device->CreateTexture2D(&staging, nullptr, &readback), S_OK);
    // When creation or mapping fails, the EXPECT has already reported it and the caller gets all
    // zeros.
    if (!readback)
        return texels;
    context->CopyResource(readback.Get(), colorTexture.Get());
    D3D11_MAPPED_SUBRESOURCE mapped{};
    EXPECT_EQ(context->Map(readback.Get(), 0, D3D11_MAP_READ, 0, &mapped), S_OK);
    if (!mapped.pData)
        return texels;
    // Rows are copied one at a time because RowPitch may be wider than kWidth*4 bytes.
    for (UINT y = 0; y < kHeight; ++y) {
        std::memcpy(&texels[y * kWidth], static_cast<const std::uint8_t*>(mapped.pData) + y * mapped.RowPitch,
                    kWidth * sizeof(std::uint32_t));
    }
    context->Unmap(readback.Get(), 0);
    return texels;
}

void SsaoTestScene::BindTargets()
{
    // Makes the scene's colour and depth-stencil views the current targets, as a caller's frame
    // would.
    context->OMSetRenderTargets(1, colorView.GetAddressOf(), depthStencilView.Get());
}

std::uint8_t Channel(std::uint32_t rgba, int channel)
{
    // Channel 0 is red in the low byte, matching the byte order of R8G8B8A8 texels on a
    // little-endian machine.
    return static_cast<std::uint8_t>(rgba >> (8 * channel));
}

std::uint32_t PackRgba(std::uint8_t red, std::uint8_t green, std::uint8_t blue, std::uint8_t alpha)
{
    // For example, PackRgba(10, 20, 30, 40) = 0x281E140A.
    return std::uint32_t{red} | std::uint32_t{green} << 8 | std::uint32_t{blue} << 16 | std::uint32_t{alpha} << 24;
}
