// ZRelay loaded by the stand-in engine on a real Direct3D 11 device: the depth copy, its state, its views,
// its capability flag and its shaders.
#include "debug_output_capture.h"
#include "depth_copy_frame.h"
#include "device_change_scenarios.h"
#include "device_cycle_stress.h"
#include "dxbc_container.h"
#include "hardware_device.h"
#include "kZRelayCopyDepthPixelShader.h"
#include "kZRelayFullScreenVertexShader.h"
#include "pe_tables.h"
#include "plugin_host.h"
#include "seam_device.h"

#include <d3d11.h>
#include <gtest/gtest.h>
#include <wrl/client.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <string>
#include <utility>
#include <vector>

using Microsoft::WRL::ComPtr;

namespace {

// 64x32 gives 2048 texels, enough for the more than 1000 distinct depths that the pattern test
// asks for.
constexpr UINT kWidth = 64;
constexpr UINT kHeight = 32;

// What the context holds after a render event, in the order the copy sets it.
struct BoundState {
    ComPtr<ID3D11RenderTargetView> renderTarget;
    ComPtr<ID3D11DepthStencilView> depthStencilView;
    ComPtr<ID3D11DepthStencilState> depthStencil;
    UINT stencilRef = ~0u;
    ComPtr<ID3D11RasterizerState> rasterizer;
    ComPtr<ID3D11BlendState> blend;
    UINT sampleMask = 0;
    ComPtr<ID3D11Buffer> indexBuffer;
    DXGI_FORMAT indexFormat = DXGI_FORMAT_UNKNOWN;
    UINT indexOffset = ~0u;
    ComPtr<ID3D11InputLayout> inputLayout;
    ComPtr<ID3D11VertexShader> vertexShader;
    ComPtr<ID3D11PixelShader> pixelShader;
    ComPtr<ID3D11SamplerState> sampler;
    ComPtr<ID3D11ShaderResourceView> depthSrv;
};

// Each getter adds a reference that the ComPtrs take over. The returned state therefore keeps the
// bound objects alive after the context is cleared or the plugin lets them go.
BoundState ReadBoundState(ID3D11DeviceContext& context)
{
    BoundState state;
    // Only slot 0 of the render targets is read. The copy draws into one target.
    context.OMGetRenderTargets(1, state.renderTarget.GetAddressOf(), state.depthStencilView.GetAddressOf());
    context.OMGetDepthStencilState(state.depthStencil.GetAddressOf(), &state.stencilRef);
    context.RSGetState(state.rasterizer.GetAddressOf());
    // The blend factor is read only because the call needs somewhere to write it. No test checks
    // it.
    FLOAT blendFactor[4];
    context.OMGetBlendState(state.blend.GetAddressOf(), blendFactor, &state.sampleMask);
    context.IAGetIndexBuffer(state.indexBuffer.GetAddressOf(), &state.indexFormat, &state.indexOffset);
    context.IAGetInputLayout(state.inputLayout.GetAddressOf());
    context.VSGetShader(state.vertexShader.GetAddressOf(), nullptr, nullptr);
    context.PSGetShader(state.pixelShader.GetAddressOf(), nullptr, nullptr);
    context.PSGetSamplers(0, 1, state.sampler.GetAddressOf());
    context.PSGetShaderResources(0, 1, state.depthSrv.GetAddressOf());
    return state;
}

// References to an object besides the caller's one.
ULONG OtherReferences(IUnknown* object)
{
    // Release returns the count after it, which equals the count before AddRef. Subtracting the
    // caller's own reference leaves the others. For example, caller, plugin and context give 3 − 1
    // = 2.
    object->AddRef();
    return object->Release() - 1;
}

// The ComPtr lets go of its reference on return. The raw pointer is only compared, and the tests'
// own ComPtrs keep the resource alive.
ID3D11Resource* ResourceOf(ID3D11View* view)
{
    ComPtr<ID3D11Resource> resource;
    view->GetResource(resource.GetAddressOf());
    return resource.Get();
}

// The stand-in engine with ZRelay loaded, and the frame that a render event copies from.
class ZRelayHost {
public:
    // host, plugin and the two exports are built in that order of declaration, so Load has run
    // before the exports are looked up.
    explicit ZRelayHost(HostOptions options = {})
        : host(options), plugin(host.Load(L"ZRelay.dll")),
          setTexture_(plugin.Export<void(ID3D11Texture2D*)>("SetDepthCopyTextureFromUnity")),
          typedUavLoadAdditionalFormats_(plugin.Export<bool()>("TypedUAVLoadAdditionalFormats"))
    {
    }

