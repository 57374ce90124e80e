// Whole files of every format that stb_image decodes for the loader, written here from a test
// picture, and how many of their bytes it reads.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

namespace codec_test {

struct stb_test_file {
  std::string name;  // what kind of file it is
  std::vector<std::uint8_t> bytes;
  // The bytes that the decoder reads: all but a GIF's trailer and the padding of a BMP's last row.
  std::size_t needed;
};

// Targa files of every kind (colour-mapped, true-colour of 15, 16, 24 and 32 bits, grey and grey
// with alpha, each uncompressed and run-length encoded), BMP files of every depth and header, GIF,
// PSD, Softimage PIC, binary PNM and Radiance HDR files, of small odd sizes.
std::vector<stb_test_file> stb_whole_files();

// A GIF of 14 x 9 texels whose LZW data, ended by an end code and the data blocks' terminator,
// write only its first `texels`.
stb_test_file gif_ending_early(std::size_t texels);

}  // namespace codec_test
