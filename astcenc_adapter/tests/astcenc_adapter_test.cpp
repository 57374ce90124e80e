// The 2.0 interface over the installed library: configuration, contexts, threads and round trips.
#include <gtest/gtest.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "astcenc_library_bands.h"
#include "astcenc_texel_rules.h"
#include "astcenc_v2.h"

namespace {

using namespace astcenc_v2;

// Each output channel takes its own input channel. Decoding in these tests always uses it, so
// decoded texels can be compared channel for channel with their source.
constexpr astcenc_swizzle identity{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};

// Returns whatever astcenc_config_init left in the zero-initialised config. A refusal is only
// recorded by EXPECT_EQ, so the calling test carries on with that config and fails later as well.
// flags defaults to no flags.
astcenc_config make_config(astcenc_profile profile, std::uint32_t x, std::uint32_t y, std::uint32_t z,
                           astcenc_preset preset, std::uint32_t flags = 0) {
  astcenc_config config{};
  EXPECT_EQ(astcenc_config_init(profile, x, y, z, preset, flags, config), ASTCENC_SUCCESS);
  return config;
}

// A 2D or 3D image laid out as the front end builds it: plane and row tables over one block, with
// a border of `pad` texels; 8-bit channels, or half floats for std::uint16_t. Owns its storage.
template <typename channel>
struct basic_test_image {
  std::vector<channel> texels;
  std::vector<void*> rows;
  std::vector<void**> planes;
  astcenc_image image{};

  // Each side is widened by pad, but the z axis only for a volume, since a 2D image has no border
  // planes. For example, 9x9 with pad 3 stores 15x15 texels, which is 900 channel values. Each row
  // pointer is 4 * ex channels past the last, and planes[p] points at rows[p * ey], so data[z][y]
  // picks a plane and then a row within it. image points into this object's vectors, so they must
  // not be resized afterwards.
  basic_test_image(std::uint32_t x, std::uint32_t y, std::uint32_t z, std::uint32_t pad) {
    const std::uint32_t ex = x + 2 * pad, ey = y + 2 * pad, ez = z == 1 ? 1 : z + 2 * pad;
    texels.assign(std::size_t{4} * ex * ey * ez, 0);
    for (std::uint32_t row = 0; row < ey * ez; ++row) rows.push_back(texels.data() + std::size_t{4} * ex * row);
    for (std::uint32_t plane = 0; plane < ez; ++plane) planes.push_back(rows.data() + plane * ey);
    // A 2-byte channel means half floats, and a 1-byte channel means 8-bit normalised values; no
    // other channel type is used.
    const astcenc_type type = sizeof(channel) == 2 ? ASTCENC_TYPE_F16 : ASTCENC_TYPE_U8;
    image = {x, y, z, pad, type, planes.data()};
  }

