// Error codes: their 2.0 names and the translation of the installed library's codes.
#include "astcenc_library.h"

namespace astcenc_v2 {

// The library's codes map onto the 2.0 codes of the same name, apart from the two cases below, so
// a caller can compare results against the 2.0 enumerators alone.
astcenc_error from_library_error(::astcenc_error status) {
  switch (status) {
    case ::ASTCENC_SUCCESS: return ASTCENC_SUCCESS;
    case ::ASTCENC_ERR_OUT_OF_MEM: return ASTCENC_ERR_OUT_OF_MEM;
    case ::ASTCENC_ERR_BAD_CPU_FLOAT: return ASTCENC_ERR_BAD_CPU_FLOAT;
    case ::ASTCENC_ERR_BAD_CPU_ISA: return ASTCENC_ERR_BAD_CPU_ISA;
    case ::ASTCENC_ERR_BAD_PARAM: return ASTCENC_ERR_BAD_PARAM;
    case ::ASTCENC_ERR_BAD_BLOCK_SIZE: return ASTCENC_ERR_BAD_BLOCK_SIZE;
    case ::ASTCENC_ERR_BAD_PROFILE: return ASTCENC_ERR_BAD_PROFILE;
    // The library rejects an effort level as a quality error. Here that level came from a 2.0
    // search preset through library_quality, so it is reported as a bad preset.
    case ::ASTCENC_ERR_BAD_QUALITY: return ASTCENC_ERR_BAD_PRESET;
    case ::ASTCENC_ERR_BAD_SWIZZLE: return ASTCENC_ERR_BAD_SWIZZLE;
    case ::ASTCENC_ERR_BAD_FLAGS: return ASTCENC_ERR_BAD_FLAGS;
    case ::ASTCENC_ERR_BAD_CONTEXT: return ASTCENC_ERR_BAD_CONTEXT;
    // Any other code, one with no 2.0 name, becomes ASTCENC_ERR_NOT_IMPLEMENTED, the same code
    // call_library returns for an exception the library has no code for.
    default: return ASTCENC_ERR_NOT_IMPLEMENTED;
  }
}

// Each listed code gives its enumerator's own name as a string literal, which lives for the whole
// program and must not be freed.
const char* astcenc_get_error_string(astcenc_error status) {
  switch (status) {
    case ASTCENC_SUCCESS: return "ASTCENC_SUCCESS";
    case ASTCENC_ERR_OUT_OF_MEM: return "ASTCENC_ERR_OUT_OF_MEM";
    case ASTCENC_ERR_BAD_CPU_FLOAT: return "ASTCENC_ERR_BAD_CPU_FLOAT";
    case ASTCENC_ERR_BAD_CPU_ISA: return "ASTCENC_ERR_BAD_CPU_ISA";
    case ASTCENC_ERR_BAD_PARAM: return "ASTCENC_ERR_BAD_PARAM";
    case ASTCENC_ERR_BAD_BLOCK_SIZE: return "ASTCENC_ERR_BAD_BLOCK_SIZE";
    case ASTCENC_ERR_BAD_PROFILE: return "ASTCENC_ERR_BAD_PROFILE";
    case ASTCENC_ERR_BAD_PRESET: return "ASTCENC_ERR_BAD_PRESET";
    case ASTCENC_ERR_BAD_SWIZZLE: return "ASTCENC_ERR_BAD_SWIZZLE";
    case ASTCENC_ERR_BAD_FLAGS: return "ASTCENC_ERR_BAD_FLAGS";
    case ASTCENC_ERR_BAD_CONTEXT: return "ASTCENC_ERR_BAD_CONTEXT";
    case ASTCENC_ERR_NOT_IMPLEMENTED: return "ASTCENC_ERR_NOT_IMPLEMENTED";
  }
  // Reached for any value none of the cases name, for instance an integer cast to astcenc_error.
  return "ASTCENC_ERR_UNKNOWN";
}

}  // namespace astcenc_v2
