// ShadeVeil loaded by the stand-in engine on a real Direct3D 11 device, watched through the HBAO+ probe.
#include "GFSDK_SSAO_probe.h"
#include "device_change_scenarios.h"
#include "device_cycle_stress.h"
#include "hardware_device.h"
#include "pe_tables.h"
#include "plugin_host.h"
#include "seam_device.h"
#include "ssao_test_scene.h"

#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <vector>

namespace {

using SetAoParametersFn = void(float, float, float, std::uint8_t, std::int32_t, float, std::int32_t);
using SetInputDataFn = void(float, const float*, const float*, float, float, float, float, float, float,
                            std::uint8_t);
using SetOutputDataFn = void(ID3D11Texture2D*);
using SetDepthCopyTextureFn = void(void*);

// Serves as the world-to-view matrix, and in some tests as the projection too.
constexpr float kIdentity[16] = {1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1, 0, 0, 0, 0, 1};

// A balanced AddRef and Release leave the object as it was. The count that Release returns is read
// as the object's reference count, for example 2 while both the test and the plugin hold a view.
ULONG References(IUnknown* object)
{
    object->AddRef();
    return object->Release();
}

// Copies the 16 floats so that EXPECT_EQ can compare and print a whole matrix.
std::vector<float> Floats(const GFSDK_SSAO_Matrix& matrix)
{
    return std::vector<float>(std::begin(matrix.Data.Array), std::end(matrix.Data.Array));
}

// Checks what RenderAO received against the plugin's starting records: ConstructionParameters'
// values, zero matrices because no SetInputData has come, a disabled viewport, no output view and
// OVERWRITE_RGB blending.
void ExpectConstructionValues(const GFSDK_SSAO_Probe_D3D11& probe)
{
    const GFSDK_SSAO_Parameters& p = probe.LastParameters;
    EXPECT_EQ((std::vector<float>{p.Radius, p.Bias, p.SmallScaleAO, p.LargeScaleAO, p.PowerExponent}),
              (std::vector<float>{1.0f, 0.1f, 1.0f, 1.0f, 2.0f}));
    EXPECT_EQ((std::vector<float>{p.ForegroundAO.ForegroundViewDepth, p.BackgroundAO.BackgroundViewDepth,
                                  p.DepthThreshold.MaxViewDepth, p.DepthThreshold.Sharpness, p.Blur.Sharpness,
                                  p.Blur.SharpnessProfile.ForegroundSharpnessScale,
                                  p.Blur.SharpnessProfile.ForegroundViewDepth,
                                  p.Blur.SharpnessProfile.BackgroundViewDepth}),
              (std::vector<float>{0.0f, 0.0f, 0.0f, 100.0f, 16.0f, 4.0f, 0.0f, 1.0f}));
    EXPECT_EQ((std::vector<unsigned>{p.ForegroundAO.Enable, p.BackgroundAO.Enable, p.StepCount, p.DepthStorage,
                                     p.DepthClampMode, p.DepthThreshold.Enable, p.Blur.Enable, p.Blur.Radius,
                                     p.Blur.SharpnessProfile.Enable, p.EnableDualLayerAO}),
              (std::vector<unsigned>{0, 0, 0, 0, 0, 0, 1, 1, 0, 0}));

    const GFSDK_SSAO_InputDepthData_D3D11& depth = probe.LastInputData.DepthData;
    EXPECT_EQ(depth.DepthTextureType, GFSDK_SSAO_HARDWARE_DEPTHS);
    EXPECT_EQ(Floats(depth.ProjectionMatrix), std::vector<float>(16, 0.0f));
    EXPECT_EQ(depth.ProjectionMatrix.Layout, GFSDK_SSAO_ROW_MAJOR_ORDER);
    EXPECT_EQ(depth.MetersToViewSpaceUnits, 1.0f);
    const GFSDK_SSAO_InputViewport& v = depth.Viewport;
    EXPECT_EQ((std::vector<unsigned>{v.Enable, v.TopLeftX, v.TopLeftY, v.Width, v.Height}),
              (std::vector<unsigned>{0, 0, 0, 0, 0}));
    // MaxDepth 1 here comes from ConstructionInputData's viewport.
    EXPECT_EQ((std::vector<float>{v.MinDepth, v.MaxDepth}), (std::vector<float>{0.0f, 1.0f}));
    EXPECT_EQ(depth.pFullResDepthTexture2ndLayerSRV, nullptr);

    const GFSDK_SSAO_InputNormalData_D3D11& normal = probe.LastInputData.NormalData;
    EXPECT_EQ(normal.Enable, 0u);
    EXPECT_EQ(Floats(normal.WorldToViewMatrix), std::vector<float>(16, 0.0f));
    EXPECT_EQ(normal.WorldToViewMatrix.Layout, GFSDK_SSAO_ROW_MAJOR_ORDER);
    // 1 and 0 are the construction values; any SetInputData call changes them to 2 and -1.
    EXPECT_EQ((std::vector<float>{normal.DecodeScale, normal.DecodeBias}), (std::vector<float>{1.0f, 0.0f}));
    EXPECT_EQ(normal.pFullResNormalTextureSRV, nullptr);

    EXPECT_EQ(probe.LastOutput.pRenderTargetView, nullptr);
    EXPECT_EQ(probe.LastOutput.Blend.Mode, GFSDK_SSAO_OVERWRITE_RGB);
    EXPECT_EQ(probe.LastOutput.Blend.CustomState.pBlendState, nullptr);
    EXPECT_EQ(probe.LastOutput.Blend.CustomState.pBlendFactor, nullptr);
}

// Members initialise in declaration order. atStart reads the probe before host loads the plugin,
// so a test can count the context the load creates; scene needs the host's device, and the exports
// need plugin.
class ShadeVeilTest : public testing::Test {
protected:
    // Binds the scene's targets so that a render event finds a depth buffer.
    ShadeVeilTest() { scene.BindTargets(); }
    // The destructor body runs before the members are destroyed, so the plugin releases its HBAO+
    // context and views while the host still exists.
    ~ShadeVeilTest() override { host.SendDeviceEvent(kUnityGfxDeviceEventShutdown); }