  // Takes coordinates inside the picture and adds the border to reach the stored row and column. A
  // 2D image always reads plane 0, because it stores no border planes. For example, pad 2 and
  // texel (0, 0, 0) give data[0][2] plus 8 channels. The result points at the first of the texel's
  // four channels.
  channel* texel(std::uint32_t x, std::uint32_t y, std::uint32_t z) {
    const std::uint32_t pad = image.dim_pad;
    const std::uint32_t plane = image.dim_z == 1 ? 0 : z + pad;
    return static_cast<channel*>(image.data[plane][y + pad]) + 4 * (x + pad);
  }
};
using test_image = basic_test_image<std::uint8_t>;
using half_test_image = basic_test_image<std::uint16_t>;

// A smooth gradient that compresses well, so a round trip stays close to the source.
void paint_gradient(test_image& source) {
  // Red steps by 8 a column, green by 8 a row and blue by 16 a plane, while alpha stays opaque.
  // The cast to 8 bits wraps, so column 32 of a 33-wide image has red 0 again.
  for (std::uint32_t z = 0; z < source.image.dim_z; ++z)
    for (std::uint32_t y = 0; y < source.image.dim_y; ++y)
      for (std::uint32_t x = 0; x < source.image.dim_x; ++x) {
        std::uint8_t* t = source.texel(x, y, z);
        t[0] = static_cast<std::uint8_t>(x * 8);
        t[1] = static_cast<std::uint8_t>(y * 8);
        t[2] = static_cast<std::uint8_t>(128 + z * 16);
        t[3] = 255;
      }
}

// Walks a's dimensions and reads both images through texel(), so a bordered source can be compared
// with an unbordered decode. b must be at least as large as a. The channels are promoted to int
// before subtracting, so std::abs sees the true difference.
int largest_difference(test_image& a, test_image& b) {
  int largest = 0;
  for (std::uint32_t z = 0; z < a.image.dim_z; ++z)
    for (std::uint32_t y = 0; y < a.image.dim_y; ++y)
      for (std::uint32_t x = 0; x < a.image.dim_x; ++x)
        for (int c = 0; c < 4; ++c) largest = std::max(largest, std::abs(a.texel(x, y, z)[c] - b.texel(x, y, z)[c]));
  return largest;
}

// Rounds each axis up to whole blocks at 16 bytes a block. For example, 17x9 texels with 4x4
// blocks make 5 * 3 = 15 blocks, or 240 bytes. 9x7x5 texels with 4x4x4 blocks make 3 * 2 * 2 = 12
// blocks, or 192 bytes.
std::size_t payload_bytes(const astcenc_config& config, const astcenc_image& image) {
  return std::size_t{16} * ((image.dim_x + config.block_x - 1) / config.block_x) *
         ((image.dim_y + config.block_y - 1) / config.block_y) * ((image.dim_z + config.block_z - 1) / config.block_z);
}

struct preset_case {
  astcenc_preset preset;
  std::uint32_t partition_limit, block_mode_limit, refinement_limit;
  float gentle_base, steep_base;  // dB limit bases; 0 for "no limit" (999)
  float partition_early_out, two_plane_early_out;
};

TEST(ConfigInit, FillsThePresetTuningValues) {
  // The exhaustive row has gentle_base 0, so its dB limit is expected to be 999 for every
  // footprint. The other rows are expected to follow the two-line formula below.
  const preset_case cases[] = {
      {ASTCENC_PRE_FAST, 4, 50, 1, 63, 85, 1.0f, 0.50f},
      {ASTCENC_PRE_MEDIUM, 25, 75, 2, 70, 95, 1.2f, 0.75f},
      {ASTCENC_PRE_THOROUGH, 100, 95, 4, 77, 105, 2.5f, 0.95f},
      {ASTCENC_PRE_EXHAUSTIVE, 1024, 100, 4, 0, 0, 1000.0f, 0.99f},
  };
  for (const preset_case& c : cases) {
    const std::uint32_t footprints[][3] = {{4, 4, 1}, {12, 12, 1}, {6, 6, 6}};
    for (const auto& footprint : footprints) {
      const astcenc_config config = make_config(ASTCENC_PRF_LDR, footprint[0], footprint[1], footprint[2], c.preset);
      // Takes log10 of the texel count of one block: 16 texels for 4x4 (1.204), 144 for 12x12
      // (2.158) and 216 for 6x6x6 (2.334).
      const float log_texels = std::log10(static_cast<float>(footprint[0] * footprint[1] * footprint[2]));
      // The larger of two falling lines is taken, and the gentle one wins for big blocks. For
      // 12x12 fast: 63 - 19 * 2.158 = 21.99, against 85 - 35 * 2.158 = 9.46, so the limit is 21.99
      // dB.
      const float db_limit = c.gentle_base == 0 ? 999.0f
                                                : std::fmax(c.gentle_base - 19 * log_texels, c.steep_base - 35 * log_texels);
      EXPECT_EQ(config.tune_partition_limit, c.partition_limit);
      EXPECT_EQ(config.tune_block_mode_limit, c.block_mode_limit);
      EXPECT_EQ(config.tune_refinement_limit, c.refinement_limit);
      EXPECT_FLOAT_EQ(config.tune_db_limit, db_limit) << "preset " << c.preset << " block " << footprint[0];
      EXPECT_FLOAT_EQ(config.tune_partition_early_out_limit, c.partition_early_out);
      EXPECT_FLOAT_EQ(config.tune_two_plane_early_out_limit, c.two_plane_early_out);
    }
  }
  // 4x4 fast: max(63 - 19 log10 16, 85 - 35 log10 16) = 85 - 42.14 = 42.86 dB.
  EXPECT_NEAR(make_config(ASTCENC_PRF_LDR, 4, 4, 1, ASTCENC_PRE_FAST).tune_db_limit, 42.856f, 0.001f);
}

// The flags come back as 4 | 8 = 12, unchanged. The error-weighting fields are expected to be
// neutral: power and base 1, mean 0, no radius and no deblocking.
TEST(ConfigInit, SetsNeutralWeightsAndKeepsItsInputs) {
  const astcenc_config config = make_config(ASTCENC_PRF_LDR_SRGB, 8, 6, 1, ASTCENC_PRE_THOROUGH,
                                            ASTCENC_FLG_USE_ALPHA_WEIGHT | ASTCENC_FLG_USE_PERCEPTUAL);
  EXPECT_EQ(config.profile, ASTCENC_PRF_LDR_SRGB);
  EXPECT_EQ(config.flags, 12u);
  EXPECT_EQ(config.block_x, 8u);
  EXPECT_EQ(config.block_y, 6u);
  EXPECT_EQ(config.block_z, 1u);
  EXPECT_EQ(config.v_rgba_radius, 0u);
  EXPECT_EQ(config.v_rgb_power, 1.0f);
  EXPECT_EQ(config.v_rgb_base, 1.0f);
  EXPECT_EQ(config.v_rgb_mean, 0.0f);
  EXPECT_EQ(config.v_a_power, 1.0f);
  EXPECT_EQ(config.cw_g_weight, 1.0f);
  EXPECT_EQ(config.a_scale_radius, 0u);
  EXPECT_EQ(config.b_deblock_weight, 0.0f);
}

// Under an HDR colour profile the limit is 999 whatever the preset or footprint, even for 4x4
// fast, which gives 42.86 dB under LDR.
TEST(ConfigInit, HdrProfilesSearchWithoutADbLimit) {
  EXPECT_EQ(make_config(ASTCENC_PRF_HDR, 4, 4, 1, ASTCENC_PRE_FAST).tune_db_limit, 999.0f);
  EXPECT_EQ(make_config(ASTCENC_PRF_HDR_RGB_LDR_A, 6, 6, 1, ASTCENC_PRE_MEDIUM).tune_db_limit, 999.0f);
}

struct rejection_case {
  const char* name;
  std::uint32_t profile, x, y, z, preset, flags;
  astcenc_error expected;
};

TEST(ConfigInit, RejectsBadInputsWithTheirCodes) {
  // Profile 4 is one past HDR. 7x7 and 6x4 are not 2D footprints, and 7x7x7 is not a 3D one. A
  // block_z of 0 is refused, and preset 4 is one past exhaustive. Flags 3 combine normal map and
  // mask, and flag 16 is the first bit above the four defined flags.
  const rejection_case cases[] = {
      {"profile", 4, 4, 4, 1, 0, 0, ASTCENC_ERR_BAD_PROFILE},
      {"block_7x7", 1, 7, 7, 1, 0, 0, ASTCENC_ERR_BAD_BLOCK_SIZE},
      {"block_6x4", 1, 6, 4, 1, 0, 0, ASTCENC_ERR_BAD_BLOCK_SIZE},
      {"block_z_0", 1, 4, 4, 0, 0, 0, ASTCENC_ERR_BAD_BLOCK_SIZE},
      {"block_3d_7", 1, 7, 7, 7, 0, 0, ASTCENC_ERR_BAD_BLOCK_SIZE},
      {"preset", 1, 4, 4, 1, 4, 0, ASTCENC_ERR_BAD_PRESET},
      {"normal_and_mask", 1, 4, 4, 1, 0, 3, ASTCENC_ERR_BAD_FLAGS},
      {"unknown_flag", 1, 4, 4, 1, 0, 16, ASTCENC_ERR_BAD_FLAGS},
  };
  for (const rejection_case& c : cases) {
    astcenc_config config{};
    EXPECT_EQ(astcenc_config_init(static_cast<astcenc_profile>(c.profile), c.x, c.y, c.z,
                                  static_cast<astcenc_preset>(c.preset), c.flags, config),
              c.expected)
        << c.name;
  }
}

// Both failing calls must leave the out pointer null. The successful context is freed by hand
// because no handle owns it.
TEST(ContextAlloc, RefusesThreadCountsItCannotServe) {
  const astcenc_config config = make_config(ASTCENC_PRF_LDR, 4, 4, 1, ASTCENC_PRE_FAST);
  astcenc_context* context = nullptr;
  EXPECT_EQ(astcenc_context_alloc(config, 0, &context), ASTCENC_ERR_BAD_PARAM);
  EXPECT_EQ(astcenc_context_alloc(config, 0x80000000u, &context), ASTCENC_ERR_OUT_OF_MEM) << "-j -1";
  EXPECT_EQ(context, nullptr);
  ASSERT_EQ(astcenc_context_alloc(config, 3, &context), ASTCENC_SUCCESS);
  astcenc_context_free(context);
}

// A partition limit of 0, a block-mode limit of 1000 and the largest alpha radius are all expected
// to be accepted, and compression with them must still succeed.
TEST(ContextAlloc, AcceptsOutOfRangeTuningAndRadius) {
  astcenc_config config = make_config(ASTCENC_PRF_LDR, 4, 4, 1, ASTCENC_PRE_FAST, ASTCENC_FLG_USE_ALPHA_WEIGHT);
  config.tune_partition_limit = 0;
  config.tune_block_mode_limit = 1000;
  config.tune_refinement_limit = 0;
  config.a_scale_radius = 0xFFFFFFFFu;  // "-a -1"
  astcenc_context* context = nullptr;
  ASSERT_EQ(astcenc_context_alloc(config, 1, &context), ASTCENC_SUCCESS);
  context_handle owned(context);
  // 9x9 texels with a 3-texel border and 4x4 blocks make 3 * 3 = 9 blocks, or 144 bytes of output.
  test_image source(9, 9, 1, 3), decoded(9, 9, 1, 0);
  paint_gradient(source);
  std::vector<std::uint8_t> data(payload_bytes(config, source.image));
  EXPECT_EQ(astcenc_compress_image(context, source.image, identity, data.data(), data.size(), 0), ASTCENC_SUCCESS);
}

struct round_trip_case {
  const char* name;
  std::uint32_t block_x, block_y, block_z;
  std::uint32_t dim_x, dim_y, dim_z, pad;
  std::uint32_t threads;
};

TEST(CompressImage, RoundTripsBorderedImagesOnEveryThreadCount) {
  // 33x20 texels with 6x6 blocks make 6 * 4 = 24 blocks shared by four calls. 9x7x5 texels with
  // 4x4x4 blocks make 3 * 2 * 2 = 12 blocks shared by three calls.
  const round_trip_case cases[] = {
      {"2d_no_border_one_thread", 4, 4, 1, 17, 9, 1, 0, 1},
      {"2d_border_four_threads", 6, 6, 1, 33, 20, 1, 2, 4},
      {"3d_border_three_threads", 4, 4, 4, 9, 7, 5, 1, 3},
  };
  for (const round_trip_case& c : cases) {
    SCOPED_TRACE(c.name);
    const astcenc_config config = make_config(ASTCENC_PRF_LDR, c.block_x, c.block_y, c.block_z, ASTCENC_PRE_MEDIUM);
    astcenc_context* context = nullptr;
    ASSERT_EQ(astcenc_context_alloc(config, c.threads, &context), ASTCENC_SUCCESS);
    context_handle owned(context);
    test_image source(c.dim_x, c.dim_y, c.dim_z, c.pad), decoded(c.dim_x, c.dim_y, c.dim_z, 0);
    paint_gradient(source);
    std::vector<std::uint8_t> data(payload_bytes(config, source.image));

    // Twice, to show that the context is ready for the next image after each one.
    for (int pass = 0; pass < 2; ++pass) {
      // Each result starts as an error, so a worker that never stored its result fails the check
      // below.
      std::vector<astcenc_error> results(c.threads, ASTCENC_ERR_BAD_CONTEXT);
      std::vector<std::thread> workers;
      for (std::uint32_t index = 0; index < c.threads; ++index) {
        // index is copied into each thread, while source, data and results are shared by
        // reference. That is sound only because every thread is joined before they go out of
        // scope.
        workers.emplace_back([&, index] {
          // Every call writes into the same output buffer, since the calls together make one
          // image.
          results[index] = astcenc_compress_image(context, source.image, identity, data.data(), data.size(), index);
        });
      }
      for (std::thread& worker : workers) worker.join();
      // ASSERT_EQ inside this loop returns from the whole test at the first failed call.
      for (astcenc_error result : results) ASSERT_EQ(result, ASTCENC_SUCCESS);
      ASSERT_EQ(astcenc_decompress_image(context, data.data(), data.size(), decoded.image, identity), ASTCENC_SUCCESS);
      // Each channel may differ by at most 12 out of 255 after the round trip.
      EXPECT_LE(largest_difference(source, decoded), 12) << "pass " << pass;
    }
  }
}

// 8x8 texels with 4x4 blocks need exactly 64 bytes, so 63 is one byte short both for compressing
// and for decoding.
TEST(CompressImage, ReportsBadCallsWithTheirCodes) {
  const astcenc_config config = make_config(ASTCENC_PRF_LDR, 4, 4, 1, ASTCENC_PRE_FAST);
  astcenc_context* context = nullptr;
  ASSERT_EQ(astcenc_context_alloc(config, 1, &context), ASTCENC_SUCCESS);
  context_handle owned(context);
  test_image source(8, 8, 1, 0), bordered(8, 8, 1, 1);
  std::vector<std::uint8_t> data(64);
  const astcenc_swizzle with_z{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_Z, ASTCENC_SWZ_1};
  EXPECT_EQ(astcenc_compress_image(nullptr, source.image, identity, data.data(), 64, 0), ASTCENC_ERR_BAD_CONTEXT);
  // The context serves one thread, so thread index 1 is out of range.
  EXPECT_EQ(astcenc_compress_image(context, source.image, identity, data.data(), 64, 1), ASTCENC_ERR_BAD_PARAM);
  // A Z swizzle is refused for compression but accepted for decoding, as the call below shows.
  EXPECT_EQ(astcenc_compress_image(context, source.image, with_z, data.data(), 64, 0), ASTCENC_ERR_BAD_SWIZZLE);
  EXPECT_EQ(astcenc_compress_image(context, source.image, identity, data.data(), 63, 0), ASTCENC_ERR_OUT_OF_MEM);
  EXPECT_EQ(astcenc_decompress_image(context, data.data(), 63, source.image, identity), ASTCENC_ERR_OUT_OF_MEM);
  // Decoding is refused into an image that has a border.
  EXPECT_EQ(astcenc_decompress_image(context, data.data(), 64, bordered.image, identity), ASTCENC_ERR_BAD_PARAM);
  EXPECT_EQ(astcenc_decompress_image(context, data.data(), 64, source.image, with_z), ASTCENC_SUCCESS);
}

TEST(CompressImage, HalfFloatImagesRoundTrip) {
  const astcenc_config config = make_config(ASTCENC_PRF_HDR, 4, 4, 1, ASTCENC_PRE_FAST);
  astcenc_context* context = nullptr;
  ASSERT_EQ(astcenc_context_alloc(config, 2, &context), ASTCENC_SUCCESS);
  context_handle owned(context);
  // 4x4 texels, no border, every channel 2.0 (0x4000): a constant block must come back exactly.
  std::vector<std::uint16_t> texels(64, 0x4000), decoded_texels(64, 0);
  // Each row holds 4 texels of 4 half-float channels, so rows are 16 values apart.
  void* rows[4], *decoded_rows[4];
  for (int y = 0; y < 4; ++y) {
    rows[y] = texels.data() + 16 * y;
    decoded_rows[y] = decoded_texels.data() + 16 * y;
  }
  void** plane = rows, **decoded_plane = decoded_rows;
  // Each image's plane table has a single entry, which points at its four row pointers.
  astcenc_image source{4, 4, 1, 0, ASTCENC_TYPE_F16, &plane}, decoded{4, 4, 1, 0, ASTCENC_TYPE_F16, &decoded_plane};
  std::uint8_t data[16];
  // Both thread indices of the two-thread context must be called, one here and one on the calling
  // thread, before the block is complete.
  std::thread other([&] { EXPECT_EQ(astcenc_compress_image(context, source, identity, data, 16, 1), ASTCENC_SUCCESS); });
  EXPECT_EQ(astcenc_compress_image(context, source, identity, data, 16, 0), ASTCENC_SUCCESS);
  other.join();
  ASSERT_EQ(astcenc_decompress_image(context, data, 16, decoded, identity), ASTCENC_SUCCESS);
  // The decoded bits must equal the source bits exactly, not just come close.
  EXPECT_EQ(decoded_texels, texels);
}

constexpr std::uint16_t half_zero = 0x0000, half_quarter = 0x3400, half_half = 0x3800, half_one = 0x3C00,
                        half_two = 0x4000, half_largest = 0x7BFF, half_infinity = 0x7C00, half_minus_infinity = 0xFC00,
                        half_quiet_nan = 0x7E00, half_signalling_nan = 0x7D00, half_minus_nan = 0xFE00,
                        half_minus_one = 0xBC00;
// In a texel: the value of the gradient there; in a decoded texel: whatever it decodes as.
constexpr std::uint16_t graded = 0xFFFF;

// Configurations under which the installed library aborted (or read memory it never wrote) on these
// values. The first block of the image holds `texel` throughout, so that its channels decode
// exactly; the second a gradient of ordinary values.
struct texel_case {
  const char* name;
  astcenc_profile profile;
  std::uint32_t flags;
  astcenc_swizzle swizzle;
  std::uint32_t block_z;  // 1: two 4x4 blocks side by side; 4: two 4x4x4 blocks
  std::uint32_t pad, threads;
  // A channel holding graded takes the gradient, even inside the first block.
  std::uint16_t texel[4];
  // A channel holding graded is not checked after decoding.
  std::uint16_t decoded[4];
};

// Compresses and decodes the case's image and ends the process with 0 when the first block decodes
// as expected: run in a child, so that an abort inside the library fails the test alone.
void compress_and_decode(const texel_case& c) {
  // Every case uses 4x4 (or 4x4x4) blocks at the fast preset.
  astcenc_config config = make_config(c.profile, 4, 4, c.block_z, ASTCENC_PRE_FAST, c.flags);
  // Alpha weighting is given a radius of 1 here, while the fuzz target keeps it at 0.
  if (c.flags & ASTCENC_FLG_USE_ALPHA_WEIGHT) config.a_scale_radius = 1;
  astcenc_context* context = nullptr;
  // Each stage exits with its own code: 2 for allocation, 3 for compression, 4 for decoding and 1
  // for a wrong texel. std::_Exit ends the child without running destructors.
  if (astcenc_context_alloc(config, c.threads, &context) != ASTCENC_SUCCESS) std::_Exit(2);
  context_handle owned(context);
  // The picture is 8 texels wide, so it has exactly two blocks side by side, and block_z deep. The
  // source has the case's border; the decoded image has none.
  half_test_image source(8, 4, c.block_z, c.pad), decoded(8, 4, c.block_z, 0);
  for (std::uint32_t z = 0; z < c.block_z; ++z)
    for (std::uint32_t y = 0; y < 4; ++y)
      for (std::uint32_t x = 0; x < 8; ++x) {
        // The gradient is made of bit patterns that step by 64 from a quarter. Blue follows the
        // plane, and alpha is 1.0.
        const std::uint16_t gradient[4] = {static_cast<std::uint16_t>(half_quarter + 64 * x),
                                           static_cast<std::uint16_t>(half_quarter + 64 * y),
                                           static_cast<std::uint16_t>(half_quarter + 64 * z), half_one};
        for (int channel = 0; channel < 4; ++channel) {
          // Only the first block (x below 4) takes the case's own values, and only in channels not
          // marked graded.
          const bool own = x < 4 && c.texel[channel] != graded;
          source.texel(x, y, z)[channel] = own ? c.texel[channel] : gradient[channel];
        }
      }
  std::vector<std::uint8_t> data(payload_bytes(config, source.image));
  std::vector<std::thread> workers;
  std::vector<astcenc_error> results(c.threads);
  for (std::uint32_t index = 0; index < c.threads; ++index) {
    workers.emplace_back([&, index] {
      results[index] = astcenc_compress_image(context, source.image, c.swizzle, data.data(), data.size(), index);
    });
  }
  for (std::thread& worker : workers) worker.join();
  for (astcenc_error result : results) {
    if (result != ASTCENC_SUCCESS) std::_Exit(3);
  }
  if (astcenc_decompress_image(context, data.data(), data.size(), decoded.image, identity) != ASTCENC_SUCCESS) {
    std::_Exit(4);
  }
  // Only the first block is checked, since only there is the expected value known.
  for (std::uint32_t z = 0; z < c.block_z; ++z)
    for (std::uint32_t y = 0; y < 4; ++y)
      for (std::uint32_t x = 0; x < 4; ++x) {
        const std::uint16_t* texel = decoded.texel(x, y, z);
        bool expected = true;
        for (int channel = 0; channel < 4; ++channel) {
          expected = expected && (c.decoded[channel] == graded || texel[channel] == c.decoded[channel]);
        }
        if (!expected) {
          std::fprintf(stderr, "texel (%u, %u, %u) decodes as %04x %04x %04x %04x\n", x, y, z, texel[0], texel[1],
                       texel[2], texel[3]);
          std::_Exit(1);
        }
      }
  std::_Exit(0);
}

TEST(CompressImage, ValuesTheLibraryCannotTakeDecodeAsItsProfileClampsOthers) {
  // The "threadsafe" style runs each death test in a freshly started copy of the binary, which
  // suits children that start threads of their own.
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // all_red routes red into every channel. red_green routes red into colour and green into alpha.
  constexpr astcenc_swizzle all_red{ASTCENC_SWZ_R, ASTCENC_SWZ_R, ASTCENC_SWZ_R, ASTCENC_SWZ_R};
  constexpr astcenc_swizzle red_green{ASTCENC_SWZ_R, ASTCENC_SWZ_R, ASTCENC_SWZ_R, ASTCENC_SWZ_G};
  // Under LDR, +inf decodes as 1.0, while NaNs and -inf decode as 0. With HDR colour and LDR
  // alpha, colour keeps 2.0 and 0.25, while alpha's +inf becomes 1.0. Red +inf routed everywhere
  // decodes as the largest finite half in colour and as 1.0 in alpha. A NaN routed to a normal
  // map's alpha decodes as 0. A negative alpha under alpha weighting decodes as 0.
  const texel_case cases[] = {
      {"ldr_infinities_and_nans", ASTCENC_PRF_LDR, 0, identity, 1, 0, 1,
       {half_infinity, half_quiet_nan, half_minus_infinity, half_signalling_nan},
       {half_one, half_zero, half_zero, half_zero}},
      {"srgb_with_a_border_on_two_threads", ASTCENC_PRF_LDR_SRGB, 0, identity, 1, 2, 2,
       {half_minus_nan, half_one, half_infinity, half_minus_infinity}, {half_zero, half_one, half_one, half_zero}},
      {"hdr_colour_keeps_its_values_ldr_alpha_is_clamped", ASTCENC_PRF_HDR_RGB_LDR_A, 0, identity, 1, 0, 1,
       {half_two, half_quarter, half_zero, half_infinity}, {half_two, half_quarter, half_zero, half_one}},
      {"one_channel_routed_to_hdr_colour_and_ldr_alpha", ASTCENC_PRF_HDR_RGB_LDR_A, 0, all_red, 1, 0, 1,
       {half_infinity, half_zero, half_zero, half_zero}, {half_largest, half_largest, half_largest, half_one}},
      {"nan_routed_to_alpha_of_a_normal_map", ASTCENC_PRF_LDR, ASTCENC_FLG_MAP_NORMAL, red_green, 1, 0, 1,
       {half_half, half_quiet_nan, half_zero, half_one}, {half_half, half_half, half_half, half_zero}},
      {"negative_alpha_under_alpha_weighting_3d", ASTCENC_PRF_LDR, ASTCENC_FLG_USE_ALPHA_WEIGHT, identity, 4, 1, 3,
       {graded, graded, graded, half_minus_one}, {graded, graded, graded, half_zero}},
  };
  for (const texel_case& c : cases) {
    // The child exits 0 only when every texel of the first block decodes as expected; a crash or
    // any other code fails the case.
    EXPECT_EXIT(compress_and_decode(c), testing::ExitedWithCode(0), "") << c.name;
  }
}

#ifdef KELM_SANITIZED
// Set from the build's KELM_SANITIZED definition; it only widens the tolerance in
// compress_within_estimate.
constexpr bool sanitized_build = true;
#else
constexpr bool sanitized_build = false;
#endif

struct working_set_case {
  const char* name;
  astcenc_profile profile;
  std::uint32_t alpha_radius;  // alpha weighting ("-a") when not 0
  std::uint32_t pad;
  std::uint16_t value;  // every half-float channel value; 8-bit images are grey
  bool half;
};

// Reads /proc/self/status line by line and parses the number after the field name, in the kB the
// file reports. The last matching line wins. The result is 0 when the file cannot be opened or the
// field is absent.
std::uint64_t status_kib(const char* field) {
  std::FILE* status = std::fopen("/proc/self/status", "r");
  char line[256];
  std::uint64_t value = 0;
  while (status && std::fgets(line, sizeof line, status)) {
    if (std::strncmp(line, field, std::strlen(field)) == 0) value = std::strtoull(line + std::strlen(field), nullptr, 10);
  }
  if (status) std::fclose(status);
  return value;
}

// In the child: compresses a 1024x1024 picture on one thread and exits 0 when what that made
// resident at its peak, beyond the image, the output and the context, is the estimate within 1 MiB.
template <typename channel>
[[noreturn]] void compress_within_estimate(const working_set_case& c) {
  // With 6x6 blocks, 1024 texels need 171 blocks an axis, so the output is 171 * 171 * 16 =
  // 467,856 bytes.
  constexpr std::uint32_t size = 1024;
  astcenc_config config =
      make_config(c.profile, 6, 6, 1, ASTCENC_PRE_FAST, c.alpha_radius != 0 ? ASTCENC_FLG_USE_ALPHA_WEIGHT : 0);
  config.a_scale_radius = c.alpha_radius;
  astcenc_context* context = nullptr;
  if (astcenc_context_alloc(config, 1, &context) != ASTCENC_SUCCESS) std::_Exit(2);
  basic_test_image<channel> source(size, size, 1, c.pad);
  // Every channel of an 8-bit image is 0x80, grey. Every channel of a half-float image is the
  // case's value.
  std::fill(source.texels.begin(), source.texels.end(), static_cast<channel>(c.half ? c.value : 0x80));
  // The output is filled with 1 so that its pages are already resident before the peak is reset,
  // and are not counted as added. The source and the context are made resident before the reset in
  // the same way.
  std::vector<std::uint8_t> data(payload_bytes(config, source.image), 1);
  const std::uint64_t estimate = astcenc_compress_working_bytes(config, source.image, identity);
  // "5" starts the peak afresh from what is resident now.
  std::FILE* clear = std::fopen("/proc/self/clear_refs", "w");
  // If clear_refs cannot be opened, written or closed, the child exits 3 and the case fails.
  if (!clear || std::fputs("5", clear) < 0 || std::fclose(clear) != 0) std::_Exit(3);
  // VmRSS is read just after the reset, so VmHWM minus this value is the peak that the compression
  // added.
  const std::uint64_t before = status_kib("VmRSS:");
  if (astcenc_compress_image(context, source.image, identity, data.data(), data.size(), 0) != ASTCENC_SUCCESS) {
    std::_Exit(4);
  }
  // The /proc figures are in kB, so they are multiplied by 1024 to give bytes.
  const std::uint64_t added = (status_kib("VmHWM:") - before) * 1024;
  astcenc_context_free(context);
  // AddressSanitizer shadows each byte the call makes resident with an eighth of one.
  const std::uint64_t slack = (std::uint64_t{1} << 20) + (sanitized_build ? estimate / 8 : 0);
  std::fprintf(stderr, "%s: estimate %llu, added %llu\n", c.name, static_cast<unsigned long long>(estimate),
              static_cast<unsigned long long>(added));
  // The check runs both ways: the real growth may neither exceed the estimate nor fall short of it
  // by more than the slack.
  std::_Exit(added <= estimate + slack && estimate <= added + slack ? 0 : 1);
}

// The estimate that the front end weighs a compression with is what it really adds: the copy for a
// border or for values the library cannot take, and the library's own buffer under alpha weighting.
TEST(CompressWorkingBytes, AreWhatCompressionMakesResident) {
  // A border, or half floats outside what an LDR profile takes (NaN here), are the cases that
  // should need a packed copy. An alpha radius above 0 adds the library's own buffers. The two
  // unmodified cases show an estimate that adds nothing extra.
  const working_set_case cases[] = {
      {"eight_bit_as_it_is", ASTCENC_PRF_LDR, 0, 0, 0, false},
      {"eight_bit_with_a_border", ASTCENC_PRF_LDR, 0, 2, 0, false},
      {"eight_bit_alpha_weighted", ASTCENC_PRF_LDR, 1, 0, 0, false},
      {"half_float_as_it_is", ASTCENC_PRF_HDR, 0, 0, half_two, true},
      {"half_float_the_library_cannot_take", ASTCENC_PRF_LDR, 0, 0, half_quiet_nan, true},
      {"half_float_with_a_border_alpha_weighted", ASTCENC_PRF_HDR, 3, 3, half_two, true},
  };
  for (const working_set_case& c : cases) {
    if (c.half) {
      EXPECT_EXIT(compress_within_estimate<std::uint16_t>(c), testing::ExitedWithCode(0), "") << c.name;
    } else {
      EXPECT_EXIT(compress_within_estimate<std::uint8_t>(c), testing::ExitedWithCode(0), "") << c.name;
    }
  }
}

// Every other value reaches the library as before, so that what it made of it stays the same.
TEST(TexelRules, OnlyValuesTheLibraryCannotTakeBreakThem) {
  // By the table below, colour channels under an LDR profile reject only infinities and NaNs.
  // Alpha under alpha weighting also rejects values above 1.0 and negative values other than -0.0.
  // Under an HDR profile none of these values breaks the rules.
  const texel_rules ldr = texel_rules_for(ASTCENC_PRF_LDR, 0),
                    weighted = texel_rules_for(ASTCENC_PRF_LDR_SRGB, ASTCENC_FLG_USE_ALPHA_WEIGHT),
                    hdr_rgb = texel_rules_for(ASTCENC_PRF_HDR_RGB_LDR_A, 0),
                    hdr = texel_rules_for(ASTCENC_PRF_HDR, ASTCENC_FLG_USE_ALPHA_WEIGHT);
  const struct {
    const char* name;
    std::uint16_t value;
    bool in_ldr, in_weighted_alpha, in_hdr;  // whether it breaks the rules of those channels
  } cases[] = {
      {"+inf", half_infinity, true, true, false},
      {"-inf", half_minus_infinity, true, true, false},
      {"quiet NaN", half_quiet_nan, true, true, false},
      {"signalling NaN", 0x7C01, true, true, false},
      {"negative NaN", half_minus_nan, true, true, false},
      {"largest finite", half_largest, false, true, false},
      {"2.0", half_two, false, true, false},
      {"next above 1.0", 0x3C01, false, true, false},
      {"1.0", half_one, false, false, false},
      {"-1.0", half_minus_one, false, true, false},
      {"negative subnormal", 0x8001, false, true, false},
      {"-0.0", 0x8000, false, false, false},
      {"subnormal", 0x0001, false, false, false},
  };
  // Builds one ordinary texel (0.5, 0.5, 0.5, 1.0), puts the tested value into one channel, and
  // checks it as a one-texel row with the identity swizzle.
  const auto breaks = [](std::uint16_t value, int channel, const texel_rules& rules) {
    std::uint16_t texel[4] = {half_half, half_half, half_half, half_one};
    texel[channel] = value;
    return texel_row_breaks_rules(texel, 1, identity, rules);
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(breaks(c.value, 0, ldr), c.in_ldr);
    EXPECT_EQ(breaks(c.value, 3, ldr), c.in_ldr);
    // Alpha weighting changes only alpha, so red under the weighted rules follows the plain LDR
    // column.
    EXPECT_EQ(breaks(c.value, 0, weighted), c.in_ldr);
    EXPECT_EQ(breaks(c.value, 3, weighted), c.in_weighted_alpha);
    EXPECT_EQ(breaks(c.value, 0, hdr_rgb), c.in_hdr);
    // With HDR colour and LDR alpha, alpha still follows the LDR column.
    EXPECT_EQ(breaks(c.value, 3, hdr_rgb), c.in_ldr);
    EXPECT_EQ(breaks(c.value, 0, hdr), c.in_hdr);
    EXPECT_EQ(breaks(c.value, 3, hdr), c.in_hdr);
  }
  // The swizzle decides where a value goes: into alpha, or nowhere.
  const std::uint16_t texel[4] = {half_half, half_quiet_nan, half_half, half_one};
  // Green holds the NaN, and this swizzle routes green into alpha, which is LDR under this
  // profile, so the row breaks the rules.
  EXPECT_TRUE(texel_row_breaks_rules(texel, 1, {ASTCENC_SWZ_R, ASTCENC_SWZ_R, ASTCENC_SWZ_R, ASTCENC_SWZ_G}, hdr_rgb));
  // Here no output channel reads green, so the NaN reaches nothing and the row passes even under
  // plain LDR.
  EXPECT_FALSE(texel_row_breaks_rules(texel, 1, {ASTCENC_SWZ_R, ASTCENC_SWZ_0, ASTCENC_SWZ_B, ASTCENC_SWZ_1}, ldr));
}

TEST(GetErrorString, NamesEveryCode) {
  // The names are listed in the enum's order, so names[code] matches each value from 0 to 11.
  const char* names[] = {"ASTCENC_SUCCESS", "ASTCENC_ERR_OUT_OF_MEM", "ASTCENC_ERR_BAD_CPU_FLOAT",
                         "ASTCENC_ERR_BAD_CPU_ISA", "ASTCENC_ERR_BAD_PARAM", "ASTCENC_ERR_BAD_BLOCK_SIZE",
                         "ASTCENC_ERR_BAD_PROFILE", "ASTCENC_ERR_BAD_PRESET", "ASTCENC_ERR_BAD_SWIZZLE",
                         "ASTCENC_ERR_BAD_FLAGS", "ASTCENC_ERR_BAD_CONTEXT", "ASTCENC_ERR_NOT_IMPLEMENTED"};
  for (std::uint32_t code = 0; code < 12; ++code) {
    EXPECT_STREQ(astcenc_get_error_string(static_cast<astcenc_error>(code)), names[code]);
  }
  // An unknown code must still yield a string, never null.
  EXPECT_NE(astcenc_get_error_string(static_cast<astcenc_error>(99)), nullptr);
}

// Compresses `image` on `threads` calls at once and returns the blocks, or nothing when a call failed.
std::vector<std::uint8_t> compress_on_threads(astcenc_context* context, const astcenc_config& config,
                                              const astcenc_image& image, std::uint32_t threads) {
  std::vector<std::uint8_t> data(payload_bytes(config, image));
  // Each result starts as an error, so a thread that never reported counts as a failure.
  std::vector<astcenc_error> results(threads, ASTCENC_ERR_BAD_CONTEXT);
  std::vector<std::thread> workers;
  for (std::uint32_t index = 0; index < threads; ++index) {
    workers.emplace_back(
        [&, index] { results[index] = astcenc_compress_image(context, image, identity, data.data(), data.size(), index); });
  }
  for (std::thread& worker : workers) worker.join();
  for (astcenc_error result : results) {
    // Any failed call gives an empty vector, which the callers treat as failure.
    if (result != ASTCENC_SUCCESS) return {};
  }
  return data;
}

// A failed allocation is recorded as a test failure, and the handle then holds null. unique_ptr
// does not call its deleter on a null pointer.
context_handle make_context(const astcenc_config& config, std::uint32_t threads) {
  astcenc_context* context = nullptr;
  EXPECT_EQ(astcenc_context_alloc(config, threads, &context), ASTCENC_SUCCESS);
  return context_handle(context);
}

// Texels with detail and alpha in every block, so that alpha averages differ from row to row.
template <typename channel>
void paint_detail(basic_test_image<channel>& source) {
  // Paints plane 0 only, so it suits 2D images. For half floats, the value v gives the bit pattern
  // 0x3000 + 8v, which lies between 0.125 and just under 0.5, so every profile takes it as is. For
  // example, texel (1, 2) gets R 59, G 106, B 14 and A 63.
  for (std::uint32_t y = 0; y < source.image.dim_y; ++y)
    for (std::uint32_t x = 0; x < source.image.dim_x; ++x) {
      const std::uint32_t values[] = {(x * 37 + y * 11) % 256, (y * 53) % 256, (x * y * 7) % 256, (x * 5 + y * 29) % 256};
      for (int c = 0; c < 4; ++c) {
        source.texel(x, y, 0)[c] = sizeof(channel) == 2 ? static_cast<channel>(0x3000 + values[c] * 8)
                                                        : static_cast<channel>(values[c]);
      }
    }
}

TEST(LibraryBands, EachBandStaysWithinTheLimitAndEveryRowIsHandedOnce) {
  // 32768 * 16384 is exactly 2^29, so it fits one band. 23171 squared is just over 2^29. A limit
  // of 37 * 14 allows at most 14 rows, so whole 5-row block rows give at most 10 rows a band, and
  // 61 rows need 7. Three rows are less than one 4-row block row, and a volume's slice is larger
  // than its limit, so both give no plan.
  const struct {
    std::uint32_t dim_x, dim_y, dim_z, block_y;
    std::uint64_t limit;
    std::uint32_t bands;
  } cases[] = {
      {32768, 16384, 1, 12, 1u << 29, 1},  // 2^29 half texels: one call, as before
      {32768, 16385, 1, 12, 1u << 29, 2},
      {23171, 23171, 1, 12, 1u << 29, 2},
      {37, 61, 1, 5, 37 * 14, 7},
      {37, 61, 1, 4, 37 * 3, 0},           // not even one block row fits
      {1024, 1024, 2, 6, 1024 * 1023, 0},  // a volume's slices are never cut
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.dim_x) + "x" + std::to_string(c.dim_y));
    const band_plan plan = plan_library_bands(c.dim_x, c.dim_y, c.dim_z, c.block_y, c.limit);
    // A band count of 0 means that no band can hold the picture.
    ASSERT_EQ(plan.band_count, c.bands);
    std::uint32_t next_row = 0;
    for (std::uint32_t index = 0; index < plan.band_count; ++index) {
      const library_band band = band_at(plan, c.dim_y, index);
      // Each band must fit the limit, start where the previous band ended, and start on a
      // block-row boundary.
      EXPECT_LE(std::uint64_t{c.dim_x} * band.row_count, c.limit);
      EXPECT_EQ(band.first_row, next_row);
      EXPECT_EQ(band.first_row % c.block_y, 0u);
      next_row += band.row_count;
    }
    // Only a plan with bands has to cover every row.
    if (plan.band_count != 0) {
      EXPECT_EQ(next_row, c.dim_y);
    }
  }
}

