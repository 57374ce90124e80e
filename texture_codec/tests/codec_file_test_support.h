// Helpers of the image file tests: a private temporary folder, raw file bytes, captured output.
#pragma once

#include <gtest/gtest.h>

#include <cstdint>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codec_image.h"
#include "codec_image_files.h"

namespace codec_test {

std::u16string utf16(const std::string& text);

// A folder of its own under the system's temporary folder, removed with everything in it.
class temp_folder {
 public:
  temp_folder();
  ~temp_folder();
  std::filesystem::path path(const std::string& leaf) const { return root_ / leaf; }
  std::u16string name(const std::string& leaf) const { return utf16(path(leaf).string()); }

 private:
  std::filesystem::path root_;
};

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes);
std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path);

// Writes `bytes`, then zeros up to `length` bytes in all, without storing the zeros.
void write_sparse(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, std::uint64_t length);

// Whether `loader` returns an image of the file, loaded without border or flip.
bool loads_image(texture_codec::image_loader loader, const std::u16string& name);

// Runs `load` in a child process whose address space may grow by 128 MiB beyond what it holds, and
// expects it to refuse (return false), print `expected` and raise its peak resident memory by less
// than 16 MiB: a picture that cannot fit is refused before anything big is allocated.
void expect_refused_within_memory(const std::function<bool()>& load, const std::string& expected);

// Little-endian (or big-endian) 32-bit and 16-bit values appended to a byte vector.
void put_u32(std::vector<std::uint8_t>& bytes, std::uint32_t value, bool big_endian = false);
void put_u16(std::vector<std::uint8_t>& bytes, std::uint16_t value, bool big_endian = false);
std::uint32_t get_u32(const std::vector<std::uint8_t>& bytes, std::size_t offset);

// A PNG made chunk by chunk, not interlaced, with a PLTE when `palette` holds entries; `compressed`
// is its one IDAT's zlib stream of filtered rows.
std::vector<std::uint8_t> png_of(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth,
                                 std::uint8_t colour_type, const std::vector<std::uint8_t>& palette,
                                 const std::vector<std::uint8_t>& compressed);
// A zlib stream of the bytes.
std::vector<std::uint8_t> zlib_of(const std::vector<std::uint8_t>& bytes);

// What `action` printed to standard output.
std::string printed(const std::function<void()>& action);

// What a loader returned, set and printed.
struct loaded {
  texture_codec::image_ptr image;
  bool is_hdr = false;
  std::uint32_t components = 0;
  std::string output;
};

// Runs `load`, which calls one loader with the two outputs it is given.
loaded load_printing(const std::function<texture_codec::image_ptr(bool& is_hdr, std::uint32_t& components)>& load);

// The message with every %s replaced by the file name.
std::string with_name(std::string message, const std::filesystem::path& path);

// A new image whose texel (x, y, z) is texel(x, y, z), 4 channel values of 8 or 16 bits.
texture_codec::image_ptr make_image(int bit_depth, std::uint32_t dim_x, std::uint32_t dim_y, std::uint32_t dim_z,
                                    std::uint32_t dim_pad,
                                    const std::function<std::vector<std::uint16_t>(int, int, int)>& texel);

// Texel (x, y, z) of an image, counted without the border.
std::vector<std::uint16_t> texel_of(const astcenc_v2::astcenc_image& image, int x, int y, int z = 0);

}  // namespace codec_test
