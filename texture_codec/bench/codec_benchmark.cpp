// Benchmark of ASTCCodec on a 2048x2048 picture at 6x6 "-medium": the front end against direct calls
// to the installed codec library, and the front end's scaling from 1 to 8 threads.
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <fstream>
#include <functional>
#include <iterator>
#include <string>
#include <vector>

#include "codec_entry.h"
#include "codec_image.h"
#include "codec_ktx_file.h"
#include "codec_library_files.h"
#include "codec_source_image.h"
#include "direct_library.h"
#include "portability_text.h"

namespace {

constexpr std::uint32_t image_size = 2048;
constexpr std::uint32_t block_size = 6;
constexpr int rounds = 5;

// Smooth colour waves with sharp rings and an alpha ramp, like the demo's sample.
std::vector<std::uint8_t> make_picture() {
  // The picture holds 4 bytes per texel: 2048 × 2048 × 4 = 16,777,216 bytes.
  std::vector<std::uint8_t> rgba(std::size_t{4} * image_size * image_size);
  for (std::uint32_t y = 0; y < image_size; ++y) {
    for (std::uint32_t x = 0; x < image_size; ++x) {
      const float u = static_cast<float>(x) / image_size, v = static_cast<float>(y) / image_size;
      float channels[3] = {0.5f + 0.5f * std::sin(40.0f * u + 3.0f * std::sin(25.0f * v)),
                           0.5f + 0.5f * std::sin(33.0f * v + 2.0f * std::cos(21.0f * u)),
                           0.5f + 0.5f * std::sin(60.0f * std::hypot(u - 0.5f, v - 0.5f))};
      // Distance from (0.3, 0.6) is cut into bands of width 1/80, and every even band inverts the
      // colours, which gives hard edges.
      if (static_cast<int>(std::hypot(u - 0.3f, v - 0.6f) * 80.0f) % 2 == 0) {
        for (float& c : channels) c = 1.0f - c;
      }
      std::uint8_t* texel = &rgba[(std::size_t{y} * image_size + x) * 4];
      for (int c = 0; c < 3; ++c) texel[c] = static_cast<std::uint8_t>(std::lround(255.0f * channels[c]));
      // Alpha rises across x from 64 at the left to 64 + 191 × 2047 / 2048 = 254 at the right
      // edge, using integer division.
      texel[3] = static_cast<std::uint8_t>(64 + (191 * x) / image_size);
    }
  }
  return rgba;
}

texture_codec::image_ptr as_image(const std::vector<std::uint8_t>& rgba) {
  texture_codec::image_ptr image = texture_codec::create_image(8, image_size, image_size, 1, 0);
  // The copy writes rgba.size() bytes from data[0][0], so that slice must hold all 2048 × 2048 × 4
  // bytes in one piece.
  std::copy(rgba.begin(), rgba.end(), static_cast<std::uint8_t*>(image->data[0][0]));
  return image;
}

double seconds_of(const std::function<void()>& action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

// storage keeps the strings alive while argv points into them, and the program name comes first.
// Any non-zero result ends the whole benchmark with exit code 1.
void run_codec(const std::vector<std::string>& words) {
  std::vector<std::string> storage{"astccodec"};
  storage.insert(storage.end(), words.begin(), words.end());
  std::vector<char*> argv;
  for (std::string& word : storage) argv.push_back(word.data());
  if (ASTCCodec(static_cast<int>(argv.size()), argv.data()) != 0) {
    std::fprintf(stderr, "ASTCCodec failed\n");
    std::exit(1);
  }
}

// The first 16 bytes, the .astc header, are dropped so that only the block data is compared with
// the direct output. A shorter file is returned whole.
std::vector<std::uint8_t> file_payload(const std::filesystem::path& astc_file) {
  std::ifstream file(astc_file, std::ios::binary);
  std::vector<std::uint8_t> bytes{std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>()};
  return bytes.size() < 16 ? bytes : std::vector<std::uint8_t>(bytes.begin() + 16, bytes.end());
}

std::vector<std::string> compress_words(const std::filesystem::path& input, const std::filesystem::path& output,
                                        int threads) {
  // Uses the same 6x6 "-medium" settings as the direct calls; only the input file, the output file
  // and the thread count vary.
  return {"-cl", input.string(), output.string(), "6x6", "-medium", "-j", std::to_string(threads), "-silent"};
}

}  // namespace

int main() {
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "astc_codec_benchmark";
  std::filesystem::create_directories(folder);
  const std::filesystem::path ktx = folder / "picture.ktx", png = folder / "picture.png", out = folder / "out.astc";

  const std::vector<std::uint8_t> rgba = make_picture();
  const texture_codec::image_ptr image = as_image(rgba);
  const auto utf16 = [](const std::filesystem::path& path) {
    return portability::utf8_to_utf16(path.c_str(), path.string().size());
  };
  // Both inputs are written before any timing starts, so the timed runs measure only loading and
  // compression.
  if (texture_codec::save_ktx_file(*image, utf16(ktx), false) < 0 ||
      texture_codec::save_png_file(*image, utf16(png), false) < 0) {
    std::fprintf(stderr, "cannot write the input pictures in %s\n", folder.c_str());
    return 1;
  }
  std::printf("2048x2048 RGBA, 6x6 blocks, -medium; best of %d alternating rounds\n\n", rounds);

  // Direct calls against the whole ASTCCodec call, from a KTX file and from a PNG file.
  double direct = 1e9, from_ktx = 1e9, from_png = 1e9, ktx_load = 1e9;
  std::vector<std::uint8_t> direct_data;
  // Each round runs all four measurements in turn and keeps the minimum of each, so a slow spell
  // on the machine does not decide a result.
  for (int round = 0; round < rounds; ++round) {
    direct = std::min(direct, seconds_of([&] {
      // The direct baseline also uses 8 threads, matching "-j 8" in the front-end runs.
      direct_data = codec_benchmark::compress_directly(rgba, image_size, image_size, block_size, block_size, 8);
    }));
    from_ktx = std::min(from_ktx, seconds_of([&] { run_codec(compress_words(ktx, out, 8)); }));
    from_png = std::min(from_png, seconds_of([&] { run_codec(compress_words(png, out, 8)); }));
    // The share of the front end's time that goes to reading the source file.
    ktx_load = std::min(ktx_load, seconds_of([&] {
      bool is_hdr = false;
      std::uint32_t components = 0;
      texture_codec::load_source_image(utf16(ktx), 1, 0, false, is_hdr, components);
    }));
  }
  // out was last written by the PNG-input run, so this compares that run's blocks with the direct
  // library's blocks.
  const bool same_data = file_payload(out) == direct_data;
  std::printf("8 threads                       seconds   ratio to the library\n");
  std::printf("  library, direct calls         %7.3f   1.000\n", direct);
  std::printf("  ASTCCodec -cl, KTX input      %7.3f   %.3f\n", from_ktx, from_ktx / direct);
  std::printf("  ASTCCodec -cl, PNG input      %7.3f   %.3f\n", from_png, from_png / direct);
  std::printf("  of which reading the KTX file %7.3f   %.3f\n", ktx_load, ktx_load / direct);
  std::printf("  same ASTC data both ways:     %s\n\n", same_data ? "yes" : "NO");

  // Thread counts alternate within each round, so that a busy spell on the machine hits them all.
  const std::vector<int> thread_counts = {1, 2, 4, 6, 8};
  std::vector<double> best(thread_counts.size(), 1e9);
  // Three rounds are run here, against five above, and each thread count keeps its best time.
  for (int round = 0; round < 3; ++round) {
    for (std::size_t i = 0; i < thread_counts.size(); ++i) {
      best[i] = std::min(best[i], seconds_of([&] { run_codec(compress_words(ktx, out, thread_counts[i])); }));
    }
  }
  std::printf("ASTCCodec -cl, KTX input        seconds   speed-up over 1 thread\n");
  for (std::size_t i = 0; i < thread_counts.size(); ++i) {
    // The speed-up is the one-thread time divided by this count's time. Worked example: 8.0 s
    // against 1.6 s prints 5.00x.
    std::printf("  -j %d                          %7.3f   %.2fx\n", thread_counts[i], best[i], best[0] / best[i]);
  }
  std::filesystem::remove_all(folder);
  // The scratch folder is removed whether or not the data matched; a mismatch alone gives exit
  // code 1.
  return same_data ? 0 : 1;
}