// A picture beyond the library's limit goes to it in bands; with the limit lowered, small pictures
// show that the bands give the blocks a whole-picture call gives, and decode to the same texels.
template <typename channel>
void expect_bands_give_whole_picture_blocks(astcenc_profile profile, std::uint32_t block_x, std::uint32_t block_y,
                                            std::uint32_t flags, std::uint32_t threads, std::uint64_t limit) {
  const astcenc_config config = make_config(profile, block_x, block_y, 1, ASTCENC_PRE_MEDIUM, flags);
  // The picture is 37x61 with a 1-texel border, so the banded path also has to handle the border.
  basic_test_image<channel> source(37, 61, 1, 1);
  paint_detail(source);
  const context_handle whole = make_context(config, threads);
  const context_handle banded = make_context(config, threads);
  // Only the banded context gets the lowered limit; the other one compresses the whole picture in
  // one call.
  set_slice_texel_limit(banded.get(), limit);
  // Checks that the limit really splits the picture, since otherwise the comparison would show
  // nothing.
  ASSERT_GT(plan_library_bands(37, 61, 1, block_y, limit).band_count, 1u);

  // Twice, so that the context is seen ready for the next picture after a banded one.
  const std::vector<std::uint8_t> expected = compress_on_threads(whole.get(), config, source.image, threads);
  ASSERT_FALSE(expected.empty());
  for (int pass = 0; pass < 2; ++pass) {
    // The banded output must be byte for byte the whole-picture output.
    EXPECT_EQ(compress_on_threads(banded.get(), config, source.image, threads), expected) << "pass " << pass;
  }
  basic_test_image<channel> from_whole(37, 61, 1, 0), from_bands(37, 61, 1, 0);
  ASSERT_EQ(astcenc_decompress_image(whole.get(), expected.data(), expected.size(), from_whole.image, identity),
            ASTCENC_SUCCESS);
  // Both contexts decode the same blocks, and their texels must match.
  ASSERT_EQ(astcenc_decompress_image(banded.get(), expected.data(), expected.size(), from_bands.image, identity),
            ASTCENC_SUCCESS);
  EXPECT_EQ(from_bands.texels, from_whole.texels);
}