    void SetDepthCopyTexture(ID3D11Texture2D* texture) { setTexture_(texture); }
    bool TypedUavLoadAdditionalFormats() { return typedUavLoadAdditionalFormats_(); }

    // Draws the frame as the engine would, issues one render event and returns the event's statistics.
    D3D11_QUERY_DATA_PIPELINE_STATISTICS DrawFrameAndCopy(DepthCopyFrame& frame, int eventId = 0)
    {
        // The pipeline statistics query begins after the frame is drawn and ends after the event,
        // so it counts only the event's work.
        ComPtr<ID3D11Query> query;
        const D3D11_QUERY_DESC description{D3D11_QUERY_PIPELINE_STATISTICS, 0};
        if (FAILED(host.Device()->CreateQuery(&description, query.GetAddressOf())))
            throw std::runtime_error("no pipeline statistics query");
        host.RunOnRenderThread([&](ID3D11DeviceContext& context) {
            frame.Draw(context);
            context.Begin(query.Get());
        });
        // The event runs between the two render-thread steps that open and close the query.
        plugin.IssueRenderEvent(eventId);
        D3D11_QUERY_DATA_PIPELINE_STATISTICS statistics{};
        host.RunOnRenderThread([&](ID3D11DeviceContext& context) {
            context.End(query.Get());
            // GetData returns S_FALSE while the result is pending, so the loop sleeps 1 ms between
            // polls.
            while (context.GetData(query.Get(), &statistics, sizeof statistics, 0) == S_FALSE)
                Sleep(1);
        });
        return statistics;
    }

    BoundState State()
    {
        BoundState state;
        // The state is read on the render thread, where the context is used.
        host.RunOnRenderThread([&](ID3D11DeviceContext& context) { state = ReadBoundState(context); });
        return state;
    }

    PluginHost host;
    HostedPlugin& plugin;

private:
    void (*setTexture_)(ID3D11Texture2D*);
    bool (*typedUavLoadAdditionalFormats_)();
};

// ZRelay on a seam device over a real one, with its frame and the game's destination set.
class ZRelayOnSeamDevice : public testing::Test {
protected:
    // The destination is set here, after every member below exists.
    ZRelayOnSeamDevice() { zrelay.SetDepthCopyTexture(destination.Get()); }

    // The members build on each other in order of declaration. The seam device wraps the real one,
    // the host serves the seam device, and the frame and its destination live on the real device.
    const HardwareDevice real;
    const ComPtr<SeamDevice> device = NewSeamDevice(real.Get());
    ZRelayHost zrelay{Serving(device.Get())};
    DepthCopyFrame frame{*real.Get(), kWidth, kHeight};
    const ComPtr<ID3D11Texture2D> destination = frame.NewDestination();
};

} // namespace

