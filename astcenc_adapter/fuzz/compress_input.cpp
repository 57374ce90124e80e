// The input's first bytes choose the configuration and the image's layout; the rest, repeated as
// often as needed, are its texels, so that any value reaches any channel.
#include "compress_input.h"

#include <vector>

#include "astcenc_v2.h"

namespace compress_fuzz {
namespace {

using namespace astcenc_v2;

constexpr std::size_t header_bytes = 10;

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
  astcenc_context* made = nullptr;
  if (astcenc_context_alloc(config, 1, &made) != ASTCENC_SUCCESS) __builtin_trap();
  const context_handle context(made);

  fuzz_image source(dim_x, dim_y, dim_z, pad, type);
  const std::uint8_t* texels = data + header_bytes;
  const std::size_t texel_bytes = size - header_bytes;
  for (std::size_t i = 0; i < source.texels.size(); ++i) source.texels[i] = texels[i % texel_bytes];

  std::vector<std::uint8_t> payload(payload_bytes(block, source.image));
  if (astcenc_compress_image(context.get(), source.image, swizzle, payload.data(), payload.size(), 0) !=
      ASTCENC_SUCCESS) {
    __builtin_trap();
  }
}

}  // namespace compress_fuzz