    // Issues one render event and returns what HBAO+ received from it.
    GFSDK_SSAO_Probe_D3D11 Render(int eventId = 0)
    {
        // The probe's counters carry over from earlier work, so the check compares with the count
        // just before this event.
        const unsigned callsBefore = GFSDK_SSAO_ReadProbe_D3D11().RenderAOCalls;
        plugin.IssueRenderEvent(eventId);
        const GFSDK_SSAO_Probe_D3D11 probe = GFSDK_SSAO_ReadProbe_D3D11();
        EXPECT_EQ(probe.RenderAOCalls, callsBefore + 1) << "one RenderAO call per render event";
        return probe;
    }

    // Hands the scene's projection and the identity world-to-view to SetInputData, height before
    // width, over the full depth range.
    void SetCameraOfScene()
    {
        const GFSDK_SSAO_Matrix projection = SsaoTestScene::Projection();
        setInputData(1.0f, projection.Data.Array, kIdentity, static_cast<float>(SsaoTestScene::kHeight),
                     static_cast<float>(SsaoTestScene::kWidth), 0.0f, 0.0f, 0.0f, 1.0f, 0);
    }

    const GFSDK_SSAO_Probe_D3D11 atStart = GFSDK_SSAO_ReadProbe_D3D11();
    PluginHost host;
    HostedPlugin& plugin = host.Load(L"ShadeVeil.dll");
    SsaoTestScene scene{host.Device()};
    SetAoParametersFn* setAoParameters = plugin.Export<SetAoParametersFn>("SetAoParameters");
    SetInputDataFn* setInputData = plugin.Export<SetInputDataFn>("SetInputData");
    SetOutputDataFn* setOutputData = plugin.Export<SetOutputDataFn>("SetOutputData");
    SetDepthCopyTextureFn* setDepthCopyTexture =
        plugin.Export<SetDepthCopyTextureFn>("SetDepthCopyTextureFromUnity");
};

// The exports are the skeleton's three entries plus the four setters, alphabetically. The plugin
// must import the HBAO+ library but not d3d11.dll, working only with the device the engine gives
// it.
TEST(ShadeVeilLibrary, ExportsTheSkeletonsEntriesAndItsFourSetters)
{
    EXPECT_EQ(DllExportNames(L"ShadeVeil.dll"),
              (std::vector<std::string>{"GetRenderEventFunc", "SetAoParameters", "SetDepthCopyTextureFromUnity",
                                        "SetInputData", "SetOutputData", "UnityPluginLoad", "UnityPluginUnload"}));
    const std::vector<std::string> imports = DllImportNames(L"ShadeVeil.dll");
    EXPECT_NE(std::find(imports.begin(), imports.end(), "gfsdk_ssao_d3d11.win64.dll"), imports.end());
    EXPECT_EQ(std::find(imports.begin(), imports.end(), "d3d11.dll"), imports.end());
}

TEST_F(ShadeVeilTest, LoadCreatesTheContextAndTheGameFirstSeesConstructionValues)
{
    const GFSDK_SSAO_Probe_D3D11 created = GFSDK_SSAO_ReadProbe_D3D11();
    // Loading alone creates one context, with the host's device and the plugin's version numbers.
    EXPECT_EQ(created.CreateContextCalls, atStart.CreateContextCalls + 1);
    EXPECT_EQ(created.LastCreateDevice, host.Device());
    const GFSDK_SSAO_Version& version = created.LastCreateVersion;
    EXPECT_EQ((std::vector<unsigned>{version.Major, version.Minor, version.Branch, version.Revision}),
              (std::vector<unsigned>{4, 0, 0, 23827312}));

    const GFSDK_SSAO_Probe_D3D11 probe = Render();
    ExpectConstructionValues(probe);
    EXPECT_EQ(probe.LastDeviceContext, host.ImmediateContext());
    EXPECT_EQ(probe.LastRenderMask, GFSDK_SSAO_RENDER_AO);
    // ASSERT rather than EXPECT, because the next line dereferences the view.
    ASSERT_NE(probe.LastInputData.DepthData.pFullResDepthTextureSRV, nullptr);
    Microsoft::WRL::ComPtr<ID3D11Resource> depthResource;
    probe.LastInputData.DepthData.pFullResDepthTextureSRV->GetResource(&depthResource);
    EXPECT_EQ(depthResource.Get(), scene.depthTexture.Get()) << "the pass reads the bound depth buffer";
}

// Blur enable 2 and blur radius 0 check that the byte and the integer pass through unchanged.
TEST_F(ShadeVeilTest, SettersForwardTheGamesValuesExactly)
{
    setAoParameters(2.5f, 0.25f, 3.0f, 2, 0, 8.0f, GFSDK_SSAO_MULTIPLY_RGB);
    float projection[16];
    float worldToView[16];
    for (int i = 0; i < 16; ++i) {
        projection[i] = static_cast<float>(i) + 0.5f;
        worldToView[i] = -static_cast<float>(i);
    }
    setInputData(0.01f, projection, worldToView, 1080.7f, 1920.2f, -3.0f, 4.9f, 0.125f, 0.875f, 1);
    projection[0] = 99.0f; // copied during the call: later changes of the game's array do not count

    const GFSDK_SSAO_Probe_D3D11 probe = Render();
    const GFSDK_SSAO_Parameters& p = probe.LastParameters;
    EXPECT_EQ((std::vector<float>{p.Radius, p.Bias, p.PowerExponent, p.Blur.Sharpness, p.SmallScaleAO}),
              (std::vector<float>{2.5f, 0.25f, 3.0f, 8.0f, 1.0f}));
    EXPECT_EQ(p.Blur.Enable, 2u) << "the byte is widened, not turned into a boolean";
    EXPECT_EQ(p.Blur.Radius, 0u);
    EXPECT_EQ(probe.LastOutput.Blend.Mode, GFSDK_SSAO_MULTIPLY_RGB);

    const GFSDK_SSAO_InputDepthData_D3D11& depth = probe.LastInputData.DepthData;
    // Back to the value passed in (0 + 0.5): the probe must hold it, not 99.
    projection[0] = 0.5f;
    EXPECT_EQ(Floats(depth.ProjectionMatrix), std::vector<float>(projection, projection + 16));
    EXPECT_EQ(depth.MetersToViewSpaceUnits, 0.01f);
    const GFSDK_SSAO_InputViewport& v = depth.Viewport;
    // Worked: a topLeftX of -3.0 truncates to int64 -3, whose low 32 bits are 0xFFFFFFFD. The
    // values 4.9, 1920.2 and 1080.7 truncate toward zero to 4, 1920 and 1080.
    EXPECT_EQ((std::vector<unsigned>{v.Enable, v.TopLeftX, v.TopLeftY, v.Width, v.Height}),
              (std::vector<unsigned>{1, 0xFFFFFFFDu, 4, 1920, 1080}));
    EXPECT_EQ((std::vector<float>{v.MinDepth, v.MaxDepth}), (std::vector<float>{0.125f, 0.875f}));
    const GFSDK_SSAO_InputNormalData_D3D11& normal = probe.LastInputData.NormalData;
    EXPECT_EQ(Floats(normal.WorldToViewMatrix), std::vector<float>(worldToView, worldToView + 16));
    EXPECT_EQ((std::vector<float>{normal.DecodeScale, normal.DecodeBias}), (std::vector<float>{2.0f, -1.0f}));
    EXPECT_EQ(normal.Enable, 0u);
}

TEST_F(ShadeVeilTest, ViewportCornerIsTruncatedThroughSixtyFourBits)
{
    struct Case {
        float topLeftX;
        unsigned stored;
    };
    // Traced through TruncateToLow32: 1.99 and -0.99 truncate toward zero to 1 and 0, and -1 wraps
    // to 0xFFFFFFFF. -2^32 and 2^32 + 512 keep low bits 0 and 512, 3e9 fits in 64 bits and stays
    // 3000000000, and NaN fails the range test and gives 0.
    const Case cases[] = {
        {1.99f, 1},
        {-0.99f, 0},
        {-1.0f, 0xFFFFFFFFu},
        {-4294967296.0f, 0},
        {4294967808.0f, 512},
        {3.0e9f, 3000000000u},
        {NAN, 0},
    };
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.topLeftX);
        // Width and height are 1 and the matrices are identity, so only the corner differs between
        // cases.
        setInputData(1.0f, kIdentity, kIdentity, 1.0f, 1.0f, testCase.topLeftX, 0.0f, 0.0f, 1.0f, 0);
        EXPECT_EQ(Render().LastInputData.DepthData.Viewport.TopLeftX, testCase.stored);
    }
}

