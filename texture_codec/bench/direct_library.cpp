// The baseline: the installed library's own calls, context to free, with no front end around them.
#include "direct_library.h"

#include <astcenc.h>

#include <cstdio>
#include <cstdlib>
#include <memory>
#include <thread>

#include "astcenc_v2.h"

namespace codec_benchmark {
namespace {

// The deleter frees the context when compress_directly returns.
struct context_deleter {
  void operator()(astcenc_context* context) const { astcenc_context_free(context); }
};

// check prints the library's error text and ends the process, so callers never see a failed
// status.
void check(astcenc_error status, const char* call) {
  if (status == ASTCENC_SUCCESS) return;
  std::fprintf(stderr, "%s failed: %s\n", call, astcenc_get_error_string(status));
  std::exit(1);
}

// The library's effort level for "-medium", with the preset's tuning values as the front end sets them.
astcenc_config medium_config(std::uint32_t block_x, std::uint32_t block_y) {
  constexpr float medium_quality = 60.0f;
  astcenc_config config{};
  check(astcenc_config_init(ASTCENC_PRF_LDR, block_x, block_y, 1, medium_quality, 0, &config), "astcenc_config_init");
  // The second, older-style config is built only to copy its "-medium" preset tuning values into
  // the config that is actually used.
  astcenc_v2::astcenc_config tuning{};
  astcenc_v2::astcenc_config_init(astcenc_v2::ASTCENC_PRF_LDR, block_x, block_y, 1, astcenc_v2::ASTCENC_PRE_MEDIUM, 0,
                                  tuning);
  // The single partition limit is copied to the 2-, 3- and 4-partition limits alike.
  config.tune_2partition_index_limit = tuning.tune_partition_limit;
  config.tune_3partition_index_limit = tuning.tune_partition_limit;
  config.tune_4partition_index_limit = tuning.tune_partition_limit;
  config.tune_block_mode_limit = tuning.tune_block_mode_limit;
  config.tune_refinement_limit = tuning.tune_refinement_limit;
  config.tune_db_limit = tuning.tune_db_limit;
  config.tune_2_partition_early_out_limit_factor = tuning.tune_partition_early_out_limit;
  config.tune_2_plane_early_out_limit_correlation = tuning.tune_two_plane_early_out_limit;
  return config;
}

}  // namespace

std::vector<std::uint8_t> compress_directly(const std::vector<std::uint8_t>& rgba, std::uint32_t dim_x,
                                            std::uint32_t dim_y, std::uint32_t block_x, std::uint32_t block_y,
                                            std::uint32_t thread_count) {
  const astcenc_config config = medium_config(block_x, block_y);
  astcenc_context* made = nullptr;
  check(astcenc_context_alloc(&config, thread_count, &made), "astcenc_context_alloc");
  const std::unique_ptr<astcenc_context, context_deleter> context(made);

  // astcenc_image takes a pointer to non-const slice pointers, so the const input is cast.
  void* slice = const_cast<std::uint8_t*>(rgba.data());
  astcenc_image image{dim_x, dim_y, 1, ASTCENC_TYPE_U8, &slice};
  const astcenc_swizzle identity{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
  // Block counts round up. Worked example: 2048 / 6 gives 342 blocks per side, 342 × 342 = 116,964
  // blocks, at 16 bytes each 1,871,424 bytes.
  const std::size_t blocks = std::size_t{(dim_x + block_x - 1) / block_x} * ((dim_y + block_y - 1) / block_y);
  std::vector<std::uint8_t> data(blocks * 16);

  // Each thread calls astcenc_compress_image on the shared context with its own index from 0 to
  // thread_count − 1. This matches the thread count that was given to astcenc_context_alloc.
  std::vector<std::thread> workers;
  std::vector<astcenc_error> results(thread_count, ASTCENC_SUCCESS);
  for (std::uint32_t index = 0; index < thread_count; ++index) {
    workers.emplace_back([&, index] {
      results[index] = astcenc_compress_image(context.get(), &image, &identity, data.data(), data.size(), index);
    });
  }
  for (std::thread& worker : workers) worker.join();
  // Results are checked only after every worker has joined, and any failure ends the process.
  for (astcenc_error result : results) check(result, "astcenc_compress_image");
  return data;
}

}  // namespace codec_benchmark