TEST(ZRelay, OneEventCopiesEveryDepthTexelExactly)
{
    ZRelayHost zrelay;
    DepthCopyFrame frame(*zrelay.host.Device(), kWidth, kHeight);
    const ComPtr<ID3D11Texture2D> destination = frame.NewDestination();
    zrelay.SetDepthCopyTexture(destination.Get());
    zrelay.DrawFrameAndCopy(frame);

    std::vector<float> depth, copy;
    zrelay.host.RunOnRenderThread([&](ID3D11DeviceContext& context) {
        depth = frame.ReadDepth(context);
        copy = frame.ReadDestination(context, *destination.Get());
    });
    ASSERT_EQ(copy.size(), depth.size());
    // The copy of the depth values is sorted so that std::unique can count distinct values.
    std::vector<float> distinct = depth;
    std::sort(distinct.begin(), distinct.end());
    // More than 1000 distinct depths mean a faulty copy is unlikely to match the pattern by
    // chance.
    ASSERT_GT(std::unique(distinct.begin(), distinct.end()) - distinct.begin(), 1000) << "the pattern must vary";
    std::size_t mismatches = 0;
    for (std::size_t i = 0; i < depth.size(); ++i) {
        // mismatches++ == 0 reports only the first mismatch but counts all of them.
        if (std::memcmp(&depth[i], &copy[i], sizeof(float)) != 0 && mismatches++ == 0)
            ADD_FAILURE() << "first mismatch at x " << i % kWidth << ", y " << i / kWidth << ": depth " << depth[i]
                          << ", copy " << copy[i];
    }
    EXPECT_EQ(mismatches, 0u);
}

TEST_F(ZRelayOnSeamDevice, EventBindsTheCopyStateWithoutDepthTestStencilOrBlend)
{
    zrelay.DrawFrameAndCopy(frame);
    const BoundState state = zrelay.State();

    ASSERT_TRUE(state.renderTarget);
    EXPECT_EQ(ResourceOf(state.renderTarget.Get()), destination.Get());
    D3D11_RENDER_TARGET_VIEW_DESC target;
    state.renderTarget->GetDesc(&target);
    EXPECT_EQ(target.Format, DXGI_FORMAT_R32_FLOAT);
    EXPECT_EQ(target.ViewDimension, D3D11_RTV_DIMENSION_TEXTURE2D);
    // After the copy no depth-stencil view is bound, so the depth buffer can be read as a shader
    // resource.
    EXPECT_FALSE(state.depthStencilView);

    ASSERT_TRUE(state.depthStencil);
    // The description is taken from the seam device, which records the last one the plugin passed
    // when it made a depth-stencil state.
    const D3D11_DEPTH_STENCIL_DESC& depthStencil = device->LastDepthStencilDescription();
    EXPECT_FALSE(depthStencil.DepthEnable);
    EXPECT_EQ(depthStencil.DepthWriteMask, D3D11_DEPTH_WRITE_MASK_ZERO);
    EXPECT_FALSE(depthStencil.StencilEnable);
    EXPECT_EQ(depthStencil.StencilReadMask, 0u);
    EXPECT_EQ(depthStencil.StencilWriteMask, 0u);
    EXPECT_EQ(depthStencil.FrontFace.StencilFunc, D3D11_COMPARISON_ALWAYS);
    EXPECT_EQ(state.stencilRef, 0u);

    ASSERT_TRUE(state.rasterizer);
    D3D11_RASTERIZER_DESC rasterizer;
    state.rasterizer->GetDesc(&rasterizer);
    EXPECT_EQ(rasterizer.FillMode, D3D11_FILL_SOLID);
    EXPECT_EQ(rasterizer.CullMode, D3D11_CULL_NONE);
    EXPECT_FALSE(rasterizer.FrontCounterClockwise);
    EXPECT_EQ(rasterizer.DepthBias, 0);
    EXPECT_EQ(rasterizer.DepthBiasClamp, 0.0f);
    EXPECT_EQ(rasterizer.SlopeScaledDepthBias, 0.0f);
    EXPECT_FALSE(rasterizer.DepthClipEnable);
    EXPECT_FALSE(rasterizer.ScissorEnable);
    EXPECT_FALSE(rasterizer.MultisampleEnable);
    EXPECT_FALSE(rasterizer.AntialiasedLineEnable);

    ASSERT_TRUE(state.blend);
    D3D11_BLEND_DESC blend;
    state.blend->GetDesc(&blend);
    EXPECT_FALSE(blend.AlphaToCoverageEnable);
    EXPECT_FALSE(blend.IndependentBlendEnable);
    EXPECT_FALSE(blend.RenderTarget[0].BlendEnable);
    EXPECT_EQ(blend.RenderTarget[0].RenderTargetWriteMask, D3D11_COLOR_WRITE_ENABLE_ALL);
    EXPECT_EQ(state.sampleMask, 0xFFFFFFFFu);

    EXPECT_FALSE(state.indexBuffer);
    // No index buffer is bound, but the format and offset must read R32_UINT and 0. The sentinels
    // in BoundState show these values were written.
    EXPECT_EQ(state.indexFormat, DXGI_FORMAT_R32_UINT);
    EXPECT_EQ(state.indexOffset, 0u);
    EXPECT_FALSE(state.inputLayout);
    EXPECT_TRUE(state.vertexShader);
    EXPECT_TRUE(state.pixelShader);

    ASSERT_TRUE(state.sampler);
    const D3D11_SAMPLER_DESC& sampler = device->LastSamplerDescription();
    EXPECT_EQ(sampler.Filter, D3D11_FILTER_MIN_MAG_MIP_LINEAR);
    EXPECT_EQ(sampler.AddressU, D3D11_TEXTURE_ADDRESS_CLAMP);
    EXPECT_EQ(sampler.AddressV, D3D11_TEXTURE_ADDRESS_CLAMP);
    EXPECT_EQ(sampler.AddressW, D3D11_TEXTURE_ADDRESS_CLAMP);
    EXPECT_EQ(sampler.MipLODBias, 0.0f);
    EXPECT_EQ(sampler.MaxAnisotropy, 1u);
    EXPECT_EQ(sampler.ComparisonFunc, D3D11_COMPARISON_NEVER);
    EXPECT_EQ(std::vector<FLOAT>(std::begin(sampler.BorderColor), std::end(sampler.BorderColor)),
              std::vector<FLOAT>(4, 1.0f));
    // The LOD range spans every float, so no mip clamp applies.
    EXPECT_EQ(sampler.MinLOD, -D3D11_FLOAT32_MAX);
    EXPECT_EQ(sampler.MaxLOD, D3D11_FLOAT32_MAX);

    ASSERT_TRUE(state.depthSrv);
    D3D11_SHADER_RESOURCE_VIEW_DESC depthView;
    state.depthSrv->GetDesc(&depthView);
    EXPECT_EQ(depthView.Format, DXGI_FORMAT_R32_FLOAT_X8X24_TYPELESS);
}

