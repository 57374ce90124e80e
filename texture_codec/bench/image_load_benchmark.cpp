// Benchmark of PNG and JPEG loads of 2048x2048 pictures: the loader (libpng for PNG; libjpeg-turbo's
// check, then stb_image, for JPEG) against the stb_image-only load it replaced, from the same bytes,
// in alternating rounds.
#include <stb/stb_image.h>
#include <stb/stb_image_write.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "codec_image.h"
#include "codec_library_files.h"
#include "codec_stb_input_check.h"
#include "jpeg_test_file.h"
#include "portability_text.h"

namespace {

constexpr int side = 2048;
// An odd count, so the median is one measured time: the eighth of the fifteen once sorted.
constexpr int rounds = 15;

// Smooth colour waves with rings, fine noise and an alpha ramp: a photograph's mix of flat and busy.
std::vector<std::uint8_t> make_picture() {
  // Four bytes a texel, counted from size_t{4} so the product is done in size_t: 4 * 2048 * 2048 =
  // 16,777,216 bytes.
  std::vector<std::uint8_t> rgba(std::size_t{4} * side * side);
  std::uint32_t noise = 1;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      const float u = static_cast<float>(x) / side, v = static_cast<float>(y) / side;
      const float channels[3] = {0.5f + 0.5f * std::sin(40.0f * u + 3.0f * std::sin(25.0f * v)),
                                 0.5f + 0.5f * std::sin(33.0f * v + 2.0f * std::cos(21.0f * u)),
                                 0.5f + 0.5f * std::sin(60.0f * std::hypot(u - 0.5f, v - 0.5f))};
      std::uint8_t* texel = &rgba[(std::size_t(y) * side + x) * 4];
      for (int c = 0; c < 3; ++c) {
        // A linear congruential step for each colour byte; noise >> 29 keeps the top three bits, 0
        // to 7, added to a base of at most 235, so a byte reaches at most 242 before the clamp.
        noise = noise * 1103515245 + 12345;
        texel[c] = static_cast<std::uint8_t>(std::clamp(std::lround(235.0f * channels[c]) + long(noise >> 29), 0L, 255L));
      }
      // Alpha climbs from 64 at x = 0 to 64 + 191 * 2047 / 2048 = 254 at the right edge, so no
      // texel is fully opaque or fully transparent.
      texel[3] = static_cast<std::uint8_t>(64 + (191 * x) / side);
    }
  }
  return rgba;
}

std::vector<std::uint8_t> write_jpeg(const std::vector<std::uint8_t>& rgba, bool progressive) {
  // JCS_EXT_RGBX reads four bytes a texel and skips the fourth, so the JPEGs carry no alpha;
  // quality is 90, and the progressive file gets libjpeg's simple progression script.
  return codec_test::write_jpeg(side, side, 4, JCS_EXT_RGBX, rgba.data(), [progressive](jpeg_compress_struct& encoder) {
    jpeg_set_quality(&encoder, 90, TRUE);
    if (progressive) jpeg_simple_progression(&encoder);
  });
}

std::vector<std::uint8_t> write_png(const std::vector<std::uint8_t>& rgba) {
  std::vector<std::uint8_t> file;
  // stb_image_write hands the PNG over in pieces to this callback, which appends each to the
  // vector passed as its context.
  const auto append = [](void* out, void* data, int size) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(out);
    bytes->insert(bytes->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  };
  stbi_write_png_to_func(append, &file, side, side, 4, rgba.data(), 4 * side);
  return file;
}

// The load as it was before: the whole file read, the header checks, stb_image's decode, and its
// texels copied into the image.
texture_codec::image_ptr stb_only_load(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  const std::vector<std::uint8_t> bytes((std::istreambuf_iterator<char>(in)), std::istreambuf_iterator<char>());
  // Files that fail the header checks are refused before stb_image sees them, and the null image
  // then stops the benchmark in seconds_of.
  if (!texture_codec::stb_input_is_safe(bytes.data(), bytes.size(), false)) return nullptr;
  int width = 0;
  int height = 0;
  // Asking for 4 components makes stb_image convert any channel count to RGBA, which is the 4 *
  // width * height bytes copied below into the 8-bit image.
  stbi_uc* pixels = stbi_load_from_memory(bytes.data(), static_cast<int>(bytes.size()), &width, &height, nullptr, 4);
  if (!pixels) return nullptr;
  texture_codec::image_ptr image = texture_codec::create_image(8, width, height, 1, 0);
  std::copy(pixels, pixels + std::size_t{4} * width * height, static_cast<std::uint8_t*>(image->data[0][0]));
  stbi_image_free(pixels);
  return image;
}

texture_codec::image_ptr loader_load(const std::filesystem::path& path) {
  bool hdr = false;
  std::uint32_t components = 0;
  const std::string name = path.string();
  // The loader takes a UTF-16 name, no padding and no flip; the HDR flag and component count it
  // reports are not used.
  return texture_codec::load_stb_file(portability::utf8_to_utf16(name.data(), name.size()), 0, false, hdr,
                                      components);
}

double seconds_of(const std::function<texture_codec::image_ptr()>& load) {
  const auto start = std::chrono::steady_clock::now();
  // The image lives until the function returns, after the clock has stopped, so its release is not
  // timed.
  const texture_codec::image_ptr image = load();
  const double seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
  if (!image) {
    std::fprintf(stderr, "a load failed\n");
    // A failed load ends the run with status 1 rather than print a time for work not done.
    std::exit(1);
  }
  return seconds;
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "image_load_benchmark";
  std::filesystem::create_directories(folder);
  const std::vector<std::uint8_t> picture = make_picture();
  const struct {
    const char* name;
    std::vector<std::uint8_t> bytes;
  } files[] = {{"picture.png", write_png(picture)},
               {"picture.jpg", write_jpeg(picture, false)},
               {"progressive.jpg", write_jpeg(picture, true)}};
  std::printf("2048x2048 loads, median of %d alternating rounds, seconds\n", rounds);
  std::printf("%-16s %10s %12s %12s %7s\n", "file", "bytes", "stb_image", "loader", "ratio");
  for (const auto& file : files) {
    const std::filesystem::path path = folder / file.name;
    // The temporary stream closes at the end of this statement, so the whole file is on disk
    // before the first timed load reads it.
    std::ofstream(path, std::ios::binary).write(reinterpret_cast<const char*>(file.bytes.data()), file.bytes.size());
    std::vector<double> before;
    std::vector<double> after;
    for (int round = 0; round < rounds; ++round) {
      // Each round times the old load, then the loader, so drift in what the machine is doing
      // falls on both columns alike.
      before.push_back(seconds_of([&] { return stb_only_load(path); }));
      after.push_back(seconds_of([&] { return loader_load(path); }));
    }
    // The ratio is loader over stb_image: 0.020 s against 0.040 s prints 0.500, and below 1 means
    // the loader is faster.
    std::printf("%-16s %10zu %12.4f %12.4f %7.3f\n", file.name, file.bytes.size(), median(before), median(after),
                median(after) / median(before));
  }
  std::filesystem::remove_all(folder);
  return 0;
}
