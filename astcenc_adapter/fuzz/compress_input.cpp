// The input's first bytes choose the configuration and the image's layout; the rest, repeated as
// often as needed, are its texels, so that any value reaches any channel.
#include "compress_input.h"

#include <cmath>
#include <vector>

#include "astcenc_v2.h"

namespace compress_fuzz {
namespace {

using namespace astcenc_v2;

constexpr std::size_t header_bytes = 10;
// With the high bit of the tenth byte set, eight more bytes set option values; the rest are texels.
constexpr std::size_t option_bytes = 8;

struct footprint {
  std::uint32_t x, y, z;
};

// The 2D footprints at both ends of the range and two 3D ones; the rest add time, not code.
constexpr footprint footprints[] = {{4, 4, 1}, {5, 4, 1}, {6, 6, 1}, {12, 12, 1}, {3, 3, 3}, {4, 4, 4}};

// Up to 16 x 16 texels, or 8 x 8 x 4: enough for several blocks of every footprint.
struct fuzz_image {
  std::vector<std::uint8_t> texels;
  std::vector<void*> rows;
  std::vector<void**> planes;
  astcenc_image image{};

  fuzz_image(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t pad, astcenc_type type) {
    const std::uint32_t ex = x + 2 * pad, ey = y + 2 * pad, ez = z == 1 ? 1 : z + 2 * pad;
    const std::size_t row_bytes = std::size_t{4} * ex * (type == ASTCENC_TYPE_F16 ? 2 : 1);
    // Whole half floats, so that the library may read them as such.
    texels.resize((row_bytes * ey * ez + 1) & ~std::size_t{1});
    for (std::uint32_t row = 0; row < ey * ez; ++row) rows.push_back(texels.data() + row_bytes * row);
    for (std::uint32_t plane = 0; plane < ez; ++plane) planes.push_back(rows.data() + plane * ey);
    image = {x, y, z, pad, type, planes.data()};
  }
};

// Any magnitude from 2^-64 to 2^63 of either sign, infinity or NaN: each byte names one.
float real_option(std::uint8_t byte) {
  if (byte == 0xFF) return __builtin_inff();
  if (byte == 0xFE) return __builtin_nanf("");
  return std::ldexp(byte & 1 ? -1.0f : 1.0f, (byte >> 1) - 64);
}

// Any count the options can give, 2^32 - 1 ("-1") included.
std::uint32_t count_option(std::uint8_t byte) {
  return byte == 0xFF ? 0xFFFFFFFFu : std::uint32_t{byte} * byte;
}

void set_options(const std::uint8_t* bytes, astcenc_config& config) {
  config.cw_r_weight = real_option(bytes[0]);
  config.cw_g_weight = real_option(bytes[1]);
  config.cw_b_weight = real_option(bytes[2]);
  config.cw_a_weight = real_option(bytes[3]);
  config.tune_refinement_limit = count_option(bytes[4]);
  config.tune_partition_limit = count_option(bytes[5]);
  config.tune_block_mode_limit = count_option(bytes[6]);
  config.tune_db_limit = real_option(bytes[7]);
  config.tune_partition_early_out_limit = real_option(bytes[7] ^ 0x55);
  config.tune_two_plane_early_out_limit = real_option(bytes[7] ^ 0xAA);
}

std::size_t payload_bytes(const footprint& block, const astcenc_image& image) {
  return std::size_t{16} * ((image.dim_x + block.x - 1) / block.x) * ((image.dim_y + block.y - 1) / block.y) *
         ((image.dim_z + block.z - 1) / block.z);
}

}  // namespace

void compress_input(const std::uint8_t* data, std::size_t size) {
  if (size <= header_bytes) return;
  const auto profile = static_cast<astcenc_profile>(data[0] % 4);
  // The exhaustive search costs seconds a block and reaches nothing that the others do not.
  const auto preset = static_cast<astcenc_preset>(data[1] % 3);
  const std::uint32_t flags = data[2] % 16;
  const footprint& block = footprints[data[3] % (sizeof(footprints) / sizeof(footprints[0]))];
  const astcenc_swizzle swizzle{static_cast<astcenc_swz>(data[4] % 6), static_cast<astcenc_swz>(data[4] / 6 % 6),
                                static_cast<astcenc_swz>(data[5] % 6), static_cast<astcenc_swz>(data[5] / 6 % 6)};
  const bool volume = block.z > 1;
  const std::uint32_t dim_x = 1 + data[6] % (volume ? 8 : 16), dim_y = 1 + data[7] % (volume ? 8 : 16);
  const std::uint32_t dim_z = volume ? 1 + data[8] % 4 : 1;
  const std::uint32_t pad = data[9] % 3;
  const astcenc_type type = data[8] & 0x80 ? ASTCENC_TYPE_U8 : ASTCENC_TYPE_F16;

  astcenc_config config{};
  // Normal map together with mask is refused; nothing else is.
  if (astcenc_config_init(profile, block.x, block.y, block.z, preset, flags, config) != ASTCENC_SUCCESS) {
    if ((flags & 3) != 3) __builtin_trap();
    return;
  }
  // The alpha-weighting radius stays 0: a block whose every texel has zero weight makes the library
  // read stack it never wrote, whatever the texels (an all-transparent neighbourhood under "-a 1").
  config.a_scale_radius = 0;
  const bool with_options = (data[9] & 0x80) != 0;
  if (with_options && size <= header_bytes + option_bytes) return;
  if (with_options) set_options(data + header_bytes, config);
  const std::size_t texels_start = header_bytes + (with_options ? option_bytes : 0);
  astcenc_context* made = nullptr;
  const astcenc_error allocated = astcenc_context_alloc(config, 1, &made);
  // Channel weights that all count for nothing are the library's one refusal.
  if (allocated == ASTCENC_ERR_BAD_PARAM && with_options) return;
  if (allocated != ASTCENC_SUCCESS) __builtin_trap();
  const context_handle context(made);

  fuzz_image source(dim_x, dim_y, dim_z, pad, type);
  const std::uint8_t* texels = data + texels_start;
  const std::size_t texel_bytes = size - texels_start;
  for (std::size_t i = 0; i < source.texels.size(); ++i) source.texels[i] = texels[i % texel_bytes];

  std::vector<std::uint8_t> payload(payload_bytes(block, source.image));
  if (astcenc_compress_image(context.get(), source.image, swizzle, payload.data(), payload.size(), 0) !=
      ASTCENC_SUCCESS) {
    __builtin_trap();
  }
}

}  // namespace compress_fuzz