// Either way the device goes: by a Shutdown event, or with the engine, whose end shuts every plugin down
// (under Wine a process that ends with device work in flight faults after main has returned).
TEST(ZRelay, ShutdownLeavesNoObjectItMadeAlive)
{
    // Both shutdown ways are run in turn. The trace names the current one in any failure.
    for (const bool engineEnds : {false, true}) {
        SCOPED_TRACE(engineEnds ? "the engine ends" : "Shutdown event");
        auto zrelay = std::make_unique<ZRelayHost>();
        BoundState state;
        {
            DepthCopyFrame frame(*zrelay->host.Device(), kWidth, kHeight);
            const ComPtr<ID3D11Texture2D> destination = frame.NewDestination();
            zrelay->SetDepthCopyTexture(destination.Get());
            zrelay->DrawFrameAndCopy(frame);
            state = zrelay->State();
            // ClearState drops the context's references, so the plugin's references and
            // BoundState's are all that remain. The frame and destination end with the block.
            zrelay->host.RunOnRenderThread([](ID3D11DeviceContext& context) { context.ClearState(); });
        }
        const std::pair<const char*, IUnknown*> made[] = {
            {"render-target view", state.renderTarget.Get()}, {"depth view", state.depthSrv.Get()},
            {"vertex shader", state.vertexShader.Get()},      {"pixel shader", state.pixelShader.Get()},
            {"rasterizer state", state.rasterizer.Get()},     {"blend state", state.blend.Get()},
            {"depth-stencil state", state.depthStencil.Get()}, {"sampler state", state.sampler.Get()},
        };
        for (const auto& [name, object] : made) {
            ASSERT_NE(object, nullptr) << name;
            // The plugin must still hold each object it made while the device lives.
            EXPECT_GE(OtherReferences(object), 1u) << name << " is held by the plugin while the device lives";
        }
        // Resetting the host ends the engine, which shuts every plugin down.
        if (engineEnds)
            zrelay.reset();
        else
            zrelay->host.SendDeviceEvent(kUnityGfxDeviceEventShutdown);
        // Afterwards BoundState alone holds each object, so no reference of the plugin's is left.
        for (const auto& [name, object] : made)
            EXPECT_EQ(OtherReferences(object), 0u) << name;
    }
}

