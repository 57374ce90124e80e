// A deliberately simple occlusion estimate: neighbours that stand in front of a texel darken it.
// Written for the build's HLSL compiler, which knows no user functions or loops: macros stand in.
Texture2D<float> HardwareDepth : register(t0);

cbuffer OcclusionConstants : register(b0)
{
    // Hardware depth d of view depth z is (A z + B) / (C z + E); its inverse gives view depth back.
    float4 DepthMapping;       // A, B, C, E
    float Radius;              // view-space units
    float Bias;                // rise, in radii, that still counts as flat
    float PowerExponent;
    float PixelsPerViewUnit;   // at view depth 1
    int2 LastDepthTexel;       // width and height of the depth texture, less one
};

// The preprocessor does not pass an outer macro's parameters into an inner macro call.
#define VIEW_DEPTH(d) abs((DepthMapping.y - d * DepthMapping.w) / (d * DepthMapping.z - DepthMapping.x))
#define LOAD_DEPTH(texel) HardwareDepth.Load(int3(clamp(texel, int2(0, 0), LastDepthTexel), 0))
#define TAP_COUNT 8.0
#define TAP(dx, dy) tap = center + int2(round(float2(dx, dy) * radiusPixels)); depth = LOAD_DEPTH(tap); occlusion += saturate((centerDepth - VIEW_DEPTH(depth)) / Radius - Bias)

float4 main(float4 position : SV_Position) : SV_Target
{
    int2 center = int2(position.xy);
    float depth = LOAD_DEPTH(center);
    float centerDepth = VIEW_DEPTH(depth);
    float radiusPixels = clamp(Radius * PixelsPerViewUnit / centerDepth, 1.0, 32.0);

    int2 tap;
    float occlusion = 0.0;
    TAP(1.0, 0.0);
    TAP(0.7071, 0.7071);
    TAP(0.0, 1.0);
    TAP(-0.7071, 0.7071);
    TAP(-1.0, 0.0);
    TAP(-0.7071, -0.7071);
    TAP(0.0, -1.0);
    TAP(0.7071, -0.7071);

    float visibility = pow(saturate(1.0 - occlusion / TAP_COUNT), PowerExponent);
    return float4(visibility, visibility, visibility, 1.0);
}
