// libFuzzer target: read_astc_file on arbitrary bytes must refuse or return a payload it really read.
#include <unistd.h>

#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>

#include "codec_astc_file.h"
#include "portability_text.h"

namespace {

const std::string path =
    (std::filesystem::temp_directory_path() / ("astc_file_fuzzer_" + std::to_string(::getpid()) + ".astc")).string();
const std::u16string name = portability::utf8_to_utf16(path.data(), path.size());

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
  std::atexit([] { std::remove(path.c_str()); });
  // The reader's error lines would drown the fuzzer's own output.
  return std::freopen("/dev/null", "w", stdout) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  {
    std::FILE* file = std::fopen(path.c_str(), "wb");
    if (file == nullptr) __builtin_trap();
    std::fwrite(data, 1, size, file);
    std::fclose(file);
  }
  texture_codec::compressed_image record{};
  if (texture_codec::read_astc_file(name, record) == 0) {
    const std::uint64_t blocks = std::uint64_t{(record.dim_x + record.block_x - 1) / record.block_x} *
                                 ((record.dim_y + record.block_y - 1) / record.block_y) *
                                 ((record.dim_z + record.block_z - 1) / record.block_z);
    if (record.data_len != blocks * 16 || record.data_len > size - 16 || !record.data) __builtin_trap();
  }
  return 0;
}