TEST(ZRelay, EveryEventIdDrawsOneTriangleOfThreeVertices)
{
    ZRelayHost zrelay;
    DepthCopyFrame frame(*zrelay.host.Device(), kWidth, kHeight);
    const ComPtr<ID3D11Texture2D> destination = frame.NewDestination();
    zrelay.SetDepthCopyTexture(destination.Get());
    // Ids 0, 1, 42 and −1 must each draw the same one triangle of three vertices.
    for (int eventId : {0, 1, 42, -1}) {
        const D3D11_QUERY_DATA_PIPELINE_STATISTICS statistics = zrelay.DrawFrameAndCopy(frame, eventId);
        EXPECT_EQ(statistics.IAVertices, 3u) << "event " << eventId;
        EXPECT_EQ(statistics.IAPrimitives, 1u) << "event " << eventId;
    }
}

TEST(ZRelay, BeforeAnyTextureIsSetTheEventDrawsWithoutTarget)
{
    ZRelayHost zrelay;
    DepthCopyFrame frame(*zrelay.host.Device(), kWidth, kHeight);
    // Without a destination the event still draws its three vertices, but no render target is
    // bound.
    EXPECT_EQ(zrelay.DrawFrameAndCopy(frame).IAVertices, 3u);
    EXPECT_FALSE(zrelay.State().renderTarget);
}

TEST(ZRelay, RenderTargetViewIsMadeOncePerTextureAndReleasedWhenReplaced)
{
    ZRelayHost zrelay;
    DepthCopyFrame frame(*zrelay.host.Device(), kWidth, kHeight);
    const ComPtr<ID3D11Texture2D> first = frame.NewDestination();
    const ComPtr<ID3D11Texture2D> second = frame.NewDestination();

    zrelay.SetDepthCopyTexture(first.Get());
    zrelay.DrawFrameAndCopy(frame);
    const ComPtr<ID3D11RenderTargetView> firstView = zrelay.State().renderTarget;
    ASSERT_TRUE(firstView);
    EXPECT_EQ(ResourceOf(firstView.Get()), first.Get());

    // Setting the same texture again must not make a new view.
    zrelay.SetDepthCopyTexture(first.Get());
    zrelay.DrawFrameAndCopy(frame);
    EXPECT_EQ(zrelay.State().renderTarget.Get(), firstView.Get()) << "the same texture keeps its view";

    zrelay.SetDepthCopyTexture(second.Get());
    zrelay.DrawFrameAndCopy(frame);
    const ComPtr<ID3D11RenderTargetView> secondView = zrelay.State().renderTarget;
    ASSERT_TRUE(secondView);
    EXPECT_NE(secondView.Get(), firstView.Get());
    EXPECT_EQ(ResourceOf(secondView.Get()), second.Get());
    // The test's own ComPtr is the last holder of the replaced view.
    EXPECT_EQ(OtherReferences(firstView.Get()), 0u) << "the replaced view is released";

    // A null texture drops the view the plugin made for the second texture, but the event still
    // draws.
    zrelay.SetDepthCopyTexture(nullptr);
    EXPECT_EQ(zrelay.DrawFrameAndCopy(frame).IAVertices, 3u) << "a null texture still draws";
    EXPECT_FALSE(zrelay.State().renderTarget);
    EXPECT_EQ(OtherReferences(secondView.Get()), 0u);
}

