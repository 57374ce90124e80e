// ShadeVeil's renderer: the HBAO+ records kept filled between events, and one RenderAO call per event.
#include "render_api_d3d11.h"

#include "d3d11_steps.h"
#include "unity_plugin_interface.h"

#include <cmath>
#include <cstring>

namespace {

// Passed to GFSDK_SSAO_CreateContext_D3D11; the tests expect exactly these four numbers.
constexpr GFSDK_SSAO_Version kHbaoVersion{4, 0, 0, 23827312};

// These are the parameters the game sees before any SetAoParameters call. Fields the setter never
// writes (SmallScaleAO, LargeScaleAO, DepthThreshold, the sharpness profile) keep these values for
// as long as the object lives.
GFSDK_SSAO_Parameters ConstructionParameters()
{
    GFSDK_SSAO_Parameters parameters{};
    parameters.Radius = 1.0f;
    parameters.Bias = 0.1f;
    parameters.SmallScaleAO = 1.0f;
    parameters.LargeScaleAO = 1.0f;
    parameters.PowerExponent = 2.0f;
    parameters.DepthThreshold.Sharpness = 100.0f;
    parameters.Blur.Enable = 1;
    parameters.Blur.Radius = GFSDK_SSAO_BLUR_RADIUS_4;
    parameters.Blur.Sharpness = 16.0f;
    parameters.Blur.SharpnessProfile.ForegroundSharpnessScale = 4.0f;
    parameters.Blur.SharpnessProfile.BackgroundViewDepth = 1.0f;
    return parameters;
}

// These are the starting input records: DecodeScale 1 and bias 0 until UpdateInputData sets 2 and
// -1. The projection and world-to-view matrices stay all zero until then.
GFSDK_SSAO_InputData_D3D11 ConstructionInputData()
{
    GFSDK_SSAO_InputData_D3D11 inputData{};
    inputData.DepthData.DepthTextureType = GFSDK_SSAO_HARDWARE_DEPTHS;
    inputData.DepthData.ProjectionMatrix.Layout = GFSDK_SSAO_ROW_MAJOR_ORDER;
    inputData.DepthData.MetersToViewSpaceUnits = 1.0f;
    inputData.DepthData.Viewport.MaxDepth = 1.0f;
    inputData.NormalData.WorldToViewMatrix.Layout = GFSDK_SSAO_ROW_MAJOR_ORDER;
    inputData.NormalData.DecodeScale = 1.0f;
    return inputData;
}

// Truncation toward zero to 64 bits, keeping the low 32 bits: a negative value wraps. What the
// processor's conversion gives for NaN and out-of-range values (zero low bits) is spelled out here,
// because in C++ such a conversion would be undefined.
std::uint32_t TruncateToLow32(float value)
{
    // 2^63 is exact in float. The negated comparison also rejects NaN, because every comparison
    // with NaN is false. Worked: -1.0f becomes int64 -1, whose low bits are 0xFFFFFFFF;
    // 4294967808.0f is 2^32 + 512 and gives 512.
    constexpr float kInt64Bound = 9223372036854775808.0f; // 2^63
    if (!(std::fabs(value) < kInt64Bound))
        return 0;
    return static_cast<std::uint32_t>(static_cast<std::int64_t>(value));
}

// The game's matrix is copied during the call; a missing one leaves the previous values in place.
void CopyMatrix(const float* source, GFSDK_SSAO_Matrix& matrix)
{
    if (source)
        std::memcpy(matrix.Data.Array, source, sizeof(matrix.Data.Array));
    matrix.Layout = GFSDK_SSAO_ROW_MAJOR_ORDER;
}

} // namespace

// Every other field starts zeroed by the header's member initializers. The body sets the two
// non-zero starting values of records that no helper builds.
RenderAPI_D3D11::RenderAPI_D3D11() : parameters(ConstructionParameters()), inputData(ConstructionInputData())
{
    viewport.MaxDepth = 1.0f;
    output.Blend.Mode = GFSDK_SSAO_OVERWRITE_RGB;
}

void RenderAPI_D3D11::HandleDeviceEvent(int eventType, IUnityInterfaces* interfaces)
{
    // The lock is held for the whole event, so Initialize or Shutdown waits for any setter or
    // render event already inside, and the reverse. Events other than these two, such as the reset
    // pair, change nothing.
    std::lock_guard<std::mutex> lock(fieldsMutex);
    if (eventType == kUnityGfxDeviceEventInitialize)
        Initialize(interfaces);
    else if (eventType == kUnityGfxDeviceEventShutdown)
        Shutdown();
}

void RenderAPI_D3D11::Initialize(IUnityInterfaces* interfaces)
{
    // The device pointer is kept without a reference of its own.
    device = GetD3D11Device(interfaces);
    // Any earlier HBAO+ context is released before a new one is made. The creation result is not
    // checked: if no context is written, aoContext stays empty and every render event returns
    // early.
    aoContext.reset();
    GFSDK_SSAO_Context_D3D11* created = nullptr;
    GFSDK_SSAO_CreateContext_D3D11(device, &created, nullptr, kHbaoVersion);
    aoContext.reset(created);
}

