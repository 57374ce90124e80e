// Saves the device-context state that an occlusion pass changes, and puts it back when it goes.
#pragma once

#include <d3d11.h>
#include <wrl/client.h>

#include <array>

// Lives on the stack around one pass. Construction captures, destruction restores, so an early
// return inside that scope still gives the caller its state back.
class SsaoPipelineState {
public:
    explicit SsaoPipelineState(ID3D11DeviceContext* context);
    ~SsaoPipelineState();
    // Copying is deleted because two copies would each restore the same state and release the same
    // references.
    SsaoPipelineState(const SsaoPipelineState&) = delete;
    SsaoPipelineState& operator=(const SsaoPipelineState&) = delete;

private:
    template <typename T>
    using Com = Microsoft::WRL::ComPtr<T>;

    // Not owned: the device context must outlive this object, because the destructor calls through
    // it.
    ID3D11DeviceContext* context_;
    std::array<Com<ID3D11RenderTargetView>, D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT> renderTargets_;
    Com<ID3D11DepthStencilView> depthStencilView_;
    Com<ID3D11BlendState> blendState_;
    std::array<float, 4> blendFactor_{};
    UINT sampleMask_ = 0;
    Com<ID3D11DepthStencilState> depthStencilState_;
    UINT stencilRef_ = 0;
    Com<ID3D11RasterizerState> rasterizerState_;
    // Sized for the pipeline's maximum, so RSGetViewports can report every bound viewport and none
    // is lost.
    std::array<D3D11_VIEWPORT, D3D11_VIEWPORT_AND_SCISSORRECT_OBJECT_COUNT_PER_PIPELINE> viewports_{};
    UINT viewportCount_ = 0;
    D3D11_PRIMITIVE_TOPOLOGY topology_ = D3D11_PRIMITIVE_TOPOLOGY_UNDEFINED;
    Com<ID3D11InputLayout> inputLayout_;
    Com<ID3D11VertexShader> vertexShader_;
    Com<ID3D11HullShader> hullShader_;
    Com<ID3D11DomainShader> domainShader_;
    Com<ID3D11GeometryShader> geometryShader_;
    Com<ID3D11PixelShader> pixelShader_;
    Com<ID3D11ShaderResourceView> pixelShaderResource_;
    Com<ID3D11Buffer> pixelConstantBuffer_;
};