TEST(ZRelay, TextureSetWithoutObjectIsUsedAfterEveryInitialize)
{
    HostOptions options;
    // With the Null renderer at load no object is made, so the capability answers false. The
    // texture set meanwhile must be kept for later.
    options.renderer = kUnityGfxRendererNull;
    ZRelayHost zrelay(options);
    DepthCopyFrame frame(*zrelay.host.Device(), kWidth, kHeight);
    const ComPtr<ID3D11Texture2D> destination = frame.NewDestination();
    zrelay.SetDepthCopyTexture(destination.Get());
    EXPECT_FALSE(zrelay.TypedUavLoadAdditionalFormats()) << "no object";

    // Switching to Direct3D 11 lets each Initialize event build an object.
    zrelay.host.SetRenderer(kUnityGfxRendererD3D11);
    // Two Initialize and Shutdown cycles show the texture is used after each Initialize, not only
    // the first.
    for (int device = 0; device < 2; ++device) {
        zrelay.host.SendDeviceEvent(kUnityGfxDeviceEventInitialize);
        zrelay.DrawFrameAndCopy(frame);
        const BoundState state = zrelay.State();
        ASSERT_TRUE(state.renderTarget) << "device " << device;
        EXPECT_EQ(ResourceOf(state.renderTarget.Get()), destination.Get());
        zrelay.host.SendDeviceEvent(kUnityGfxDeviceEventShutdown);
    }
}

TEST_F(ZRelayOnSeamDevice, DestinationWhoseViewFailedGetsItAtTheNextEvent)
{
    // Only the next render-target view fails, so the event after it can succeed.
    device->FailNextRenderTargetView();
    zrelay.DrawFrameAndCopy(frame);
    // The failed view leaves the event without a target.
    EXPECT_FALSE(zrelay.State().renderTarget);
    zrelay.DrawFrameAndCopy(frame);
    const ComPtr<ID3D11RenderTargetView> view = zrelay.State().renderTarget;
    ASSERT_TRUE(view) << "the texture whose view failed is not taken as seen";
    EXPECT_EQ(ResourceOf(view.Get()), destination.Get());
}

// The game asks for the capability while Initialize is under way: the call waits for the finished object,
// which answers with the device's flag.
TEST(ZRelay, CapabilityAskedWhileInitializeRunsIsTheDevicesAnswer)
{
    const HardwareDevice real;
    // The first DeviceSeams field is the feature query's answer, here TRUE, so a true result must
    // come from the device.
    const ComPtr<SeamDevice> device = NewSeamDevice(real.Get(), DeviceSeams{TRUE});
    ZRelayHost zrelay(Serving(device.Get()));
    // The device is shut down before CallWaitsForInitialize runs, and the capability is then asked
    // for while Initialize is under way.
    zrelay.host.SendDeviceEvent(kUnityGfxDeviceEventShutdown);
    bool answer = false;
    EXPECT_TRUE(CallWaitsForInitialize(zrelay.host, [&] { answer = zrelay.TypedUavLoadAdditionalFormats(); }))
        << "the call went on while Initialize was under way";
    EXPECT_TRUE(answer);
}

// A copy held inside the object, made on a thread that is not the render thread (the game's calls make no
// device call): the Shutdown sent meanwhile waits, asleep, until the copy has left, and then releases the
// view that the copy made.
TEST_F(ZRelayOnSeamDevice, ShutdownWaitsAsleepForACopyInsideTheObject)
{
    zrelay.host.RunOnRenderThread([&](ID3D11DeviceContext& context) { frame.Draw(context); });
    // This is the destination's reference count before any render-target view of it exists.
    const ULONG destinationReferences = OtherReferences(destination.Get());
    const UnityRenderingEvent event = zrelay.plugin.RenderEventFunc();
    const ShutdownWatch watch =
        ShutdownWhileACallIsInside(zrelay.host, device->ImmediateContextPark(), [event] { event(0); });
    EXPECT_TRUE(watch.shutdownWaited) << "Shutdown went on while a copy was inside the object";
    // kAsleepAtMost bounds the render thread's processor time while Shutdown waits.
    EXPECT_LT(watch.renderThreadBusy, kAsleepAtMost)
        << "the waiting Shutdown used " << watch.renderThreadBusy.count() << " ms of processor time";
    // ClearState drops the context's reference to the view, so only the plugin's release decides
    // the count below.
    zrelay.host.RunOnRenderThread([](ID3D11DeviceContext& context) { context.ClearState(); });
    // A render-target view holds a reference to its texture, so getting back to the earlier count
    // means the view was released.
    EXPECT_EQ(OtherReferences(destination.Get()), destinationReferences)
        << "the view that the copy made outlived the Shutdown";
}

