// The "Compressor settings" report printed before a compression.
#pragma once

#include "codec_library.h"

namespace texture_codec {

struct command_options;

void print_compressor_settings(const astcenc_config& config, const command_options& options);

}  // namespace texture_codec
