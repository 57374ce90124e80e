// Benchmark of the OpenEXR loader on 4096x4096 RGBA half-float files, PIZ and ZIP: the front end's
// load_exr_file, as it runs in ASTCCodec, against the format's C++ reader decoding the same file on
// one thread, side by side.
// The loader is called directly: ASTCCodec on the file, less ASTCCodec on a KTX file of the same
// texels, leaves the load less the KTX load, so the loader's own time bounds that difference from
// above.
#include <ImfArray.h>
#include <ImfHeader.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codec_library_files.h"
#include "portability_text.h"

namespace {

constexpr int side = 4096;
constexpr int rounds = 7;

// Smooth waves with fine noise, so that neither compression finds the picture trivial.
void write_picture(const std::string& path, Imf::Compression compression) {
  Imf::Array2D<Imf::Rgba> texels(side, side);
  std::uint32_t noise = 1;
  for (int y = 0; y < side; ++y) {
    for (int x = 0; x < side; ++x) {
      noise = noise * 1664525u + 1013904223u;
      const float grain = static_cast<float>(noise >> 24) / 4096.0f;
      const float u = static_cast<float>(x) / side, v = static_cast<float>(y) / side;
      texels[y][x] = Imf::Rgba(4.0f * (0.5f + 0.5f * std::sin(40.0f * u + 3.0f * std::sin(25.0f * v))) + grain,
                               0.5f + 0.5f * std::sin(33.0f * v + 2.0f * std::cos(21.0f * u)) + grain,
                               0.5f + 0.5f * std::sin(60.0f * std::hypot(u - 0.5f, v - 0.5f)), u);
    }
  }
  Imf::RgbaOutputFile file(path.c_str(), side, side, Imf::WRITE_RGBA, 1.0f, Imath::V2f(0, 0), 1.0f,
                           Imf::INCREASING_Y, compression);
  file.setFrameBuffer(&texels[0][0], 1, side);
  file.writePixels(side);
}

double seconds_of(const std::function<void()>& action) {
  const auto start = std::chrono::steady_clock::now();
  action();
  return std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
}

void load_with_codec(const std::string& path) {
  bool is_hdr = false;
  std::uint32_t components = 0;
  if (!texture_codec::load_exr_file(portability::utf8_to_utf16(path.data(), path.size()), 0, false, is_hdr,
                                    components)) {
    std::fprintf(stderr, "the loader refused %s\n", path.c_str());
  }
}

void load_with_reader(const std::string& path) {
  Imf::RgbaInputFile file(path.c_str());
  const Imath::Box2i window = file.dataWindow();
  Imf::Array2D<Imf::Rgba> texels(side, side);
  file.setFrameBuffer(&texels[0][0] - window.min.x - window.min.y * side, 1, side);
  file.readPixels(window.min.y, window.max.y);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

}  // namespace

int main() {
  Imf::setGlobalThreadCount(0);
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "exr_load_benchmark";
  std::filesystem::create_directories(folder);
  std::printf("OpenEXR load of a %dx%d RGBA half file, median of %d rounds; the C++ reader on one thread\n", side,
              side, rounds);
  for (const auto& [name, compression] :
       {std::pair{"PIZ", Imf::PIZ_COMPRESSION}, std::pair{"ZIP", Imf::ZIP_COMPRESSION}}) {
    const std::string path = (folder / (std::string(name) + ".exr")).string();
    write_picture(path, compression);
    std::vector<double> codec, reader;
    // Alternating rounds share whatever the machine is doing at the time.
    for (int round = 0; round < rounds; ++round) {
      codec.push_back(seconds_of([&] { load_with_codec(path); }));
      reader.push_back(seconds_of([&] { load_with_reader(path); }));
    }
    std::printf("%s (%.1f MB): load_exr_file %.3f s, C++ reader %.3f s, ratio %.2f\n", name,
                static_cast<double>(std::filesystem::file_size(path)) / 1e6, median(codec), median(reader),
                median(codec) / median(reader));
  }
  std::filesystem::remove_all(folder);
  return 0;
}