// The game sets textures and asks for the capability on its own thread while the render thread copies and
// takes the device down and up again: no export may find the object half made or already deleted.
TEST(ZRelay, ExportsOnTheGamesThreadSurviveDeviceCycles)
{
    ZRelayHost zrelay;
    DepthCopyFrame frame(*zrelay.host.Device(), kWidth, kHeight);
    const ComPtr<ID3D11Texture2D> destinations[] = {frame.NewDestination(), frame.NewDestination()};
    int round = 0;
    // The stress helper runs 300 device cycles. The first task stands for the game's thread, and
    // the second draws and copies on the render thread.
    RunDeviceCycleStress(zrelay.host, 300,
                         {[&] {
                              // ++round % 2 alternates the two destinations, so the view is
                              // replaced on almost every call.
                              zrelay.SetDepthCopyTexture(destinations[++round % 2].Get());
                              zrelay.TypedUavLoadAdditionalFormats();
                          },
                          [&] {
                              zrelay.host.RunOnRenderThread(
                                  [&](ID3D11DeviceContext& context) { frame.Draw(context); });
                              zrelay.plugin.IssueRenderEvent(0);
                          }});
    // After the stress the plugin must still copy into a freshly set destination.
    zrelay.SetDepthCopyTexture(destinations[0].Get());
    EXPECT_EQ(zrelay.DrawFrameAndCopy(frame).IAVertices, 3u);
    EXPECT_EQ(ResourceOf(zrelay.State().renderTarget.Get()), destinations[0].Get());
}

TEST(ZRelay, TypedUavFlagIsTheAnswerOfASuccessfulFeatureQuery)
{
    const HardwareDevice real;
    // Each case gives the feature answer, the feature query's result, and the flag expected. A
    // TRUE answer from a failed query must still give false.
    const struct {
        BOOL answer;
        HRESULT result;
        bool flag;
    } cases[] = {
        {TRUE, S_OK, true},
        {FALSE, S_OK, false},
        {TRUE, E_INVALIDARG, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "answer " << c.answer << ", result 0x" << std::hex << c.result);
        ComPtr<SeamDevice> device;
        // The DeviceSeams fields are the feature answer, the shader creation result and the
        // feature query result.
        device.Attach(new SeamDevice(real.Get(), DeviceSeams{c.answer, S_OK, c.result}));
        HostOptions options;
        options.device = device.Get();
        ZRelayHost zrelay(options);
        EXPECT_EQ(zrelay.TypedUavLoadAdditionalFormats(), c.flag);
        // 32 bytes is the size of D3D11_FEATURE_DATA_D3D11_OPTIONS2, eight 4-byte fields, so the
        // plugin asks with the full record.
        EXPECT_EQ(device->LastOptions2RecordSize(), 32u);
    }
}

// Wine does not implement this query; the flag must then stay false.
TEST(ZRelay, TypedUavFlagFollowsTheRealDevice)
{
    ZRelayHost zrelay;
    D3D11_FEATURE_DATA_D3D11_OPTIONS2 options{};
    const HRESULT hr = zrelay.host.Device()->CheckFeatureSupport(D3D11_FEATURE_D3D11_OPTIONS2, &options, sizeof options);
    // The expected flag comes from the same query made directly on the host's device.
    EXPECT_EQ(zrelay.TypedUavLoadAdditionalFormats(), SUCCEEDED(hr) && options.TypedUAVLoadAdditionalFormats);
}