TEST_F(ShadeVeilTest, OutputViewIsMadeOncePerTextureAndReleasedOnChange)
{
    setOutputData(scene.colorTexture.Get());
    // Held in a ComPtr so the view stays alive after the plugin drops its own reference on a
    // texture change.
    Microsoft::WRL::ComPtr<ID3D11RenderTargetView> first = Render().LastOutput.pRenderTargetView;
    ASSERT_NE(first.Get(), nullptr);
    D3D11_RENDER_TARGET_VIEW_DESC description{};
    first->GetDesc(&description);
    EXPECT_EQ(description.Format, DXGI_FORMAT_R8G8B8A8_UNORM);
    EXPECT_EQ(description.ViewDimension, D3D11_RTV_DIMENSION_TEXTURE2D);
    EXPECT_EQ(description.Texture2D.MipSlice, 0u);
    Microsoft::WRL::ComPtr<ID3D11Resource> resource;
    first->GetResource(&resource);
    EXPECT_EQ(resource.Get(), scene.colorTexture.Get());

    setOutputData(scene.colorTexture.Get());
    EXPECT_EQ(Render().LastOutput.pRenderTargetView, first.Get()) << "the same texture keeps its view";
    // The two references are this test's ComPtr and the plugin's outputRtv.
    EXPECT_EQ(References(first.Get()), 2u) << "ours and the plugin's";

    const Microsoft::WRL::ComPtr<ID3D11Texture2D> other = scene.NewColorTexture();
    setOutputData(other.Get());
    // The plugin released its view as soon as the texture changed, before any render event.
    EXPECT_EQ(References(first.Get()), 1u) << "the old view is released";
    Microsoft::WRL::ComPtr<ID3D11RenderTargetView> second = Render().LastOutput.pRenderTargetView;
    ASSERT_NE(second.Get(), nullptr);
    EXPECT_NE(second.Get(), first.Get());
    second->GetResource(&resource);
    EXPECT_EQ(resource.Get(), other.Get());

    // A null texture releases the view and leaves RenderAO with no render target view.
    setOutputData(nullptr);
    EXPECT_EQ(References(second.Get()), 1u);
    EXPECT_EQ(Render().LastOutput.pRenderTargetView, nullptr);
}

