// Saves the device-context state that an occlusion pass changes, and puts it back when it goes.
#include "ssao_pipeline_state.h"

// Only the members listed in the header are captured, and only slot 0 for pixel-shader resources
// and constant buffers; anything else a pass changes is not put back.
SsaoPipelineState::SsaoPipelineState(ID3D11DeviceContext* context) : context_(context)
{
    ID3D11RenderTargetView* renderTargets[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
    // Get methods return references the caller owns, so Attach takes them over without adding
    // another; empty slots attach as null.
    context_->OMGetRenderTargets(D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT, renderTargets, &depthStencilView_);
    for (std::size_t i = 0; i < renderTargets_.size(); ++i)
        renderTargets_[i].Attach(renderTargets[i]);
    context_->OMGetBlendState(&blendState_, blendFactor_.data(), &sampleMask_);
    context_->OMGetDepthStencilState(&depthStencilState_, &stencilRef_);
    context_->RSGetState(&rasterizerState_);
    // RSGetViewports reads the count in as the array's capacity and writes back how many viewports
    // are bound, which is the count the destructor restores.
    viewportCount_ = static_cast<UINT>(viewports_.size());
    context_->RSGetViewports(&viewportCount_, viewports_.data());
    context_->IAGetPrimitiveTopology(&topology_);
    context_->IAGetInputLayout(&inputLayout_);
    // Class instances are not saved; a null array with a null count is allowed.
    context_->VSGetShader(&vertexShader_, nullptr, nullptr);
    context_->HSGetShader(&hullShader_, nullptr, nullptr);
    context_->DSGetShader(&domainShader_, nullptr, nullptr);
    context_->GSGetShader(&geometryShader_, nullptr, nullptr);
    context_->PSGetShader(&pixelShader_, nullptr, nullptr);
    context_->PSGetShaderResources(0, 1, &pixelShaderResource_);
    context_->PSGetConstantBuffers(0, 1, &pixelConstantBuffer_);
}

SsaoPipelineState::~SsaoPipelineState()
{
    // The depth texture leaves the pixel stage before its depth-stencil view can be bound again.
    ID3D11ShaderResourceView* resource = pixelShaderResource_.Get();
    // Slot 0 may hold the pass's depth view. Putting the caller's view back first lets the
    // depth-stencil view be rebound at the end without Direct3D unbinding one of the two.
    context_->PSSetShaderResources(0, 1, &resource);
    ID3D11Buffer* constants = pixelConstantBuffer_.Get();
    context_->PSSetConstantBuffers(0, 1, &constants);
    context_->PSSetShader(pixelShader_.Get(), nullptr, 0);
    context_->GSSetShader(geometryShader_.Get(), nullptr, 0);
    context_->DSSetShader(domainShader_.Get(), nullptr, 0);
    context_->HSSetShader(hullShader_.Get(), nullptr, 0);
    context_->VSSetShader(vertexShader_.Get(), nullptr, 0);
    context_->IASetInputLayout(inputLayout_.Get());
    context_->IASetPrimitiveTopology(topology_);
    // Setting the saved count replaces every viewport, so any extra ones bound during the pass are
    // dropped.
    context_->RSSetViewports(viewportCount_, viewports_.data());
    context_->RSSetState(rasterizerState_.Get());
    context_->OMSetDepthStencilState(depthStencilState_.Get(), stencilRef_);
    // The blend factor and sample mask go back with the blend state because one call sets all
    // three.
    context_->OMSetBlendState(blendState_.Get(), blendFactor_.data(), sampleMask_);
    ID3D11RenderTargetView* renderTargets[D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT] = {};
    // Raw pointers are copied without touching reference counts; the members keep their references
    // until this object ends.
    for (std::size_t i = 0; i < renderTargets_.size(); ++i)
        renderTargets[i] = renderTargets_[i].Get();
    context_->OMSetRenderTargets(D3D11_SIMULTANEOUS_RENDER_TARGET_COUNT, renderTargets, depthStencilView_.Get());
}
