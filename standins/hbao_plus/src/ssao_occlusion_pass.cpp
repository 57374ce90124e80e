// Turns the caller's records into the occlusion shader's constants and the pass's viewport.
#include "ssao_occlusion_pass.h"

#include <cmath>

namespace {

// Reads the entry at a row and column whatever the storage order. Column-major stores column by
// column, so row 3, column 2 sits at index 2*4+3 = 11; row-major puts it at 3*4+2 = 14.
float Element(const GFSDK_SSAO_Matrix& matrix, int row, int column)
{
    const int index = matrix.Layout == GFSDK_SSAO_COLUMN_MAJOR_ORDER ? column * 4 + row : row * 4 + column;
    return matrix.Data.Array[index];
}

// Hardware depth as a function of view depth z, for a row vector (x, y, z, 1) times the matrix.
bool FillDepthMapping(const GFSDK_SSAO_Matrix& projection, float mapping[4])
{
    // With a row vector the clip z and w are z*m22 + m32 and z*m23 + m33 when x and y add nothing,
    // so A, B, C and E come from rows 2 and 3 of columns 2 and 3.
    mapping[0] = Element(projection, 2, 2);
    mapping[1] = Element(projection, 3, 2);
    mapping[2] = Element(projection, 2, 3);
    mapping[3] = Element(projection, 3, 3);
    // A zero determinant means depth does not change with z, as with an all-zero matrix, so view
    // depth cannot be recovered. A non-finite one means NaN or infinite entries. For the test
    // scene's matrix A = range, B = -near*range, C = 1 and E = 0, giving near*range.
    const float determinant = mapping[0] * mapping[3] - mapping[1] * mapping[2];
    return std::isfinite(determinant) && determinant != 0.0f;
}

bool ResolveViewport(const GFSDK_SSAO_InputViewport& input, UINT depthWidth, UINT depthHeight,
                     D3D11_VIEWPORT* viewport)
{
    // With the viewport disabled, the pass covers the whole depth texture, and only an empty
    // texture is refused.
    if (!input.Enable) {
        *viewport = {0.0f, 0.0f, static_cast<float>(depthWidth), static_cast<float>(depthHeight), 0.0f, 1.0f};
        return depthWidth > 0 && depthHeight > 0;
    }
    // The sums are taken in 64 bits so a corner near the top of the unsigned range cannot wrap
    // round: 0xFFFFFFF6 + 16 stays far above any width instead of becoming 6.
    const std::uint64_t right = std::uint64_t{input.TopLeftX} + input.Width;
    const std::uint64_t bottom = std::uint64_t{input.TopLeftY} + input.Height;
    *viewport = {static_cast<float>(input.TopLeftX),
                 static_cast<float>(input.TopLeftY),
                 static_cast<float>(input.Width),
                 static_cast<float>(input.Height),
                 0.0f,
                 1.0f};
    // Refuses empty rectangles and any whose right or bottom edge passes the depth texture. An
    // edge equal to the size is allowed because edges are exclusive: x 8, width 24 fits a texture
    // 32 wide.
    return input.Width > 0 && input.Height > 0 && right <= depthWidth && bottom <= depthHeight;
}

} // namespace

GFSDK_SSAO_Status PrepareOcclusionPass(const GFSDK_SSAO_InputDepthData_D3D11& depthData,
                                       const GFSDK_SSAO_Parameters& parameters, UINT depthWidth, UINT depthHeight,
                                       OcclusionPass* pass)
{
    OcclusionConstants& constants = pass->constants;
    constants.radius = parameters.Radius * depthData.MetersToViewSpaceUnits;
    // Written as a negated comparison so that NaN, which fails every comparison, is refused along
    // with zero and negative radii.
    if (!(constants.radius > 0.0f) || !std::isfinite(constants.radius))
        return GFSDK_SSAO_INVALID_PARAMETERS;
    constants.bias = parameters.Bias;
    constants.powerExponent = parameters.PowerExponent;
    // The order of these checks fixes which status is reported when several inputs are bad: radius
    // first, then projection, then viewport.
    if (!FillDepthMapping(depthData.ProjectionMatrix, constants.depthMapping)) {
        return GFSDK_SSAO_INVALID_PROJECTION_MATRIX;
    }
    if (!ResolveViewport(depthData.Viewport, depthWidth, depthHeight, &pass->viewport)) {
        return GFSDK_SSAO_INVALID_VIEWPORT;
    }
    // A radius of one view unit at view depth one spans this many pixels.
    constants.pixelsPerViewUnit =
        std::fabs(Element(depthData.ProjectionMatrix, 0, 0)) * pass->viewport.Width * 0.5f;
    // Index of the last column and row of the depth texture; a texture 32 wide gives 31.
    constants.lastDepthTexel[0] = static_cast<std::int32_t>(depthWidth) - 1;
    constants.lastDepthTexel[1] = static_cast<std::int32_t>(depthHeight) - 1;
    return GFSDK_SSAO_OK;
}
