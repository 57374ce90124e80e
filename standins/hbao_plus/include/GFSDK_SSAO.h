// Interface of our stand-in for the HBAO+ 4.0 ambient-occlusion library (GFSDK_SSAO_D3D11.win64.dll).
#pragma once

#include <d3d11.h>

#include <cstddef>

#ifdef GFSDK_SSAO_BUILDING
#define GFSDK_SSAO_API extern "C" __declspec(dllexport)
#else
#define GFSDK_SSAO_API extern "C" __declspec(dllimport)
#endif

using GFSDK_SSAO_UINT = unsigned int;
using GFSDK_SSAO_INT = int;
using GFSDK_SSAO_FLOAT = float;

enum GFSDK_SSAO_Status : GFSDK_SSAO_INT {
    GFSDK_SSAO_OK = 0,
    GFSDK_SSAO_NULL_DEVICE = 1,
    GFSDK_SSAO_NULL_DEPTH_VIEW = 2,
    GFSDK_SSAO_NULL_RENDER_TARGET_VIEW = 3,
    GFSDK_SSAO_NULL_ARGUMENT = 4,             // a context slot, device context or record missing
    GFSDK_SSAO_INVALID_DEPTH_VIEW = 5,        // not a view of a two-dimensional texture
    GFSDK_SSAO_INVALID_PROJECTION_MATRIX = 6, // its depth mapping cannot be inverted
    GFSDK_SSAO_INVALID_VIEWPORT = 7,          // empty, or reaching past the depth texture
    GFSDK_SSAO_INVALID_PARAMETERS = 8,        // radius not positive, or an unknown blend mode
    GFSDK_SSAO_D3D_RESOURCE_CREATION_FAILED = 9,
    GFSDK_SSAO_MEMORY_ALLOCATION_FAILED = 10,
};

struct GFSDK_SSAO_Version {
    GFSDK_SSAO_UINT Major;
    GFSDK_SSAO_UINT Minor;
    GFSDK_SSAO_UINT Branch;
    GFSDK_SSAO_UINT Revision;
};

// Optional allocator of the context object; when the record is given, both members are required.
struct GFSDK_SSAO_CustomHeap {
    void* (*new_)(std::size_t);
    void (*delete_)(void*);
};

enum GFSDK_SSAO_DepthTextureType : GFSDK_SSAO_UINT {
    GFSDK_SSAO_HARDWARE_DEPTHS = 0,
};

// Row-major order stores row r at elements 4r..4r+3; the matrix transforms row vectors (v * M).
enum GFSDK_SSAO_MatrixLayout : GFSDK_SSAO_UINT {
    GFSDK_SSAO_ROW_MAJOR_ORDER = 0,
    GFSDK_SSAO_COLUMN_MAJOR_ORDER = 1,
};

struct GFSDK_SSAO_Float4x4 {
    GFSDK_SSAO_FLOAT Array[16];
};

struct GFSDK_SSAO_Matrix {
    GFSDK_SSAO_Float4x4 Data;
    GFSDK_SSAO_MatrixLayout Layout;
};

struct GFSDK_SSAO_InputViewport {
    GFSDK_SSAO_UINT Enable;
    GFSDK_SSAO_UINT TopLeftX;
    GFSDK_SSAO_UINT TopLeftY;
    GFSDK_SSAO_UINT Width;
    GFSDK_SSAO_UINT Height;
    GFSDK_SSAO_FLOAT MinDepth;
    GFSDK_SSAO_FLOAT MaxDepth;
};

struct GFSDK_SSAO_InputDepthData_D3D11 {
    GFSDK_SSAO_DepthTextureType DepthTextureType;
    GFSDK_SSAO_Matrix ProjectionMatrix;
    GFSDK_SSAO_FLOAT MetersToViewSpaceUnits;
    GFSDK_SSAO_InputViewport Viewport;
    ID3D11ShaderResourceView* pFullResDepthTextureSRV;
    ID3D11ShaderResourceView* pFullResDepthTexture2ndLayerSRV;
};

struct GFSDK_SSAO_InputNormalData_D3D11 {
    GFSDK_SSAO_UINT Enable;
    GFSDK_SSAO_Matrix WorldToViewMatrix;
    GFSDK_SSAO_FLOAT DecodeScale;
    GFSDK_SSAO_FLOAT DecodeBias;
    ID3D11ShaderResourceView* pFullResNormalTextureSRV;
};

struct GFSDK_SSAO_InputData_D3D11 {
    GFSDK_SSAO_InputDepthData_D3D11 DepthData;
    GFSDK_SSAO_InputNormalData_D3D11 NormalData;
};