TEST(CompressImage, BandsGiveTheBlocksOfAWholePictureCall) {
  // Each SCOPED_TRACE stays active until the test ends, so a failure also shows the labels of the
  // earlier cases. A limit of 37 * 13 holds 12 rows, which is three 4-row block rows, so 61 rows
  // go in 6 bands.
  SCOPED_TRACE("8-bit, one call");
  expect_bands_give_whole_picture_blocks<std::uint8_t>(ASTCENC_PRF_LDR, 4, 4, 0, 1, 37 * 13);
  SCOPED_TRACE("8-bit, alpha weighting, three calls");
  expect_bands_give_whole_picture_blocks<std::uint8_t>(ASTCENC_PRF_LDR_SRGB, 4, 4, ASTCENC_FLG_USE_ALPHA_WEIGHT, 3,
                                                       37 * 20);
  SCOPED_TRACE("half floats, 6x5 blocks, two calls");
  // 37 * 26 holds five 5-row block rows, or 25 rows, a band.
  expect_bands_give_whole_picture_blocks<std::uint16_t>(ASTCENC_PRF_HDR, 6, 5, 0, 2, 37 * 26);
  SCOPED_TRACE("half floats, LDR alpha, the smallest band");
  // 37 * 4 holds a single 4-row block row, so 61 rows go in 16 bands.
  expect_bands_give_whole_picture_blocks<std::uint16_t>(ASTCENC_PRF_HDR_RGB_LDR_A, 4, 4, 0, 4, 37 * 4);
}

