// The installed library's measured size limits, and the bands of block rows a larger picture is
// handed over in.
#pragma once

#include <cstdint>

#include "astcenc_v2.h"

namespace astcenc_v2 {

// The most texels one slice may hold for the library's own arithmetic to stay right: past 2^29
// half-float texels compression reads outside the picture (a segmentation fault, or blocks made of
// other texels), past 2^30 8-bit texels compression and decompression read and write the wrong
// texels. Depth and the number of slices are not limited.
std::uint64_t library_slice_texel_limit(astcenc_type type);

// A one-slice picture as bands of whole block rows, each handed to the library as a picture of its
// own; every block depends on its own texels alone, so the bands give the blocks of one call.
struct band_plan {
  std::uint32_t rows_per_band;
  std::uint32_t band_count;  // 0 when not even one block row fits the limit
};

struct library_band {
  std::uint32_t first_row;
  std::uint32_t row_count;
};

// One band for a picture within the limit, so that it is compressed by one call as a whole. A
// volume of more than one slice is never banded: each of its slices would need to be cut.
band_plan plan_library_bands(std::uint32_t dim_x, std::uint32_t dim_y, std::uint32_t dim_z, std::uint32_t block_y,
                             std::uint64_t slice_texel_limit);

library_band band_at(const band_plan& plan, std::uint32_t dim_y, std::uint32_t index);

// Lowers the limit a context bands pictures by, so that tests can band small pictures.
void set_slice_texel_limit(astcenc_context* context, std::uint64_t slice_texel_limit);

}  // namespace astcenc_v2