TEST_F(ShadeVeilTest, EveryRenderEventIsOneOcclusionPassWhateverItsId)
{
    // Negative and maximum ids are included because ForwardRenderEvent ignores the id.
    for (int eventId : {0, 1, 2, 3, -1, 0x7FFFFFFF}) {
        SCOPED_TRACE(eventId);
        EXPECT_EQ(Render(eventId).LastRenderMask, GFSDK_SSAO_RENDER_AO);
    }
}

TEST_F(ShadeVeilTest, EventWithoutBoundDepthBufferIsSkipped)
{
    // Unbinding every target leaves no depth buffer for the pass to read.
    host.RunOnRenderThread([](ID3D11DeviceContext& context) { context.OMSetRenderTargets(0, nullptr, nullptr); });
    const unsigned callsBefore = GFSDK_SSAO_ReadProbe_D3D11().RenderAOCalls;
    plugin.IssueRenderEvent(0);
    // Expects no RenderAO call at all, rather than a call with a null depth view.
    EXPECT_EQ(GFSDK_SSAO_ReadProbe_D3D11().RenderAOCalls, callsBefore);
}

// The reset pair reaches HandleDeviceEvent, which acts only on Initialize and Shutdown, so nothing
// is recreated or released.
TEST_F(ShadeVeilTest, ResetEventsKeepContextViewsAndSettings)
{
    // CUSTOM_BLEND and blur radius 1 are set only so they can be recognised after the reset.
    setAoParameters(3.0f, 0.5f, 1.5f, 0, 1, 4.0f, GFSDK_SSAO_CUSTOM_BLEND);
    setOutputData(scene.colorTexture.Get());
    const GFSDK_SSAO_Probe_D3D11 before = Render();
    host.SendDeviceEvent(kUnityGfxDeviceEventBeforeReset);
    host.SendDeviceEvent(kUnityGfxDeviceEventAfterReset);
    const GFSDK_SSAO_Probe_D3D11 after = Render();
    EXPECT_EQ(after.CreateContextCalls, before.CreateContextCalls);
    EXPECT_EQ(after.LiveContexts, before.LiveContexts);
    EXPECT_EQ(after.LastRenderContext, before.LastRenderContext);
    EXPECT_EQ(after.LastOutput.pRenderTargetView, before.LastOutput.pRenderTargetView);
    EXPECT_EQ(after.LastInputData.DepthData.pFullResDepthTextureSRV,
              before.LastInputData.DepthData.pFullResDepthTextureSRV);
    EXPECT_EQ(after.LastParameters.Radius, 3.0f);
    EXPECT_EQ(after.LastOutput.Blend.Mode, GFSDK_SSAO_CUSTOM_BLEND);
}

