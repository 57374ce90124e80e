// The codec library's 2.0 names (astcenc_image, astcenc_config, ...) inside the front end's namespace.
#pragma once

#include "astcenc_v2.h"

namespace texture_codec {
using namespace astcenc_v2;
}  // namespace texture_codec
