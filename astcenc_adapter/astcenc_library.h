// The installed codec library's own interface, for the adapter's sources only.
#pragma once

// The library's CMake package defines ASTCENC_DYNAMIC_LIBRARY, which selects its unmangled C names.
#include <astcenc.h>

#include "astcenc_v2.h"

namespace astcenc_v2 {

// The 2.0 code for a result of the installed library (the numbering is the same but for unknown
// codes, which become ASTCENC_ERR_NOT_IMPLEMENTED).
astcenc_error from_library_error(::astcenc_error status);

// The installed library's effort level for a 2.0 search preset.
float library_quality(astcenc_preset preset);

// The library's configuration: `base`, from its own astcenc_config_init, with the 2.0 fields
// copied over, each value brought into the range the library takes.
::astcenc_config to_library_config(const astcenc_config& config, ::astcenc_config base);

}  // namespace astcenc_v2