TEST_F(ShadeVeilTest, ShutdownReleasesEverythingAndInitializeStartsAfresh)
{
    setAoParameters(3.0f, 0.5f, 1.5f, 0, 0, 4.0f, GFSDK_SSAO_MULTIPLY_RGB);
    SetCameraOfScene();
    setOutputData(scene.colorTexture.Get());
    const GFSDK_SSAO_Probe_D3D11 running = Render();
    Microsoft::WRL::ComPtr<ID3D11RenderTargetView> outputView = running.LastOutput.pRenderTargetView;
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> depthView =
        running.LastInputData.DepthData.pFullResDepthTextureSRV;

    host.SendDeviceEvent(kUnityGfxDeviceEventShutdown);
    // Each view is left with only this test's reference.
    EXPECT_EQ(GFSDK_SSAO_ReadProbe_D3D11().LiveContexts, running.LiveContexts - 1);
    EXPECT_EQ(References(outputView.Get()), 1u);
    EXPECT_EQ(References(depthView.Get()), 1u);
    // Without an object the setters and render events do nothing.
    setOutputData(scene.colorTexture.Get());
    setAoParameters(7.0f, 0.5f, 1.5f, 0, 0, 4.0f, GFSDK_SSAO_MULTIPLY_RGB);
    plugin.IssueRenderEvent(0);
    EXPECT_EQ(GFSDK_SSAO_ReadProbe_D3D11().RenderAOCalls, running.RenderAOCalls);

    // Initialize creates a new context, and its first render sees the construction values, not the
    // radius 3 or 7 set before.
    host.SendDeviceEvent(kUnityGfxDeviceEventInitialize);
    EXPECT_EQ(GFSDK_SSAO_ReadProbe_D3D11().CreateContextCalls, running.CreateContextCalls + 1);
    ExpectConstructionValues(Render());
}

