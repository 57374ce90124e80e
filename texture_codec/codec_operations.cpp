// The operation table: compress, decompress and test for each colour profile, help and version.
#include "codec_operations.h"

#include <cstring>

namespace texture_codec {

// Keys are matched case-sensitively, so -ch and -cH select different profiles. The compress,
// decompress and test rows each share one operation bit set and differ only by profile.
const std::array<operation_entry, 16> operation_table = {{
    {"-cl", compress_operation, ASTCENC_PRF_LDR},
    {"-dl", decompress_operation, ASTCENC_PRF_LDR},
    {"-tl", test_operation, ASTCENC_PRF_LDR},
    {"-cs", compress_operation, ASTCENC_PRF_LDR_SRGB},
    {"-ds", decompress_operation, ASTCENC_PRF_LDR_SRGB},
    {"-ts", test_operation, ASTCENC_PRF_LDR_SRGB},
    {"-ch", compress_operation, ASTCENC_PRF_HDR},
    {"-dh", decompress_operation, ASTCENC_PRF_HDR},
    {"-th", test_operation, ASTCENC_PRF_HDR},
    {"-cH", compress_operation, ASTCENC_PRF_HDR_RGB_LDR_A},
    {"-dH", decompress_operation, ASTCENC_PRF_HDR_RGB_LDR_A},
    {"-tH", test_operation, ASTCENC_PRF_HDR_RGB_LDR_A},
    {"-h", op_help, ASTCENC_PRF_HDR},
    {"-help", op_help, ASTCENC_PRF_HDR},
    {"-v", op_version, ASTCENC_PRF_HDR},
    {"-version", op_version, ASTCENC_PRF_HDR},
}};

// A linear scan in table order returns the first equal key. A prefix such as -he does not match
// -help.
const operation_entry* find_operation(const char* argument) {
  for (const operation_entry& entry : operation_table) {
    if (std::strcmp(entry.key, argument) == 0) return &entry;
  }
  return nullptr;
}

}  // namespace texture_codec
