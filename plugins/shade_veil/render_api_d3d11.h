// ShadeVeil's renderer: the HBAO+ records kept filled between events, and one RenderAO call per event.
#pragma once

#include "render_api.h"

#include "GFSDK_SSAO.h"

#include <d3d11.h>
#include <wrl/client.h>

#include <memory>
#include <mutex>

class RenderAPI_D3D11 : public RenderAPI {
public:
    RenderAPI_D3D11();

    void HandleDeviceEvent(int eventType, IUnityInterfaces* interfaces) override;
    void UpdateAoParameters(float radius, float bias, float powerExponent, std::uint8_t blurEnable,
                            std::int32_t blurRadius, float blurSharpness, std::int32_t blendMode) override;
    void UpdateInputData(float metersToViewSpaceUnits, const float* projection, const float* worldToView,
                         float height, float width, float topLeftX, float topLeftY, float minDepth,
                         float maxDepth) override;
    void UpdateOutputTarget(ID3D11Texture2D* texture) override;
    void RenderAmbientOcclusion() override;

private:
    struct AoContextRelease {
        void operator()(GFSDK_SSAO_Context_D3D11* context) const { context->Release(); }
    };

    void Initialize(IUnityInterfaces* interfaces);
    void Shutdown();

    ID3D11Device* device = nullptr;
    GFSDK_SSAO_Matrix projection{};
    GFSDK_SSAO_Matrix worldToView{};
    GFSDK_SSAO_InputViewport viewport{};
    ID3D11Texture2D* outputTexture = nullptr;
    Microsoft::WRL::ComPtr<ID3D11RenderTargetView> outputRtv;
    std::unique_ptr<GFSDK_SSAO_Context_D3D11, AoContextRelease> aoContext;
    GFSDK_SSAO_Parameters parameters{};
    GFSDK_SSAO_InputData_D3D11 inputData{};
    GFSDK_SSAO_Output_D3D11 output{};
    ID3D11Resource* depthResource = nullptr;
    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView> depthSrv;
    // The setters run on the game's thread and the pass on the render thread: this keeps a render event
    // from reading half-written records or a view that a setter is releasing.
    std::mutex fieldsMutex;
};