TEST_F(ShadeVeilTest, DepthCopyTextureIsIgnored)
{
    // The export's body is empty, so neither a real texture nor a pointer to no object is ever
    // touched.
    setDepthCopyTexture(scene.colorTexture.Get());
    setDepthCopyTexture(reinterpret_cast<void*>(0x1234));
    ExpectConstructionValues(Render());
}

TEST_F(ShadeVeilTest, GamesTextureReceivesOcclusionFromTheBoundDepthBuffer)
{
    // Alpha 255 must survive, because the multiply blend used here changes only RGB.
    const std::uint32_t base = PackRgba(200, 150, 100, 255);
    SetCameraOfScene();
    setAoParameters(1.0f, 0.1f, 2.0f, 1, 1, 16.0f, GFSDK_SSAO_MULTIPLY_RGB);
    setOutputData(scene.colorTexture.Get());

    // Every texel sits at view depth 5, a flat surface, so the multiplied texture must stay
    // exactly base.
    scene.FillDepth([](UINT, UINT) { return SsaoTestScene::HardwareDepth(5.0f); });
    scene.FillColor(base);
    Render();
    for (std::uint32_t texel : scene.ReadColor())
        ASSERT_EQ(texel, base) << "flat depth occludes nothing";

    // The left half sits at depth 8 and the right half at depth 2, so a near surface rises beside
    // a far one at the middle column.
    const UINT step = SsaoTestScene::kWidth / 2;
    scene.FillDepth([step](UINT x, UINT) { return SsaoTestScene::HardwareDepth(x < step ? 8.0f : 2.0f); });
    Render();
    const std::vector<std::uint32_t> texels = scene.ReadColor();
    for (UINT y = 0; y < SsaoTestScene::kHeight; ++y) {
        SCOPED_TRACE(y);
        // The far texel right beside the step faces the near wall and is darkened: red falls from
        // 200 to below 150.
        const std::uint32_t besideStep = texels[y * SsaoTestScene::kWidth + step - 1];
        EXPECT_LT(Channel(besideStep, 0), 150) << "darker beside the near wall";
        EXPECT_EQ(Channel(besideStep, 3), 255);
        // A texel one column in from the left edge, and the first texel on the near side, must
        // stay exactly base.
        EXPECT_EQ(texels[y * SsaoTestScene::kWidth + 1], base) << "far from the step";
        EXPECT_EQ(texels[y * SsaoTestScene::kWidth + step], base) << "on the near wall";
    }
}