TEST(CompressImage, PictureNoBandCanHoldIsRefused) {
  const astcenc_config config = make_config(ASTCENC_PRF_LDR, 4, 4, 1, ASTCENC_PRE_FAST);
  const context_handle context = make_context(config, 2);
  // The limit of 37 * 3 texels is less than one 4-row block row of the 37-wide picture.
  set_slice_texel_limit(context.get(), 37 * 3);
  test_image source(37, 61, 1, 0), one_row(37, 3, 1, 0);
  std::vector<std::uint8_t> data(payload_bytes(config, source.image));
  // Each thread index is refused on its own; neither call waits for the other.
  EXPECT_EQ(astcenc_compress_image(context.get(), source.image, identity, data.data(), data.size(), 0),
            ASTCENC_ERR_BAD_PARAM);
  EXPECT_EQ(astcenc_compress_image(context.get(), source.image, identity, data.data(), data.size(), 1),
            ASTCENC_ERR_BAD_PARAM);
  // A 3-row picture fills the limit exactly, so it goes to the library in one call and succeeds.
  EXPECT_FALSE(compress_on_threads(context.get(), config, one_row.image, 2).empty());
}

// A picture whose texels are the system's zero pages: it costs address space, not memory.
struct zero_page_picture {
  std::size_t bytes;
  void* texels;
  void* slice;
  void** rows;
  astcenc_image image{};

