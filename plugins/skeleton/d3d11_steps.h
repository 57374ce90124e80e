// The two Direct3D 11 steps that the plugins share.
#pragma once

#include <d3d11.h>
#include <wrl/client.h>

struct IUnityInterfaces;

// The engine's device, borrowed: no reference is added. Null when the engine offers none.
ID3D11Device* GetD3D11Device(IUnityInterfaces* interfaces);

// Keeps depthSrv a view of the depth buffer bound to the context, rebuilt only when the bound resource
// differs from depthResource (which holds no reference: depthSrv keeps it alive). A failed view leaves
// depthSrv and depthResource null, so the next call tries again. Returns false, changing nothing, when no
// depth-stencil view is bound.
bool UpdateDepthSrv(ID3D11Device* device, ID3D11DeviceContext* context, ID3D11Resource*& depthResource,
                    Microsoft::WRL::ComPtr<ID3D11ShaderResourceView>& depthSrv);