// The safe choice for the unsynchronised fields: setters on the game's thread while events render.
TEST_F(ShadeVeilTest, SettersRaceRenderEventsSafely)
{
    SetCameraOfScene();
    const Microsoft::WRL::ComPtr<ID3D11Texture2D> other = scene.NewColorTexture();
    const unsigned callsBefore = GFSDK_SSAO_ReadProbe_D3D11().RenderAOCalls;
    // Each of the 200 rounds posts one event to the render thread, then on this thread switches
    // the output texture, the radius and the blend mode.
    constexpr int kEvents = 200;
    std::vector<std::future<void>> events;
    const UnityRenderingEvent renderEvent = plugin.RenderEventFunc();
    for (int i = 0; i < kEvents; ++i) {
        events.push_back(host.PostToRenderThread([renderEvent] { renderEvent(0); }));
        // Worked: i = 0 uses colorTexture, 1 uses other, 2 uses null, 3 uses other, and 4 uses
        // colorTexture again.
        setOutputData(i % 3 == 2 ? nullptr : (i % 2 ? other.Get() : scene.colorTexture.Get()));
        setAoParameters(1.0f + i, 0.1f, 2.0f, 1, 1, 16.0f, i % 2);
    }
    // Waits for every event before counting: all 200 must have reached RenderAO, none skipped.
    for (std::future<void>& event : events)
        event.get();
    EXPECT_EQ(GFSDK_SSAO_ReadProbe_D3D11().RenderAOCalls, callsBefore + kEvents);
}

// Every setter on the game's thread while the render thread renders and takes the device down and up again:
// no call may find the object half made or already deleted.
TEST_F(ShadeVeilTest, SettersOnTheGamesThreadSurviveDeviceCycles)
{
    const Microsoft::WRL::ComPtr<ID3D11Texture2D> textures[] = {scene.colorTexture, scene.NewColorTexture()};
    int round = 0;
    // Runs 300 rounds. The first action calls every setter on this thread; the second rebinds the
    // scene's targets on the render thread and issues an event.
    RunDeviceCycleStress(host, 300,
                         {[&] {
                              ++round;
                              setAoParameters(1.0f + round % 4, 0.1f, 2.0f, 1, 1, 16.0f, round % 2);
                              SetCameraOfScene();
                              setOutputData(textures[round % 2].Get());
                              setDepthCopyTexture(textures[0].Get());
                          },
                          [&] {
                              host.RunOnRenderThread([&](ID3D11DeviceContext&) { scene.BindTargets(); });
                              plugin.IssueRenderEvent(0);
                          }});
    // Afterwards the plugin must still make a view for a texture it is given.
    setOutputData(textures[0].Get());
    EXPECT_NE(Render().LastOutput.pRenderTargetView, nullptr);
}

// A setter that arrives while Initialize is under way waits for it, and its setting reaches the new object.
TEST_F(ShadeVeilTest, SetterCalledWhileInitializeRunsReachesTheNewObject)
{
    // Shutdown comes first, so the next Initialize builds a new object for the setter to wait on.
    host.SendDeviceEvent(kUnityGfxDeviceEventShutdown);
    EXPECT_TRUE(CallWaitsForInitialize(host, [this] { setAoParameters(7.0f, 0.1f, 2.0f, 1, 1, 16.0f, 0); }))
        << "the setter went on while Initialize was under way";
    // The waiting setter's radius of 7 must have reached the new object.
    EXPECT_EQ(Render().LastParameters.Radius, 7.0f);
}

