// The codec's argument parsers: block size and preset into the codec configuration, then the options.
#pragma once

#include <cstdint>

#include "codec_library.h"

namespace texture_codec {

struct compressed_image;

// The front end's own options for one call, holding their defaults until the options are parsed.
struct command_options {
  std::uint32_t thread_count = 0;  // 0 until parsed: then the processor count
  std::uint32_t array_size = 1;
  bool silent = false;
  bool y_flip = false;
  std::int32_t low_fstop = -10;
  std::int32_t high_fstop = 10;
  astcenc_swizzle encode_swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
  astcenc_swizzle decode_swizzle{ASTCENC_SWZ_R, ASTCENC_SWZ_G, ASTCENC_SWZ_B, ASTCENC_SWZ_A};
};

// Fills the zero-filled config from the block size and preset arguments (4 and 5) of a compressing
// operation, or from the block size of `source` for the decompress operation, and from the flags the
// options ask for. Returns 0, or 1 after printing an error line.
int parse_block_and_preset(int argc, const char* const* argv, astcenc_profile profile, std::uint32_t operation,
                           const compressed_image& source, astcenc_config& config);

// Applies the options (from argument 6 when the operation compresses, else 4) to options and config,
// replaces a thread count of 0 by the processor count and, for a compressing operation that is not
// silent, prints the "Compressor settings" report. Returns 0, or 1 after printing an error line.
int parse_codec_options(int argc, const char* const* argv, std::uint32_t operation, command_options& options,
                        astcenc_config& config);

}  // namespace texture_codec
