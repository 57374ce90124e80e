// libFuzzer target: read_astc_file on arbitrary bytes must refuse or return a payload it really read.
#include <cstdint>

#include "codec_astc_file.h"
#include "fuzz_input_file.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) { return fuzz_input::initialize(); }

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  texture_codec::compressed_image record{};
  if (texture_codec::read_astc_file(fuzz_input::write(data, size), record) == 0) {
    // Blocks are counted by rounding each dimension up, e.g. 100 x 100 x 1 in 6 x 6 x 1 blocks is
    // 17 * 17 = 289 blocks, 4624 bytes.
    const std::uint64_t blocks = std::uint64_t{(record.dim_x + record.block_x - 1) / record.block_x} *
                                 ((record.dim_y + record.block_y - 1) / record.block_y) *
                                 ((record.dim_z + record.block_z - 1) / record.block_z);
    // Traps unless the payload is exactly 16 bytes per block, no longer than the input after its
    // 16-byte header, and present.
    if (record.data_len != blocks * 16 || record.data_len > size - 16 || !record.data) __builtin_trap();
  }
  return 0;
}