// SetOutputData held inside the object while it makes its view: the Shutdown sent meanwhile waits, asleep,
// and so does a setter that arrives with it, whether it finds the Shutdown under way or reaches the object
// first and waits for the held setter's fields; the Shutdown then releases the view that SetOutputData made.
TEST(ShadeVeilAcrossThreads, ShutdownWaitsAsleepForASetterInsideTheObject)
{
    const HardwareDevice real;
    // SeamDevice wraps the hardware device. Its RenderTargetViewPark holds SetOutputData inside
    // view creation while the Shutdown is sent.
    const Microsoft::WRL::ComPtr<SeamDevice> device = NewSeamDevice(real.Get());
    PluginHost host(Serving(device.Get()));
    HostedPlugin& plugin = host.Load(L"ShadeVeil.dll");
    SsaoTestScene scene(real.Get());
    SetOutputDataFn* setOutputData = plugin.Export<SetOutputDataFn>("SetOutputData");
    SetAoParametersFn* setAoParameters = plugin.Export<SetAoParametersFn>("SetAoParameters");
    ID3D11Texture2D* texture = scene.colorTexture.Get();
    // Taken beforehand, to show that the view the held setter made was released again by the
    // Shutdown.
    const ULONG textureReferences = References(texture);

    const ShutdownWatch watch = ShutdownWhileACallIsInside(
        host, device->RenderTargetViewPark(), [&] { setOutputData(texture); },
        [&] { setAoParameters(7.0f, 0.1f, 2.0f, 1, 1, 16.0f, 0); });
    EXPECT_TRUE(watch.shutdownWaited) << "Shutdown went on while a setter was inside the object";
    EXPECT_TRUE(watch.arrivingCallWaited) << "a setter went on while Shutdown was under way";
    // kAsleepAtMost bounds the processor time the render thread may use while it waits.
    EXPECT_LT(watch.renderThreadBusy, kAsleepAtMost)
        << "the waiting Shutdown used " << watch.renderThreadBusy.count() << " ms of processor time";
    EXPECT_EQ(References(texture), textureReferences) << "the view that the setter made outlived the Shutdown";
}

TEST(ShadeVeilOutputView, TextureWhoseViewFailedGetsItAtTheGamesNextCall)
{
    const HardwareDevice real;
    Microsoft::WRL::ComPtr<SeamDevice> device;
    // Attach takes the new object's initial reference without adding another.
    device.Attach(new SeamDevice(real.Get(), DeviceSeams{}));
    HostOptions options;
    options.device = device.Get();
    PluginHost host(options);
    HostedPlugin& plugin = host.Load(L"ShadeVeil.dll");
    SsaoTestScene scene(real.Get());
    scene.BindTargets();
    SetOutputDataFn* setOutputData = plugin.Export<SetOutputDataFn>("SetOutputData");

    // Only the next view creation fails, so the second SetOutputData gets its view.
    device->FailNextRenderTargetView();
    setOutputData(scene.colorTexture.Get());
    plugin.IssueRenderEvent(0);
    EXPECT_EQ(GFSDK_SSAO_ReadProbe_D3D11().LastOutput.pRenderTargetView, nullptr);
    // The same texture again: it was not kept after the failure, so UpdateOutputTarget's
    // same-texture check does not stop a second attempt.
    setOutputData(scene.colorTexture.Get());
    plugin.IssueRenderEvent(0);
    EXPECT_NE(GFSDK_SSAO_ReadProbe_D3D11().LastOutput.pRenderTargetView, nullptr)
        << "the texture whose view failed is not taken as seen";
}

TEST(ShadeVeilWithoutD3D11, HoldsNoObjectAndDoesNothing)
{
    const GFSDK_SSAO_Probe_D3D11 atStart = GFSDK_SSAO_ReadProbe_D3D11();
    // With kUnityGfxRendererNull no HBAO+ context is created, so every call below must do nothing.
    PluginHost host(HostOptions{kUnityGfxRendererNull, {}});
    HostedPlugin& plugin = host.Load(L"ShadeVeil.dll");
    SsaoTestScene scene(host.Device());
    scene.BindTargets();
    plugin.Export<SetAoParametersFn>("SetAoParameters")(2.0f, 0.1f, 2.0f, 1, 1, 16.0f, 0);
    plugin.Export<SetInputDataFn>("SetInputData")(1.0f, kIdentity, kIdentity, 1.0f, 1.0f, 0, 0, 0, 1, 0);
    plugin.Export<SetOutputDataFn>("SetOutputData")(scene.colorTexture.Get());
    plugin.IssueRenderEvent(0);
    const GFSDK_SSAO_Probe_D3D11 after = GFSDK_SSAO_ReadProbe_D3D11();
    EXPECT_EQ(after.CreateContextCalls, atStart.CreateContextCalls);
    EXPECT_EQ(after.RenderAOCalls, atStart.RenderAOCalls);
    // Still 1: only the scene holds the texture, so no view of it was ever made.
    EXPECT_EQ(References(scene.colorTexture.Get()), 1u) << "no view was made of the texture";
}

} // namespace
