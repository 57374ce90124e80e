// The stand-in HBAO+ library on a real Direct3D 11 device: statuses, the occlusion it draws, blending, state.
#include "GFSDK_SSAO_probe.h"
#include "hardware_device.h"
#include "ssao_test_scene.h"

#include <gtest/gtest.h>

#include <cstdlib>
#include <memory>

namespace {

// The version passed to every creation; the test reads its revision back through the probe.
constexpr GFSDK_SSAO_Version kVersion{4, 0, 0, 23827312};
// All four channels at 255: what a custom blend with flat depth writes, alpha included.
constexpr std::uint32_t kWhite = 0xFFFFFFFF;
// The first near column: texels to its left are at view depth 8, this column and those to its
// right at view depth 2.
constexpr UINT kStepColumn = SsaoTestScene::kWidth / 2;

// Ends each context through Release rather than delete, which also lowers the probe's live count.
struct ContextRelease {
    void operator()(GFSDK_SSAO_Context_D3D11* context) const { context->Release(); }
};
using ContextHolder = std::unique_ptr<GFSDK_SSAO_Context_D3D11, ContextRelease>;

// Members are public so that tables of cases can spoil them.
class SsaoContextTest : public testing::Test {
public:
    // The fixture runs this once per test, and the table test calls it again per case. Each call
    // makes a new context, and reset releases the previous one.
    void SetUp() override
    {
        GFSDK_SSAO_Context_D3D11* created = nullptr;
        // An ASSERT here returns from SetUp at once, leaving the records below unset.
        ASSERT_EQ(GFSDK_SSAO_CreateContext_D3D11(scene.device.Get(), &created, nullptr, kVersion), GFSDK_SSAO_OK);
        aoContext.reset(created);

        input.DepthData.DepthTextureType = GFSDK_SSAO_HARDWARE_DEPTHS;
        input.DepthData.ProjectionMatrix = SsaoTestScene::Projection();
        // A factor of 1 keeps the radius in view units, so a radius of 1 spans one unit of view
        // depth.
        input.DepthData.MetersToViewSpaceUnits = 1.0f;
        input.DepthData.pFullResDepthTextureSRV = scene.depthView.Get();
        parameters.Radius = 1.0f;
        parameters.Bias = 0.1f;
        parameters.PowerExponent = 2.0f;
        output.pRenderTargetView = scene.colorView.Get();
        // Overwrite RGB is the default; tests that need another mode change it before rendering.
        output.Blend.Mode = GFSDK_SSAO_OVERWRITE_RGB;
    }

    // Always asks for the occlusion pass alone, on the scene's immediate context.
    GFSDK_SSAO_Status Render()
    {
        return aoContext->RenderAO(scene.context.Get(), &input, &parameters, &output, GFSDK_SSAO_RENDER_AO);
    }

    // Far wall on the left half, a near wall on the right: the far side of the step lies in its shadow.
    void FillDepthStep()
    {
        // Depths are converted to the hardware values a depth buffer would hold for these view
        // depths.
        scene.FillDepth([](UINT x, UINT) { return SsaoTestScene::HardwareDepth(x < kStepColumn ? 8.0f : 2.0f); });
    }