  // A private, anonymous MAP_NORESERVE mapping reads as zeros, and only the pages that are written
  // take memory.
  zero_page_picture(std::uint32_t x, std::uint32_t y, astcenc_type type)
      : bytes(std::size_t{4} * x * y * (type == ASTCENC_TYPE_F16 ? 2 : 1)),
        texels(mmap(nullptr, bytes, PROT_READ | PROT_WRITE, MAP_PRIVATE | MAP_ANONYMOUS | MAP_NORESERVE, -1, 0)),
        slice(texels),
        rows(&slice) {
    // The adapter reads rows through the row table; only row 0 is looked up for a packed slice.
    image = {x, y, 1, 0, type, &rows};
  }
  // Unmaps the whole picture in one call, since it was mapped in one block.
  ~zero_page_picture() { munmap(texels, bytes); }

  std::uint8_t* row(std::uint32_t y) const {
    // The row length is the total bytes divided by the row count. For example, a 32768-wide
    // half-float row is 262,144 bytes.
    return static_cast<std::uint8_t*>(texels) + bytes / image.dim_y * y;
  }
};

// The last row at full intensity, everything else zero.
template <typename channel>
void light_last_row(std::uint8_t* row, std::uint32_t dim_x) {
  auto* values = reinterpret_cast<channel*>(row);
  // Sets all 4 * dim_x channels to 1.0 (0x3C00) or 255, and touches only that row's pages.
  std::fill_n(values, std::size_t{4} * dim_x, sizeof(channel) == 2 ? 0x3C00 : 0xFF);
}