struct GFSDK_SSAO_ForegroundAO {
    GFSDK_SSAO_UINT Enable;
    GFSDK_SSAO_FLOAT ForegroundViewDepth;
};

struct GFSDK_SSAO_BackgroundAO {
    GFSDK_SSAO_UINT Enable;
    GFSDK_SSAO_FLOAT BackgroundViewDepth;
};

struct GFSDK_SSAO_DepthThreshold {
    GFSDK_SSAO_UINT Enable;
    GFSDK_SSAO_FLOAT MaxViewDepth;
    GFSDK_SSAO_FLOAT Sharpness;
};

enum GFSDK_SSAO_BlurRadius : GFSDK_SSAO_UINT {
    GFSDK_SSAO_BLUR_RADIUS_4 = 1,
};

struct GFSDK_SSAO_BlurSharpnessProfile {
    GFSDK_SSAO_UINT Enable;
    GFSDK_SSAO_FLOAT ForegroundSharpnessScale;
    GFSDK_SSAO_FLOAT ForegroundViewDepth;
    GFSDK_SSAO_FLOAT BackgroundViewDepth;
};

struct GFSDK_SSAO_BlurParameters {
    GFSDK_SSAO_UINT Enable;
    GFSDK_SSAO_BlurRadius Radius;
    GFSDK_SSAO_FLOAT Sharpness;
    GFSDK_SSAO_BlurSharpnessProfile SharpnessProfile;
};

struct GFSDK_SSAO_Parameters {
    GFSDK_SSAO_FLOAT Radius;
    GFSDK_SSAO_FLOAT Bias;
    GFSDK_SSAO_FLOAT SmallScaleAO;
    GFSDK_SSAO_FLOAT LargeScaleAO;
    GFSDK_SSAO_FLOAT PowerExponent;
    GFSDK_SSAO_ForegroundAO ForegroundAO;
    GFSDK_SSAO_BackgroundAO BackgroundAO;
    GFSDK_SSAO_UINT StepCount;
    GFSDK_SSAO_UINT DepthStorage;
    GFSDK_SSAO_UINT DepthClampMode;
    GFSDK_SSAO_DepthThreshold DepthThreshold;
    GFSDK_SSAO_BlurParameters Blur;
    GFSDK_SSAO_UINT EnableDualLayerAO;
};

enum GFSDK_SSAO_BlendMode : GFSDK_SSAO_UINT {
    GFSDK_SSAO_OVERWRITE_RGB = 0,
    GFSDK_SSAO_MULTIPLY_RGB = 1,
    GFSDK_SSAO_CUSTOM_BLEND = 2,
};

// Used only with GFSDK_SSAO_CUSTOM_BLEND; null members select Direct3D's defaults.
struct GFSDK_SSAO_CustomBlendState_D3D11 {
    ID3D11BlendState* pBlendState;
    const GFSDK_SSAO_FLOAT* pBlendFactor;
};

struct GFSDK_SSAO_BlendState_D3D11 {
    GFSDK_SSAO_BlendMode Mode;
    GFSDK_SSAO_CustomBlendState_D3D11 CustomState;
};

struct GFSDK_SSAO_Output_D3D11 {
    ID3D11RenderTargetView* pRenderTargetView;
    GFSDK_SSAO_BlendState_D3D11 Blend;
};

enum GFSDK_SSAO_RenderMask : GFSDK_SSAO_UINT {
    GFSDK_SSAO_RENDER_AO = 3,
};

// The context renders through the device it was created with; every pipeline state it changes on the
// device context is restored before RenderAO returns.
class GFSDK_SSAO_Context_D3D11 {
public:
    virtual GFSDK_SSAO_Status RenderAO(ID3D11DeviceContext* pDeviceContext,
                                       const GFSDK_SSAO_InputData_D3D11* pInputData,
                                       const GFSDK_SSAO_Parameters* pParameters,
                                       const GFSDK_SSAO_Output_D3D11* pOutput,
                                       GFSDK_SSAO_RenderMask RenderMask) = 0;
    virtual void Release() = 0;

protected:
    ~GFSDK_SSAO_Context_D3D11() = default;
};

GFSDK_SSAO_API GFSDK_SSAO_Status GFSDK_SSAO_CreateContext_D3D11(ID3D11Device* pD3DDevice,
                                                                GFSDK_SSAO_Context_D3D11** ppAOContext,
                                                                const GFSDK_SSAO_CustomHeap* pCustomHeap,
                                                                GFSDK_SSAO_Version HeaderVersion);
