// The skeleton's shared Direct3D 11 steps on a real device: the engine's device and the depth view cache.
#include "d3d11_steps.h"
#include "host_scene.h"
#include "plugin_host.h"
#include "seam_device.h"

#include <gtest/gtest.h>

// The engine's device must come back with no reference added. Release after AddRef returns the
// current count, so `references` is the count before the call. For example, 1 becomes 2 and then
// returns 1.
TEST(D3D11Steps, GetD3D11DeviceReturnsTheEngineDeviceWithoutAReference)
{
    PluginHost host;
    host.Device()->AddRef();
    const ULONG references = host.Device()->Release();
    EXPECT_EQ(GetD3D11Device(host.Interfaces()), host.Device());
    // The count is measured the same way after the call, so an equal result means GetD3D11Device
    // left no reference of its own.
    host.Device()->AddRef();
    EXPECT_EQ(host.Device()->Release(), references);
    // Without engine interfaces there is no device to return.
    EXPECT_EQ(GetD3D11Device(nullptr), nullptr);
}

TEST(D3D11Steps, DepthViewIsRebuiltOnlyWhenAnotherDepthBufferIsBound)
{
    PluginHost host;
    ID3D11Device* device = host.Device();
    HostScene first(*device, 32, 32);
    HostScene second(*device, 32, 32);
    ID3D11Resource* depthResource = nullptr;
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> depthSrv;
    host.RunOnRenderThread([&](ID3D11DeviceContext& context) {
        // With no depth-stencil view bound there is nothing to cache, so the call reports false
        // and leaves depthResource null.
        context.OMSetRenderTargets(0, nullptr, nullptr);
        EXPECT_FALSE(UpdateDepthSrv(device, &context, depthResource, depthSrv));
        EXPECT_EQ(depthResource, nullptr);

        first.Draw(context);
        ASSERT_TRUE(UpdateDepthSrv(device, &context, depthResource, depthSrv));
        ID3D11ShaderResourceView* firstView = depthSrv.Get();
        ASSERT_NE(firstView, nullptr);
        EXPECT_EQ(depthResource, first.DepthTexture());
        // A second call with the same depth buffer bound still returns true, but it must keep the
        // very same view object, not make a new one.
        ASSERT_TRUE(UpdateDepthSrv(device, &context, depthResource, depthSrv));
        EXPECT_EQ(depthSrv.Get(), firstView);
        // This extra reference lets the test watch the release. Once the cache drops its own
        // reference, this one is the last, so Release returns 0.
        firstView->AddRef();

        second.Draw(context);
        ASSERT_TRUE(UpdateDepthSrv(device, &context, depthResource, depthSrv));
        EXPECT_EQ(firstView->Release(), 0u) << "the old view is released";
        EXPECT_EQ(depthResource, second.DepthTexture());
        ASSERT_NE(depthSrv.Get(), nullptr);
        Microsoft::WRL::ComPtr<ID3D11Resource> viewed;
        depthSrv->GetResource(viewed.GetAddressOf());
        EXPECT_EQ(viewed.Get(), second.DepthTexture());
        D3D11_SHADER_RESOURCE_VIEW_DESC description;
        depthSrv->GetDesc(&description);
        // This typeless format reads only the 32-bit float depth plane of a depth texture that
        // also has stencil bits, with one mip, as a plain 2D texture.
        EXPECT_EQ(description.Format, DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS);
        EXPECT_EQ(description.ViewDimension, D3D11_SRV_DIMENSION_TEXTURE2D);
        EXPECT_EQ(description.Texture2D.MipLevels, 1u);

        // With no depth-stencil view bound, the cached view stays as it is.
        context.OMSetRenderTargets(0, nullptr, nullptr);
        // The false return leaves both the cached view and depthResource untouched, so a later
        // bind of the same buffer costs nothing.
        EXPECT_FALSE(UpdateDepthSrv(device, &context, depthResource, depthSrv));
        EXPECT_EQ(depthResource, second.DepthTexture());
    });
}

TEST(D3D11Steps, DepthBufferWhoseViewFailedGetsItAtTheNextCall)
{
    PluginHost host;
    Microsoft::WRL::ComPtr<SeamDevice> device;
    // Attach adopts the reference that new gives, so the ComPtr holds the only one and frees the
    // seam device at the end.
    device.Attach(new SeamDevice(host.Device(), DeviceSeams{}));
    HostScene scene(*host.Device(), 32, 32);
    ID3D11Resource* depthResource = nullptr;
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> depthSrv;
    host.RunOnRenderThread([&](ID3D11DeviceContext& context) {
        scene.Draw(context);
        device->FailNextShaderResourceView();
        // The call still returns true because a depth buffer was bound. The view creation failed,
        // so depthSrv stays null and depthResource is reset.
        ASSERT_TRUE(UpdateDepthSrv(device.Get(), &context, depthResource, depthSrv));
        EXPECT_EQ(depthSrv.Get(), nullptr);
        EXPECT_EQ(depthResource, nullptr) << "a depth buffer without a view is not taken as seen";

        // Because depthResource was reset, this call sees the buffer as new and builds its view.
        ASSERT_TRUE(UpdateDepthSrv(device.Get(), &context, depthResource, depthSrv));
        EXPECT_NE(depthSrv.Get(), nullptr);
        EXPECT_EQ(depthResource, scene.DepthTexture());
    });
}
