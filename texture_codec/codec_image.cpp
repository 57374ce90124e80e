// Image buffers: creation, border fill, channel count and flat RGBA conversions.
#include "codec_image.h"

#include <algorithm>
#include <cstdlib>

#include "codec_half.h"
#include "codec_memory_budget.h"

namespace texture_codec {
namespace {

// Bound on the channel values of a stored image, border included; within_limits wants every
// partial count strictly below it.
constexpr std::uint64_t max_channel_values = std::uint64_t{1} << 32;

struct stored_extent {
  std::uint64_t x, y, z;
};

stored_extent extent_of(std::uint32_t dim_x, std::uint32_t dim_y, std::uint32_t dim_z, std::uint32_t dim_pad) {
  // A 2D image (dim_z 1) gets border rows and columns but no border planes. For example, 100 x 50
  // x 1 with dim_pad 2 is stored as 104 x 54 x 1, while 100 x 50 x 8 becomes 104 x 54 x 12. The
  // border is a 64-bit value, so the sums are taken in 64 bits and cannot wrap even for the
  // largest 32-bit sizes.
  const std::uint64_t border = std::uint64_t{2} * dim_pad;
  return {dim_x + border, dim_y + border, dim_z == 1 ? 1 : dim_z + border};
}

stored_extent extent_of(const astcenc_image& image) {
  return extent_of(image.dim_x, image.dim_y, image.dim_z, image.dim_pad);
}

// Each factor is below 2^34, so checking after every product keeps the arithmetic exact.
bool within_limits(stored_extent extent) {
  // Four channel values, R, G, B and A, per stored texel; the && chain stops at the first partial
  // count that reaches the bound.
  const std::uint64_t row_values = 4 * extent.x;
  return row_values < max_channel_values && row_values * extent.y < max_channel_values &&
         row_values * extent.y * extent.z < max_channel_values;
}

std::uint64_t stored_values(stored_extent extent) {
  return 4 * extent.x * extent.y * extent.z;
}

// The texel block and the row and plane tables: a tall image's tables outweigh its texels.
std::uint64_t allocated_bytes(stored_extent extent, std::uint64_t value_bytes) {
  // Example with 8-byte pointers: a half-float extent of 104 x 54 x 1 takes 4 x 104 x 54 x 2 =
  // 44928 bytes of texels, plus 8 x (54 + 1) = 440 bytes for its 54 row pointers and 1 plane
  // pointer.
  return stored_values(extent) * value_bytes + sizeof(void*) * (extent.y * extent.z + extent.z);
}

struct free_deleter {
  void operator()(void* block) const { std::free(block); }
};

// The texel block comes from calloc: its pages stay untouched, and so not resident, until written,
// so that a load failing midway never makes the whole picture resident. A block that could never
// become resident is refused instead: writing it would end the caller.
image_ptr make_image(astcenc_type type, std::uint32_t dim_x, std::uint32_t dim_y, std::uint32_t dim_z,
                     std::uint32_t dim_pad, stored_extent extent) {
  // Only half floats take two bytes per channel value; every other type is stored at one byte.
  const std::uint64_t value_bytes = type == ASTCENC_TYPE_F16 ? 2 : 1;
  const std::uint64_t row_bytes = 4 * extent.x * value_bytes;
  // The budget check comes before any allocation, so a refused size allocates nothing at all.
  if (!fits_in_memory(allocated_bytes(extent, value_bytes))) return {};
  std::unique_ptr<void, free_deleter> texels(std::calloc(stored_values(extent), value_bytes));
  if (!texels) return {};
  // Each piece stays owned by a unique_ptr until the record exists, so a throwing new releases
  // whatever was allocated before it.
  std::unique_ptr<void*[]> rows(new void*[extent.y * extent.z]);
  std::unique_ptr<void**[]> planes(new void**[extent.z]);
  auto* block = static_cast<std::uint8_t*>(texels.get());
  // Rows are laid out plane after plane, each 4 x extent.x values long, and each plane pointer
  // points into this row table at plane x extent.y, so data[z][y] is row y of stored plane z.
  for (std::uint64_t row = 0; row < extent.y * extent.z; ++row) rows[row] = block + row * row_bytes;
  for (std::uint64_t plane = 0; plane < extent.z; ++plane) planes[plane] = rows.get() + plane * extent.y;

  // Ownership passes only after the record is built. The record takes the plane table, and the row
  // table and texel block are then released to it; destroy_image reaches them again through
  // data[0] and data[0][0].
  image_ptr image(new astcenc_image{dim_x, dim_y, dim_z, dim_pad, type, planes.release()});
  rows.release();
  texels.release();
  return image;
}

// Texel 0 of image row y in stored plane `plane`, border skipped.
template <typename T>
T* image_row(const astcenc_image& image, std::uint32_t plane, std::uint32_t y) {
  // Row y + dim_pad skips the border rows above, and 4 x dim_pad values skip the border texels on
  // the left; plane is used as given, with no border offset added.
  return static_cast<T*>(image.data[plane][y + image.dim_pad]) + std::size_t{4} * image.dim_pad;
}

std::uint32_t flipped_row(const astcenc_image& image, std::uint32_t row, bool y_flip) {
  // With dim_y 50, row 0 maps to 49 and row 49 to 0; the mapping is its own inverse, so it serves
  // both reading and writing.
  return y_flip ? image.dim_y - 1 - row : row;
}

template <typename T>
void fill_border(astcenc_image& image) {
  const stored_extent extent = extent_of(image);
  const std::uint64_t pad = image.dim_pad;
  const std::uint64_t z_low = image.dim_z == 1 ? 0 : pad;
  // For a 2D image both bounds are 0, so every row reads plane 0; otherwise z is clamped into the
  // interior planes pad to dim_z + pad - 1.
  const std::uint64_t z_high = image.dim_z == 1 ? 0 : image.dim_z + pad - 1;
  for (std::uint64_t z = 0; z < extent.z; ++z) {
    const std::uint64_t source_z = std::clamp(z, z_low, z_high);
    for (std::uint64_t y = 0; y < extent.y; ++y) {
      const std::uint64_t source_y = std::clamp<std::uint64_t>(y, pad, image.dim_y + pad - 1);
      T* row = static_cast<T*>(image.data[z][y]);
      const T* source_row = static_cast<const T*>(image.data[source_z][source_y]);
      for (std::uint64_t x = 0; x < extent.x; ++x) {
        // Clamping maps each border coordinate to the nearest interior one: with pad 2, x 0 and 1
        // read x 2, and x dim_x + 3 reads dim_x + 1. Every source texel is interior and is never
        // written, so a single pass in any order gives the same result.
        const std::uint64_t source_x = std::clamp<std::uint64_t>(x, pad, image.dim_x + pad - 1);
        // Interior texels map to themselves and are skipped rather than copied onto themselves.
        if (row == source_row && x == source_x) continue;
        std::copy_n(source_row + 4 * source_x, 4, row + 4 * x);
      }
    }
  }
}

// opaque_xor turns the stored alpha of 1.0 into all bits set, so that an AND over every texel
// stays all ones exactly when the image is opaque.
template <typename T>
int count_channels(const astcenc_image& image, T opaque_xor) {
  T colour_mask = 0;
  T alpha_mask = static_cast<T>(~T{0});
  for (std::uint32_t z = 0; z < image.dim_z; ++z) {
    for (std::uint32_t y = 0; y < image.dim_y; ++y) {
      const T* texel = static_cast<const T*>(image.data[z][y]);
      for (std::uint32_t x = 0; x < image.dim_x; ++x, texel += 4) {
        // R ^ G and R ^ B are both zero only when the three channels are equal, so colour_mask
        // stays zero only if every texel is grey. The test compares raw bits, so half-float +0 and
        // -0 count as different.
        colour_mask |= static_cast<T>((texel[0] ^ texel[1]) | (texel[0] ^ texel[2]));
        // One texel that is not opaque clears at least one bit for good, since AND never sets a
        // bit back.
        alpha_mask &= static_cast<T>(texel[3] ^ opaque_xor);
      }
    }
  }
  const bool opaque = alpha_mask == static_cast<T>(~T{0});
  if (colour_mask == 0) return opaque ? 1 : 2;
  return opaque ? 3 : 4;
}

// Walks array rows first_row to first_row + row_count - 1 of plane 0 in flip order and converts
// each channel value into `out`, which holds those rows.
template <typename Out, typename In, typename Convert>
void to_flat_rows(const astcenc_image& image, std::uint32_t first_row, std::uint32_t row_count, bool y_flip,
                  Convert convert, Out* out) {
  // Four channel values per texel; array row r starts r x row_values values into out, whichever
  // image row it was read from.
  const std::size_t row_values = std::size_t{4} * image.dim_x;
  for (std::uint32_t r = 0; r < row_count; ++r) {
    const In* row = image_row<In>(image, 0, flipped_row(image, first_row + r, y_flip));
    std::transform(row, row + row_values, out + row_values * r, convert);
  }
}

template <typename Out, typename In, typename Convert>
std::unique_ptr<Out[]> to_flat_array(const astcenc_image& image, bool y_flip, Convert convert) {
  // Sized for plane 0 alone: dim_y rows of 4 x dim_x values. A 3D image's other planes are not
  // converted.
  std::unique_ptr<Out[]> flat(new Out[std::size_t{4} * image.dim_x * image.dim_y]);
  to_flat_rows<Out, In>(image, 0, image.dim_y, y_flip, convert, flat.get());
  return flat;
}

float unorm8_to_float(std::uint8_t value) {
  // 0.003921569 is approximately 1/255: 0 gives 0, and 128 gives about 0.502.
  return static_cast<float>(value) * 0.003921569f;
}

std::uint8_t half_to_unorm8(std::uint16_t half) {
  float value = half_to_float(half);
  // !(value > 0) is true for NaN, where every comparison fails, and for zero and negatives, so all
  // of them become 0.
  if (!(value > 0.0f)) value = 0.0f;  // NaN as well
  if (value > 1.0f) value = 1.0f;
  // Adding 0.5 before the truncating cast rounds to nearest: 0.5 gives 127.5 + 0.5 = 128, and 1.0
  // gives exactly 255.
  return static_cast<std::uint8_t>(value * 255.0f + 0.5f);
}

}  // namespace

std::uint64_t image_stored_bytes(int bit_depth, std::uint32_t dim_x, std::uint32_t dim_y, std::uint32_t dim_z,
                                 std::uint32_t dim_pad) {
  // Makes the same size checks as create_image, in the same order, so a 0 here means create_image
  // would return empty. A nonzero count can still be refused by fits_in_memory or by the
  // allocation.
  if (dim_x == 0 || dim_y == 0 || dim_z == 0) return 0;
  const stored_extent extent = extent_of(dim_x, dim_y, dim_z, dim_pad);
  if (!within_limits(extent)) return 0;
  // Any bit_depth other than 16 is counted at one byte per value, matching how create_image stores
  // it.
  return allocated_bytes(extent, bit_depth == 16 ? 2 : 1);
}

image_ptr create_image(int bit_depth, std::uint32_t dim_x, std::uint32_t dim_y, std::uint32_t dim_z,
                       std::uint32_t dim_pad) {
  if (dim_x == 0 || dim_y == 0 || dim_z == 0) return {};
  const stored_extent extent = extent_of(dim_x, dim_y, dim_z, dim_pad);
  if (!within_limits(extent)) return {};
  return make_image(bit_depth == 16 ? ASTCENC_TYPE_F16 : ASTCENC_TYPE_U8, dim_x, dim_y, dim_z, dim_pad, extent);
}

void destroy_image(astcenc_image* image) {
  if (image == nullptr) return;
  // The row table's first entry is the start of the texel block, and the plane table's first entry
  // is the start of the row table. Each pointer is read before the table holding it is freed.
  std::free(image->data[0][0]);
  delete[] image->data[0];
  delete[] image->data;
  delete image;
}

void fill_image_border(astcenc_image& image) {
  if (image.dim_pad == 0) return;
  if (image.data_type == ASTCENC_TYPE_F16) {
    fill_border<std::uint16_t>(image);
  } else {
    fill_border<std::uint8_t>(image);
  }
}

int count_image_channels(const astcenc_image& image) {
  // Worked for halves: 1.0 is stored as 0x3C00, and 0x3C00 ^ 0xC3FF = 0xFFFF. For 8 bits the xor
  // is 0, and an alpha of 255 is already all ones.
  if (image.data_type == ASTCENC_TYPE_F16) return count_channels<std::uint16_t>(image, 0xC3FF);
  return count_channels<std::uint8_t>(image, 0);
}

image_ptr image_from_float_rgba(const float* rgba, std::uint32_t dim_x, std::uint32_t dim_y,
                                std::uint32_t dim_pad, bool y_flip) {
  // Always a single plane of half floats; an empty pointer from create_image is passed back
  // unchanged.
  image_ptr image = create_image(16, dim_x, dim_y, 1, dim_pad);
  if (!image) return image;
  const std::size_t row_values = std::size_t{4} * dim_x;
  for (std::uint32_t y = 0; y < dim_y; ++y) {
    // Image row y is filled from array row flipped_row(y), the same mapping in reverse, since it
    // is its own inverse.
    const float* source = rgba + row_values * flipped_row(*image, y, y_flip);
    std::transform(source, source + row_values, image_row<std::uint16_t>(*image, 0, y), float_to_half);
  }
  // The border is filled last because it copies interior texels, which must already hold their
  // converted values.
  fill_image_border(*image);
  return image;
}

std::unique_ptr<float[]> image_to_float_rgba(const astcenc_image& image, bool y_flip) {
  if (image.data_type == ASTCENC_TYPE_F16) return to_flat_array<float, std::uint16_t>(image, y_flip, half_to_float);
  return to_flat_array<float, std::uint8_t>(image, y_flip, unorm8_to_float);
}

void image_rows_to_float_rgba(const astcenc_image& image, std::uint32_t first_row, std::uint32_t row_count,
                              bool y_flip, float* out) {
  // out must already hold 4 x dim_x x row_count floats, and first_row + row_count must not exceed
  // dim_y; nothing here checks either.
  if (image.data_type == ASTCENC_TYPE_F16) {
    to_flat_rows<float, std::uint16_t>(image, first_row, row_count, y_flip, half_to_float, out);
  } else {
    to_flat_rows<float, std::uint8_t>(image, first_row, row_count, y_flip, unorm8_to_float, out);
  }
}

std::unique_ptr<std::uint8_t[]> image_to_unorm8_rgba(const astcenc_image& image, bool y_flip) {
  if (image.data_type == ASTCENC_TYPE_F16) {
    return to_flat_array<std::uint8_t, std::uint16_t>(image, y_flip, half_to_unorm8);
  }
  // 8-bit values are copied unchanged through an identity conversion.
  return to_flat_array<std::uint8_t, std::uint8_t>(image, y_flip, [](std::uint8_t v) { return v; });
}

}  // namespace texture_codec
