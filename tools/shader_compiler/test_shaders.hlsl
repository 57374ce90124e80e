// Small fixture shaders for the build-time shader compiler's tests.
float4 VsMain(uint id : SV_VertexID) : SV_POSITION
{
    return float4(float(id & 1) * 4.0 - 1.0, 1.0 - float(id & 2) * 2.0, 0.0, 1.0);
}

float4 PsMain(float4 position : SV_POSITION) : SV_TARGET
{
    return float4(position.xy * 0.5, 0.25, 1.0);
}
