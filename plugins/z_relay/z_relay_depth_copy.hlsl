// Depth copy: one full-screen triangle whose pixels sample the bound depth buffer's view.

struct VertexOutput
{
    float2 texcoord : TEXCOORD0;  // register 0
    float4 position : SV_POSITION; // register 1
};

// Vertex ids 0, 1, 2 give clip positions (-1, 1), (3, 1), (-1, -3): the triangle covers the viewport,
// with texture coordinate (0, 0) at its top-left corner and (1, 1) at its bottom-right one.
VertexOutput FullScreenTriangleVS(uint id : SV_VertexID)
{
    const float u = float((id << 1) & 2);
    const float v = float(id & 2);
    VertexOutput output;
    output.texcoord = float2(u, v);
    output.position = float4(2.0 * u - 1.0, 1.0 - 2.0 * v, 0.0, 1.0);
    return output;
}

Texture2D<float4> depthTexture : register(t0);
SamplerState depthSampler : register(s0);

// The depth is copied as stored: the R32_FLOAT target keeps the sample's first component.
// The texture coordinate is interpolated linearly, the default (Wine's compiler rejects the keyword).
float4 CopyDepthPS(float2 texcoord : TEXCOORD0, float4 position : SV_POSITION) : SV_TARGET0
{
    return depthTexture.Sample(depthSampler, texcoord);
}
