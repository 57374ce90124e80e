// ZRelay's RenderAPI operations after slot 1: the depth function's level test, the copy and the capability.
#pragma once

struct ID3D11Texture2D;

#define RENDER_API_OPERATIONS                                 \
    virtual bool IsFeatureLevel10OrAbove() = 0;               \
    virtual void CopyDepth(ID3D11Texture2D* destTexture) = 0; \
    virtual bool GetTypedUavLoadAdditionalFormats() = 0;