// Past 2^29 half-float texels the library read outside the picture (a segmentation fault), past
// 2^30 8-bit texels it made the last blocks of other texels. Each block must be the one a picture of
// its own block row gives.
template <typename channel>
int compress_beyond_the_limit(std::uint32_t dim_x, std::uint32_t dim_y) {
  const astcenc_type type = sizeof(channel) == 2 ? ASTCENC_TYPE_F16 : ASTCENC_TYPE_U8;
  const astcenc_config config = make_config(type == ASTCENC_TYPE_F16 ? ASTCENC_PRF_HDR : ASTCENC_PRF_LDR, 12, 12, 1,
                                            ASTCENC_PRE_FAST);
  // Four threads share each picture, so the bands and the threads work together.
  const context_handle context = make_context(config, 4);
  zero_page_picture picture(dim_x, dim_y, type);
  light_last_row<channel>(picture.row(dim_y - 1), dim_x);
  const std::vector<std::uint8_t> data = compress_on_threads(context.get(), config, picture.image, 4);
  // Code 2 means the large picture failed to compress; code 3 below means a block differs.
  if (data.empty()) return 2;

  // Counts the rows in the final block row. For 16385 rows, 16384 / 12 = 1365 full block rows of
  // 12 rows cover 16380 rows, leaving 5. For 32769 rows the same steps leave 9.
  const std::uint32_t last_rows = dim_y - (dim_y - 1) / 12 * 12;
  // dark is one full, all-zero block row. lit is a picture of just the final block row's rows,
  // with its own last row lit.
  zero_page_picture dark(dim_x, 12, type), lit(dim_x, last_rows, type);
  light_last_row<channel>(lit.row(last_rows - 1), dim_x);
  const std::vector<std::uint8_t> dark_row = compress_on_threads(context.get(), config, dark.image, 4);
  const std::vector<std::uint8_t> lit_row = compress_on_threads(context.get(), config, lit.image, 4);
  // One block row's output: 16 bytes times ceil(32768 / 12) = 2731 blocks, or 43,696 bytes.
  const std::size_t row_bytes = dark_row.size();
  for (std::size_t at = 0; at < data.size(); at += row_bytes) {
    // Only the final block row holds the lit texels; every earlier block row must match the dark
    // one.
    const std::vector<std::uint8_t>& expected = at + row_bytes == data.size() ? lit_row : dark_row;
    if (!std::equal(expected.begin(), expected.end(), data.begin() + at)) return 3;
  }
  return 0;
}

