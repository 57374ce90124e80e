// The stand-in's HBAO+ context: one full-screen occlusion pass through the device it was made with.
#pragma once

#include "GFSDK_SSAO.h"

#include <wrl/client.h>

class SsaoContext final : public GFSDK_SSAO_Context_D3D11 {
public:
    static GFSDK_SSAO_Status Create(ID3D11Device* device, const GFSDK_SSAO_CustomHeap* customHeap,
                                    GFSDK_SSAO_Context_D3D11** context);

    GFSDK_SSAO_Status RenderAO(ID3D11DeviceContext* deviceContext, const GFSDK_SSAO_InputData_D3D11* inputData,
                               const GFSDK_SSAO_Parameters* parameters, const GFSDK_SSAO_Output_D3D11* output,
                               GFSDK_SSAO_RenderMask renderMask) override;
    void Release() override;

private:
    template <typename T>
    using Com = Microsoft::WRL::ComPtr<T>;

    explicit SsaoContext(const GFSDK_SSAO_CustomHeap* customHeap);
    ~SsaoContext() = default;
    void Destroy(); // frees the object through the heap it came from

    GFSDK_SSAO_Status CreatePipelineObjects(ID3D11Device* device);
    GFSDK_SSAO_Status Render(ID3D11DeviceContext* deviceContext, const GFSDK_SSAO_InputData_D3D11* inputData,
                             const GFSDK_SSAO_Parameters* parameters, const GFSDK_SSAO_Output_D3D11* output);

    GFSDK_SSAO_CustomHeap heap_; // empty members: the object came from operator new
    Com<ID3D11VertexShader> vertexShader_;
    Com<ID3D11PixelShader> pixelShader_;
    Com<ID3D11Buffer> constantBuffer_;
    Com<ID3D11BlendState> overwriteRgb_;
    Com<ID3D11BlendState> multiplyRgb_;
};
