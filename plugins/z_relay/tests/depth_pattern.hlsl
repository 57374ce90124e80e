// Test fixture: fills the bound depth buffer with a value that differs from texel to texel.

float4 FullScreenVS(uint id : SV_VertexID) : SV_POSITION
{
    return float4(float(id & 1) * 4.0 - 1.0, 1.0 - float(id & 2) * 2.0, 0.0, 1.0);
}

// A hash of the pixel's coordinates, so that a copy that shifts, flips or blends texels shows.
float DepthPatternPS(float4 position : SV_POSITION) : SV_DEPTH
{
    const uint x = uint(position.x);
    const uint y = uint(position.y);
    const uint primeX = 73856093;
    const uint primeY = 19349663;
    const uint low16 = 65535;
    const uint hash = (x * primeX) ^ (y * primeY);
    return float(hash & low16) / 65536.0;
}
