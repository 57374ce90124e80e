// JPEG files checked by libjpeg-turbo: valid files of every common kind load with stb_image's texels,
// and what stb_image would have decoded from memory it never wrote is refused.
#include <gtest/gtest.h>

#include <stb/stb_image.h>

#include <algorithm>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec_file_test_support.h"
#include "codec_library_files.h"
#include "jpeg_test_file.h"

namespace {

using namespace texture_codec;
using namespace codec_test;

// A 37 x 21 JPEG of smooth colour (or grey) written by libjpeg-turbo, `set_up` choosing its options.
std::vector<std::uint8_t> write_jpeg(int components, const std::function<void(jpeg_compress_struct&)>& set_up) {
  std::vector<std::uint8_t> samples(std::size_t{37} * 21 * components);
  for (std::size_t i = 0; i < samples.size(); ++i) {
    samples[i] = static_cast<std::uint8_t>(i % (37 * components) * 5 + i / (37 * components) * 11);
  }
  return codec_test::write_jpeg(37, 21, components, components == 3 ? JCS_RGB : JCS_GRAYSCALE, samples.data(), set_up);
}

void sequential(jpeg_compress_struct&) {}

void progressive(jpeg_compress_struct& encoder) {
  jpeg_simple_progression(&encoder);
}

void restart_every_block_row(jpeg_compress_struct& encoder) {
  encoder.restart_interval = 1;
}

// Sequential, one scan a component.
void scan_a_component(jpeg_compress_struct& encoder) {
  static const jpeg_scan_info scans[] = {{1, {0}, 0, 63, 0, 0}, {1, {1}, 0, 63, 0, 0}, {1, {2}, 0, 63, 0, 0}};
  encoder.scan_info = scans;
  encoder.num_scans = 3;
}

// Where the `nth` marker of `code` starts (counted from 1), or the end of the file.
std::size_t marker(const std::vector<std::uint8_t>& file, std::uint8_t code, int nth = 1) {
  for (std::size_t i = 0; i + 1 < file.size(); ++i) {
    if (file[i] == 0xFF && file[i + 1] == code && --nth == 0) return i;
  }
  return file.size();
}

// The file's first `size` bytes, ended by an end-of-image marker.
std::vector<std::uint8_t> cut_and_ended(const std::vector<std::uint8_t>& file, std::size_t size) {
  std::vector<std::uint8_t> cut(file.begin(), file.begin() + std::ptrdiff_t(size));
  cut.insert(cut.end(), {0xFF, 0xD9});
  return cut;
}

// A progressive file without its first scan, the DC scan of every component.
std::vector<std::uint8_t> without_first_scan(const std::vector<std::uint8_t>& file) {
  const std::size_t scan = marker(file, 0xDA);
  std::size_t next = scan + 2;
  while (next + 1 < file.size() && !(file[next] == 0xFF && file[next + 1] != 0 && (file[next + 1] & 0xF8) != 0xD0)) {
    ++next;
  }
  std::vector<std::uint8_t> rest(file.begin(), file.begin() + std::ptrdiff_t(scan));
  rest.insert(rest.end(), file.begin() + std::ptrdiff_t(next), file.end());
  return rest;
}

class JpegFiles : public testing::Test {
 protected:
  loaded load_bytes(const std::vector<std::uint8_t>& bytes) {
    write_bytes(folder_.path("in.jpg"), bytes);
    return load_printing([&](bool& hdr, std::uint32_t& components) {
      return load_stb_file(folder_.name("in.jpg"), 1, false, hdr, components);
    });
  }

  temp_folder folder_;
};

TEST_F(JpegFiles, ValidFilesLoadAsStbImageDecodesThem) {
  const struct {
    const char* what;
    int components;
    void (*set_up)(jpeg_compress_struct&);
  } kinds[] = {{"grey", 1, sequential},
               {"colour", 3, sequential},
               {"progressive colour", 3, progressive},
               {"progressive grey", 1, progressive},
               {"restart interval 1", 3, restart_every_block_row},
               {"a scan a component", 3, scan_a_component}};
  for (const auto& kind : kinds) {
    const std::vector<std::uint8_t> file = write_jpeg(kind.components, kind.set_up);
    int width = 0;
    int height = 0;
    const std::unique_ptr<stbi_uc, void (*)(void*)> expected(
        stbi_load_from_memory(file.data(), static_cast<int>(file.size()), &width, &height, nullptr, 4), stbi_image_free);
    ASSERT_TRUE(expected) << kind.what;
    const loaded image = load_bytes(file);
    ASSERT_TRUE(image.image) << kind.what << ": " << image.output;
    ASSERT_EQ(image.image->dim_x * image.image->dim_y, std::uint32_t(width * height)) << kind.what;
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const stbi_uc* texel = expected.get() + 4 * (width * y + x);
        ASSERT_EQ(texel_of(*image.image, x, y), (std::vector<std::uint16_t>{texel[0], texel[1], texel[2], texel[3]}))
            << kind.what << ", texel " << x << "," << y;
      }
    }
  }
}

// stb_image loaded each of these, and made texels from memory it never wrote (or, cut short, from a
// band of fill), except the last, which it handled only by luck of the heap.
TEST_F(JpegFiles, FilesThatLibjpegTurboCallsCorruptAreRefused) {
  const std::vector<std::uint8_t> colour = write_jpeg(3, sequential);
  const std::vector<std::uint8_t> scans = write_jpeg(3, scan_a_component);
  const std::vector<std::uint8_t> restarts = write_jpeg(3, restart_every_block_row);
  const std::vector<std::uint8_t> frame_only = {0xFF, 0xD8, 0xFF, 0xC0, 0, 11, 8, 0, 8, 0, 8, 1, 1, 0x11, 0, 0xFF, 0xD9};
  std::vector<std::uint8_t> tables_and_frame(colour.begin(), colour.begin() + std::ptrdiff_t(marker(colour, 0xDA)));
  tables_and_frame.insert(tables_and_frame.end(), {0xFF, 0xD9});
  const std::size_t half_scan = (marker(colour, 0xDA) + colour.size()) / 2;
  const struct {
    const char* what;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"a frame and no scan", frame_only},
      {"tables and a frame, no scan", tables_and_frame},
      {"only the scan of component 1 of 3", cut_and_ended(scans, marker(scans, 0xDA, 2))},
      {"cut after the first restart interval", cut_and_ended(restarts, marker(restarts, 0xD0))},
      {"progressive without its first DC scan", without_first_scan(write_jpeg(3, progressive))},
      {"cut inside its scan", std::vector<std::uint8_t>(colour.begin(), colour.begin() + std::ptrdiff_t(half_scan))},
  };
  for (const auto& c : cases) {
    const loaded image = load_bytes(c.bytes);
    EXPECT_FALSE(image.image) << c.what;
    EXPECT_EQ(image.output, with_name("ERROR: Failed to load image %s ()\n", folder_.path("in.jpg"))) << c.what;
  }
}

}  // namespace