void RenderAPI_D3D11::Shutdown()
{
    // Drops the plugin's references to the output view, the HBAO+ context and the depth view.
    outputRtv.Reset();
    aoContext.reset();
    depthSrv.Reset();
}

void RenderAPI_D3D11::UpdateAoParameters(float radius, float bias, float powerExponent, std::uint8_t blurEnable,
                                         std::int32_t blurRadius, float blurSharpness, std::int32_t blendMode)
{
    std::lock_guard<std::mutex> lock(fieldsMutex);
    parameters.Radius = radius;
    parameters.Bias = bias;
    parameters.PowerExponent = powerExponent;
    // The byte is widened as it stands: 2 stays 2 rather than becoming 1.
    parameters.Blur.Enable = blurEnable;
    // Both enums are cast without a range check, so the game's integers pass through unchanged.
    parameters.Blur.Radius = static_cast<GFSDK_SSAO_BlurRadius>(blurRadius);
    parameters.Blur.Sharpness = blurSharpness;
    output.Blend.Mode = static_cast<GFSDK_SSAO_BlendMode>(blendMode);
}

void RenderAPI_D3D11::UpdateInputData(float metersToViewSpaceUnits, const float* projectionArray,
                                      const float* worldToViewArray, float height, float width, float topLeftX,
                                      float topLeftY, float minDepth, float maxDepth)
{
    std::lock_guard<std::mutex> lock(fieldsMutex);
    // The viewport is enabled on every call.
    viewport.Enable = 1;
    // Each viewport field is truncated as in TruncateToLow32: a width of 1920.2 gives 1920, and a
    // corner of -3.0 gives 0xFFFFFFFD.
    viewport.Width = TruncateToLow32(width);
    viewport.Height = TruncateToLow32(height);
    viewport.TopLeftX = TruncateToLow32(topLeftX);
    viewport.TopLeftY = TruncateToLow32(topLeftY);
    viewport.MinDepth = minDepth;
    viewport.MaxDepth = maxDepth;
    CopyMatrix(projectionArray, projection);
    CopyMatrix(worldToViewArray, worldToView);

    // Rebuilds the depth and normal records from the copies above. Normals stay disabled, and
    // DecodeScale 2 with DecodeBias -1 replace the construction values 1 and 0.
    inputData.DepthData.DepthTextureType = GFSDK_SSAO_HARDWARE_DEPTHS;
    inputData.DepthData.ProjectionMatrix = projection;
    inputData.DepthData.MetersToViewSpaceUnits = metersToViewSpaceUnits;
    inputData.DepthData.Viewport = viewport;
    inputData.NormalData.Enable = 0;
    inputData.NormalData.WorldToViewMatrix = worldToView;
    inputData.NormalData.DecodeScale = 2.0f;
    inputData.NormalData.DecodeBias = -1.0f;
}

void RenderAPI_D3D11::UpdateOutputTarget(ID3D11Texture2D* texture)
{
    std::lock_guard<std::mutex> lock(fieldsMutex);
    // The same texture keeps its existing view, so repeated calls with it create nothing.
    if (texture == outputTexture)
        return;
    // The old view is released before a new one is made, and a null texture leaves no view at all.
    outputRtv.Reset();
    if (texture) {
        D3D11_RENDER_TARGET_VIEW_DESC description{};
        // The view format is always R8G8B8A8_UNORM, whatever the texture's own format.
        description.Format = DXGI_FORMAT_R8G8B8A8_UNORM;
        description.ViewDimension = D3D11_RTV_DIMENSION_TEXTURE2D;
        description.Texture2D.MipSlice = 0;
        device->CreateRenderTargetView(texture, &description, outputRtv.GetAddressOf());
    }
    // A texture without a view is not kept, so the game's next call with it tries again.
    outputTexture = outputRtv ? texture : nullptr;
    // The output record points at the view without a reference of its own; outputRtv is what keeps
    // the view alive.
    output.pRenderTargetView = outputRtv.Get();
}

void RenderAPI_D3D11::RenderAmbientOcclusion()
{
    std::lock_guard<std::mutex> lock(fieldsMutex);
    // With no device or no HBAO+ context, the event does nothing.
    if (!device || !aoContext)
        return;
    Microsoft::WRL::ComPtr<ID3D11DeviceContext> context;
    // GetImmediateContext adds a reference, which the ComPtr drops on return.
    device->GetImmediateContext(context.GetAddressOf());
    // When UpdateDepthSrv reports no depth view, as when no depth buffer is bound, the event makes
    // no RenderAO call at all.
    if (!UpdateDepthSrv(device, context.Get(), depthResource, depthSrv))
        return;
    // Set on every event, because depthSrv may have been replaced since the last one.
    inputData.DepthData.pFullResDepthTextureSRV = depthSrv.Get();
    // Only the AO pass is requested.
    aoContext->RenderAO(context.Get(), &inputData, &parameters, &output, GFSDK_SSAO_RENDER_AO);
}