// The depth state is made at load. Its function is GREATER_EQUAL from level 10 up and LESS_EQUAL
// below, with depth testing off either way.
TEST(ZRelay, DepthFunctionFollowsTheFeatureLevel)
{
    const struct {
        D3D_FEATURE_LEVEL level;
        D3D11_COMPARISON_FUNC depthFunc;
    } cases[] = {
        {D3D_FEATURE_LEVEL_11_0, D3D11_COMPARISON_GREATER_EQUAL},
        {D3D_FEATURE_LEVEL_9_3, D3D11_COMPARISON_LESS_EQUAL},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << "feature level 0x" << std::hex << c.level);
        const HardwareDevice real(c.level);
        // This checks that the hardware device really runs at the level asked for, so each case
        // tests what it names.
        ASSERT_EQ(real.Get()->GetFeatureLevel(), c.level);
        ComPtr<SeamDevice> device;
        device.Attach(new SeamDevice(real.Get(), DeviceSeams{}));
        HostOptions options;
        options.device = device.Get();
        ZRelayHost zrelay(options);
        EXPECT_EQ(device->LastDepthStencilDescription().DepthFunc, c.depthFunc);
        EXPECT_FALSE(device->LastDepthStencilDescription().DepthEnable);
    }
}

TEST(ZRelay, FailedShaderCreationIsReportedAndTheOtherObjectsAreStillMade)
{
    const HardwareDevice real;
    ComPtr<SeamDevice> device;
    // The second DeviceSeams field makes both shader creations fail with E_OUTOFMEMORY.
    device.Attach(new SeamDevice(real.Get(), DeviceSeams{FALSE, E_OUTOFMEMORY}));
    HostOptions options;
    options.device = device.Get();
    DebugOutputCapture debugOutput;
    ZRelayHost zrelay(options);
    // One line per failed shader, the vertex shader first, written to the debug output.
    EXPECT_EQ(debugOutput.Text(), "Failed to create vertex shader.\nFailed to create pixel shader.\n");

    DepthCopyFrame frame(*real.Get(), kWidth, kHeight);
    zrelay.DrawFrameAndCopy(frame);
    const BoundState state = zrelay.State();
    // The shaders stay null, but each other state the copy needs is still made and bound.
    EXPECT_FALSE(state.vertexShader);
    EXPECT_FALSE(state.pixelShader);
    EXPECT_TRUE(state.rasterizer);
    EXPECT_TRUE(state.depthStencil);
    EXPECT_TRUE(state.blend);
    EXPECT_TRUE(state.sampler);
}

TEST(ZRelay, CarriesShaderModel50Containers)
{
    // An empty string means the container has no problem as a shader model 5.0 vertex shader.
    EXPECT_EQ(DxbcContainerProblem(kZRelayFullScreenVertexShader, kZRelayFullScreenVertexShader_size,
                                   kDxbcVertexShader50),
              "");
    EXPECT_EQ(DxbcContainerProblem(kZRelayCopyDepthPixelShader, kZRelayCopyDepthPixelShader_size, kDxbcPixelShader50),
              "");
}

TEST(ZRelay, ExportsTheSkeletonEntriesAndItsTwoAndImportsNoDirect3D)
{
    // The names are in alphabetical order, as the list compared with them is.
    const std::vector<std::string> expected = {"GetRenderEventFunc", "SetDepthCopyTextureFromUnity",
                                               "TypedUAVLoadAdditionalFormats", "UnityPluginLoad",
                                               "UnityPluginUnload"};
    EXPECT_EQ(DllExportNames(L"ZRelay.dll"), expected);
    // No imported name may contain "d3d". The plugin uses only the device that the engine hands
    // it.
    for (const std::string& name : DllImportNames(L"ZRelay.dll"))
        EXPECT_EQ(name.find("d3d"), std::string::npos) << name;
}