TEST(CompressImage, PicturesBeyondTheLibrarysLimitsCompressEveryBlockInPlace) {
  // 32768 * 16385 half-float texels, and 32768 * 32769 8-bit texels, each take about 4 GiB of
  // address space. The zero pages keep that from becoming memory.
  EXPECT_EXIT(std::exit(compress_beyond_the_limit<std::uint16_t>(32768, 16385)), testing::ExitedWithCode(0), "")
      << "half floats, 2^29 + 32768 texels";
  EXPECT_EXIT(std::exit(compress_beyond_the_limit<std::uint8_t>(32768, 32769)), testing::ExitedWithCode(0), "")
      << "8-bit, 2^30 + 32768 texels";
}

// The alpha-weighting radius made the library work for hours past the picture's size (its time
// grows with the radius's square) and, at 2^32 - 1 ("-a -1"), read outside its buffers; no block
// depends on it.
int compress_with_alpha_radius(std::uint32_t radius) {
  // SIGALRM ends the child if the run takes longer than a minute, so a slow run fails by signal
  // instead of exiting 0.
  alarm(60);
  astcenc_config config = make_config(ASTCENC_PRF_LDR, 4, 4, 1, ASTCENC_PRE_FAST, ASTCENC_FLG_USE_ALPHA_WEIGHT);
  test_image source(64, 48, 1, 0);
  paint_detail(source);
  // The reference is made with a radius of 1 on one thread.
  config.a_scale_radius = 1;
  // The temporary handle lives until the end of this statement, so its context is freed only after
  // the compression has returned.
  const std::vector<std::uint8_t> expected = compress_on_threads(make_context(config, 1).get(), config, source.image, 1);
  config.a_scale_radius = radius;
  const context_handle context = make_context(config, 2);
  // The larger radius, on two threads, must give exactly the reference blocks.
  return compress_on_threads(context.get(), config, source.image, 2) == expected ? 0 : 1;
}

TEST(CompressImage, AlphaRadiusOfAnySizeGivesItsBlocksAtOnce) {
  // Tests a radius far larger than the 64x48 picture, and the largest value the field can hold.
  for (const std::uint32_t radius : {4000u, 0xFFFFFFFFu}) {
    EXPECT_EXIT(std::exit(compress_with_alpha_radius(radius)), testing::ExitedWithCode(0), "") << "radius " << radius;
  }
}

}  // namespace