    // Declared before the scene so that it ends last, waiting for the device's own threads.
    HardwareDevice hardware;
    SsaoTestScene scene{hardware.Get()};
    ContextHolder aoContext;
    // Value-initialised, so fields SetUp leaves alone start at zero; a zero viewport Enable means
    // the whole depth texture is used.
    GFSDK_SSAO_InputData_D3D11 input{};
    GFSDK_SSAO_Parameters parameters{};
    GFSDK_SSAO_Output_D3D11 output{};
};

// ReadColor returns rows packed end to end, kWidth texels per row.
std::uint32_t TexelAt(const std::vector<std::uint32_t>& texels, UINT x, UINT y)
{
    return texels[y * SsaoTestScene::kWidth + x];
}

TEST(SsaoCreateContext, ReportsMissingArgumentsAndCountsLiveContexts)
{
    const HardwareDevice hardware;
    SsaoTestScene scene(hardware.Get());
    // Seeded with a non-null value so the next check shows that a failed creation writes null
    // through the pointer.
    GFSDK_SSAO_Context_D3D11* context = reinterpret_cast<GFSDK_SSAO_Context_D3D11*>(1);
    EXPECT_EQ(GFSDK_SSAO_CreateContext_D3D11(nullptr, &context, nullptr, kVersion), GFSDK_SSAO_NULL_DEVICE);
    EXPECT_EQ(context, nullptr);
    EXPECT_EQ(GFSDK_SSAO_CreateContext_D3D11(scene.device.Get(), nullptr, nullptr, kVersion),
              GFSDK_SSAO_NULL_ARGUMENT);
    // A heap with an allocator but no free function counts as a missing argument.
    const GFSDK_SSAO_CustomHeap halfHeap{std::malloc, nullptr};
    EXPECT_EQ(GFSDK_SSAO_CreateContext_D3D11(scene.device.Get(), &context, &halfHeap, kVersion),
              GFSDK_SSAO_NULL_ARGUMENT);

    // The probe is shared by the whole process and earlier tests leave their counts behind, so
    // counts are compared with this snapshot.
    const GFSDK_SSAO_Probe_D3D11 before = GFSDK_SSAO_ReadProbe_D3D11();
    ASSERT_EQ(GFSDK_SSAO_CreateContext_D3D11(scene.device.Get(), &context, nullptr, kVersion), GFSDK_SSAO_OK);
    ASSERT_NE(context, nullptr);
    const GFSDK_SSAO_Probe_D3D11 created = GFSDK_SSAO_ReadProbe_D3D11();
    EXPECT_EQ(created.CreateContextCalls, before.CreateContextCalls + 1);
    EXPECT_EQ(created.LastCreateDevice, scene.device.Get());
    // Only the revision is compared, which is enough to show the version reached the probe.
    EXPECT_EQ(created.LastCreateVersion.Revision, 23827312u);
    EXPECT_EQ(created.LiveContexts, before.LiveContexts + 1);
    context->Release();
    EXPECT_EQ(GFSDK_SSAO_ReadProbe_D3D11().LiveContexts, before.LiveContexts);
}

// Namespace-scope counters, because the heap takes plain function pointers and only lambdas
// without captures convert to them. Both start at zero, so the test expects exactly one of each.
int g_heapAllocations = 0;
int g_heapFrees = 0;

TEST(SsaoCreateContext, AllocatesThroughTheCallersHeap)
{
    const HardwareDevice hardware;
    SsaoTestScene scene(hardware.Get());
    const GFSDK_SSAO_CustomHeap heap{[](std::size_t size) {
                                         ++g_heapAllocations;
                                         return std::malloc(size);
                                     },
                                     [](void* memory) {
                                         ++g_heapFrees;
                                         std::free(memory);
                                     }};
    GFSDK_SSAO_Context_D3D11* context = nullptr;
    ASSERT_EQ(GFSDK_SSAO_CreateContext_D3D11(scene.device.Get(), &context, &heap, kVersion), GFSDK_SSAO_OK);
    // The context takes exactly one block from the caller's heap, and Release gives exactly that
    // block back.
    EXPECT_EQ(g_heapAllocations, 1);
    context->Release();
    EXPECT_EQ(g_heapFrees, 1);
}

TEST_F(SsaoContextTest, RejectsInputItCannotRenderAndLeavesTheTargetAlone)
{
    // Each case spoils one input of otherwise good records and names the status the render should
    // return.
    struct Case {
        const char* name;
        std::function<void(SsaoContextTest&)> spoil;
        GFSDK_SSAO_Status expected;
    };
    // Viewport records read Enable, TopLeftX, TopLeftY, Width, Height and then the depth range.
    // The last case's left edge of 0xFFFFFFF6 plus 16 lands in range only if the sum wraps.
    const Case cases[] = {
        {"no depth view", [](SsaoContextTest& t) { t.input.DepthData.pFullResDepthTextureSRV = nullptr; },
         GFSDK_SSAO_NULL_DEPTH_VIEW},
        {"no render target", [](SsaoContextTest& t) { t.output.pRenderTargetView = nullptr; },
         GFSDK_SSAO_NULL_RENDER_TARGET_VIEW},
        {"zero projection", [](SsaoContextTest& t) { t.input.DepthData.ProjectionMatrix = {}; },
         GFSDK_SSAO_INVALID_PROJECTION_MATRIX},
        {"zero radius", [](SsaoContextTest& t) { t.parameters.Radius = 0.0f; }, GFSDK_SSAO_INVALID_PARAMETERS},
        {"unknown blend mode",
         [](SsaoContextTest& t) { t.output.Blend.Mode = static_cast<GFSDK_SSAO_BlendMode>(7); },
         GFSDK_SSAO_INVALID_PARAMETERS},
        {"empty viewport", [](SsaoContextTest& t) { t.input.DepthData.Viewport = {1, 0, 0, 0, 0, 0.0f, 1.0f}; },
         GFSDK_SSAO_INVALID_VIEWPORT},
        {"viewport past the edge",
         [](SsaoContextTest& t) { t.input.DepthData.Viewport = {1, 1, 0, SsaoTestScene::kWidth, 8, 0.0f, 1.0f}; },
         GFSDK_SSAO_INVALID_VIEWPORT},
        {"wrapped negative corner",
         [](SsaoContextTest& t) { t.input.DepthData.Viewport = {1, 0xFFFFFFF6u, 0, 16, 8, 0.0f, 1.0f}; },
         GFSDK_SSAO_INVALID_VIEWPORT},
    };
    // SetUp does not touch depth, so filling it once serves every case.
    FillDepthStep();
    const std::uint32_t untouched = PackRgba(10, 20, 30, 40);
    for (const Case& testCase : cases) {
        SCOPED_TRACE(testCase.name);
        // Restores good records and a new context, so the previous case's spoiled input does not
        // carry over.
        SetUp();
        // A colour no pass writes, so any texel changed by a rejected render shows up.
        scene.FillColor(untouched);
        testCase.spoil(*this);
        EXPECT_EQ(Render(), testCase.expected);
        // ASSERT ends the test at the first changed texel rather than reporting every texel.
        for (std::uint32_t texel : scene.ReadColor())
            ASSERT_EQ(texel, untouched);
    }
    // Runs on the last case's context, whose records are valid apart from its spoiled viewport; a
    // null device context or input must be refused first.
    EXPECT_EQ(aoContext->RenderAO(nullptr, &input, &parameters, &output, GFSDK_SSAO_RENDER_AO),
              GFSDK_SSAO_NULL_ARGUMENT);
    EXPECT_EQ(aoContext->RenderAO(scene.context.Get(), nullptr, &parameters, &output, GFSDK_SSAO_RENDER_AO),
              GFSDK_SSAO_NULL_ARGUMENT);
}

TEST_F(SsaoContextTest, FlatDepthLeavesEveryTexelUnoccluded)
{
    // A flat surface at view depth 5 has nothing above it to occlude it, so every texel comes out
    // white.
    scene.FillDepth([](UINT, UINT) { return SsaoTestScene::HardwareDepth(5.0f); });
    scene.FillColor(PackRgba(0, 0, 0, 77));
    ASSERT_EQ(Render(), GFSDK_SSAO_OK);
    // Overwriting RGB keeps the texture's own alpha.
    for (std::uint32_t texel : scene.ReadColor())
        ASSERT_EQ(texel, PackRgba(255, 255, 255, 77));
}

TEST_F(SsaoContextTest, DepthStepDarkensTheFarSideBesideIt)
{
    FillDepthStep();
    scene.FillColor(0);
    ASSERT_EQ(Render(), GFSDK_SSAO_OK);
    const std::vector<std::uint32_t> texels = scene.ReadColor();
    // The middle row stays clear of the texture's top and bottom edges.
    const UINT row = SsaoTestScene::kHeight / 2;
    // The last far column, right beside the near wall.
    const std::uint32_t besideStep = TexelAt(texels, kStepColumn - 1, row);
    EXPECT_LT(Channel(besideStep, 0), 200) << "the far texel next to the near wall is occluded";
    // Red equals blue, so the darkening is grey.
    EXPECT_EQ(Channel(besideStep, 0), Channel(besideStep, 2)) << "occlusion is grey";
    // Column 2 lies far from the step, so nothing occludes it and it stays full white.
    EXPECT_EQ(TexelAt(texels, 2, row), PackRgba(255, 255, 255, 0)) << "far from the step nothing occludes";
    EXPECT_EQ(TexelAt(texels, kStepColumn, row), PackRgba(255, 255, 255, 0)) << "the near wall is not occluded";
}

TEST_F(SsaoContextTest, MultiplyScalesTheTexturesColour)
{
    FillDepthStep();
    // Red is twice green, so a scale applied to every channel keeps that ratio.
    const std::uint32_t base = PackRgba(200, 100, 50, 77);
    scene.FillColor(base);
    output.Blend.Mode = GFSDK_SSAO_MULTIPLY_RGB;
    ASSERT_EQ(Render(), GFSDK_SSAO_OK);
    const std::vector<std::uint32_t> texels = scene.ReadColor();
    const UINT row = SsaoTestScene::kHeight / 2;
    // An unoccluded texel multiplies by one, so it keeps the base colour, alpha included.
    EXPECT_EQ(TexelAt(texels, 2, row), base);
    const std::uint32_t besideStep = TexelAt(texels, kStepColumn - 1, row);
    EXPECT_LT(Channel(besideStep, 0), 200);
    // The tolerance of 2 allows for each channel being rounded to a byte on its own.
    EXPECT_NEAR(Channel(besideStep, 0), 2 * Channel(besideStep, 1), 2) << "every channel scales alike";
    // Multiplying touches RGB only, so alpha keeps the 77 it was cleared to.
    EXPECT_EQ(Channel(besideStep, 3), 77);
}

TEST_F(SsaoContextTest, CustomBlendWithoutStateWritesAllFourChannels)
{
    // Flat depth gives white everywhere, so only the blend decides what reaches the target.
    scene.FillDepth([](UINT, UINT) { return SsaoTestScene::HardwareDepth(5.0f); });
    scene.FillColor(PackRgba(1, 2, 3, 4));
    // No blend state is supplied, so the white overwrites the cleared colour's alpha too.
    output.Blend.Mode = GFSDK_SSAO_CUSTOM_BLEND;
    ASSERT_EQ(Render(), GFSDK_SSAO_OK);
    for (std::uint32_t texel : scene.ReadColor())
        ASSERT_EQ(texel, kWhite);
}

TEST_F(SsaoContextTest, ViewportLimitsTheTexelsWritten)
{
    scene.FillDepth([](UINT, UINT) { return SsaoTestScene::HardwareDepth(5.0f); });
    scene.FillColor(0);
    // Covers x from 8 to 23 and y from 4 to 11; every other texel must keep the clear value 0.
    input.DepthData.Viewport = {1, 8, 4, 16, 8, 0.0f, 1.0f};
    ASSERT_EQ(Render(), GFSDK_SSAO_OK);
    const std::vector<std::uint32_t> texels = scene.ReadColor();
    for (UINT y = 0; y < SsaoTestScene::kHeight; ++y) {
        for (UINT x = 0; x < SsaoTestScene::kWidth; ++x) {
            const bool inside = x >= 8 && x < 24 && y >= 4 && y < 12;
            ASSERT_EQ(TexelAt(texels, x, y), inside ? PackRgba(255, 255, 255, 0) : 0u) << x << "," << y;
        }
    }
}

TEST_F(SsaoContextTest, RestoresTheCallersPipelineState)
{
    FillDepthStep();
    // Binds the colour view together with the depth-stencil view of the texture the pass reads, so
    // the restore has to rebind a view over a texture that was just a shader input.
    scene.BindTargets();
    // Values unlikely to be defaults, so the read-back shows they were restored.
    const D3D11_VIEWPORT viewport{1.0f, 2.0f, 30.0f, 20.0f, 0.0f, 1.0f};
    scene.context->RSSetViewports(1, &viewport);
    scene.context->IASetPrimitiveTopology(D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    ASSERT_EQ(Render(), GFSDK_SSAO_OK);

    Microsoft::WRL::ComPtr<ID3D11RenderTargetView> renderTarget;
    Microsoft::WRL::ComPtr<ID3D11DepthStencilView> depthStencil;
    scene.context->OMGetRenderTargets(1, &renderTarget, &depthStencil);
    EXPECT_EQ(renderTarget.Get(), scene.colorView.Get());
    EXPECT_EQ(depthStencil.Get(), scene.depthStencilView.Get());
    UINT viewportCount = 1;
    D3D11_VIEWPORT restored{};
    scene.context->RSGetViewports(&viewportCount, &restored);
    EXPECT_EQ(restored.TopLeftY, 2.0f);
    EXPECT_EQ(restored.Width, 30.0f);
    D3D11_PRIMITIVE_TOPOLOGY topology{};
    scene.context->IAGetPrimitiveTopology(&topology);
    EXPECT_EQ(topology, D3D11_PRIMITIVE_TOPOLOGY_POINTLIST);
    Microsoft::WRL::ComPtr<ID3D11PixelShader> pixelShader;
    scene.context->PSGetShader(&pixelShader, nullptr, nullptr);
    // No pixel shader was bound before the render, so null shows the pass's shader did not stay
    // bound.
    EXPECT_EQ(pixelShader.Get(), nullptr);
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> resource;
    scene.context->PSGetShaderResources(0, 1, &resource);
    EXPECT_EQ(resource.Get(), nullptr);
}

TEST_F(SsaoContextTest, ProbeHoldsWhatTheLastCallReceived)
{
    parameters.Radius = 2.5f;
    // A null target makes the render fail, which shows the probe records failed calls as well.
    output.pRenderTargetView = nullptr;
    EXPECT_EQ(Render(), GFSDK_SSAO_NULL_RENDER_TARGET_VIEW);
    const GFSDK_SSAO_Probe_D3D11 probe = GFSDK_SSAO_ReadProbe_D3D11();
    EXPECT_EQ(probe.LastRenderContext, aoContext.get());
    EXPECT_EQ(probe.LastDeviceContext, scene.context.Get());
    EXPECT_EQ(probe.LastParameters.Radius, 2.5f);
    EXPECT_EQ(probe.LastInputData.DepthData.pFullResDepthTextureSRV, scene.depthView.Get());
    EXPECT_EQ(probe.LastOutput.pRenderTargetView, nullptr);
    EXPECT_EQ(probe.LastRenderMask, GFSDK_SSAO_RENDER_AO);
    // The stored status is the one RenderAO returned to the caller.
    EXPECT_EQ(probe.LastRenderStatus, GFSDK_SSAO_NULL_RENDER_TARGET_VIEW);
}

} // namespace
