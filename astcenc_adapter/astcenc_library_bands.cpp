// Bands of block rows that keep every call to the installed library within its arithmetic.
#include "astcenc_library_bands.h"

#include <algorithm>

namespace astcenc_v2 {

// Half-float slices get half the 8-bit limit: 2^29 texels against 2^30.
std::uint64_t library_slice_texel_limit(astcenc_type type) {
  return type == ASTCENC_TYPE_F16 ? std::uint64_t{1} << 29 : std::uint64_t{1} << 30;
}

band_plan plan_library_bands(std::uint32_t dim_x, std::uint32_t dim_y, std::uint32_t dim_z, std::uint32_t block_y,
                             std::uint64_t slice_texel_limit) {
  // A slice within the limit, of any depth, is one band holding every row; 1000x1000 texels
  // against 2^30 gives {1000, 1}.
  if (std::uint64_t{dim_x} * dim_y <= slice_texel_limit) return {dim_y, 1};
  // Whole block rows that fit: a 70000x20000 8-bit picture of 4-row blocks gives 2^30 / 70000 / 4
  // = 3834, so 2 bands of 15336 rows.
  const std::uint64_t block_rows_in_limit = slice_texel_limit / dim_x / block_y;
  if (dim_z > 1 || block_rows_in_limit == 0) return {0, 0};
  const auto rows_per_band = static_cast<std::uint32_t>(block_rows_in_limit * block_y);
  return {rows_per_band, (dim_y + rows_per_band - 1) / rows_per_band};
}

library_band band_at(const band_plan& plan, std::uint32_t dim_y, std::uint32_t index) {
  const std::uint32_t first_row = index * plan.rows_per_band;
  // The last band takes only the rows left, 20000 - 15336 = 4664 in that example.
  return {first_row, std::min(plan.rows_per_band, dim_y - first_row)};
}

}  // namespace astcenc_v2
