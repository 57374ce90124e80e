// Benchmark of the OpenEXR loader on 4096x4096 RGBA half-float files of every compression the C core
// decodes: the front end's load_exr_file, as it runs in ASTCCodec, against the format's C++ reader
// decoding the same file into memory, side by side, both on one thread and both on every core. Then,
// on one thread, the two libraries' decompression alone, without placing a texel.
// The loader is called directly: ASTCCodec on the file, less ASTCCodec on a KTX file of the same
// texels, leaves the load less the KTX load, so the loader's own time bounds that difference from
// above.
#include <ImfArray.h>
#include <ImfFrameBuffer.h>
#include <ImfHeader.h>
#include <ImfInputFile.h>
#include <ImfRgbaFile.h>
#include <ImfThreading.h>
#include <openexr.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <functional>
#include <string>
#include <vector>

#include "codec_call_threads.h"
#include "codec_library_files.h"
#include "portability_system.h"
#include "portability_text.h"

namespace {

constexpr int side = 4096;
constexpr int rounds = 7;

struct compression_kind {
  const char* name;
  Imf::Compression compression;
};

// DWAA and DWAB are left out: 3.1's C core has no decoder for them.
constexpr compression_kind compressions[] = {
    {"NONE", Imf::NO_COMPRESSION},   {"RLE", Imf::RLE_COMPRESSION},     {"ZIPS", Imf::ZIPS_COMPRESSION},
    {"ZIP", Imf::ZIP_COMPRESSION},   {"PIZ", Imf::PIZ_COMPRESSION},     {"PXR24", Imf::PXR24_COMPRESSION},
    {"B44", Imf::B44_COMPRESSION},   {"B44A", Imf::B44A_COMPRESSION}};

// Smooth waves with fine noise, so that no compression finds the picture trivial.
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

// The C core reads and decompresses every chunk, as the loader has it do, and unpacks nothing.
void decompress_with_core(const std::string& path) {
  exr_context_t context = nullptr;
  exr_context_initializer_t init = EXR_DEFAULT_CONTEXT_INITIALIZER;
  std::int32_t chunks = 0;
  if (exr_start_read(&context, path.c_str(), &init) != EXR_ERR_SUCCESS ||
      exr_get_chunk_count(context, 0, &chunks) != EXR_ERR_SUCCESS) {
    std::fprintf(stderr, "the C core refused %s\n", path.c_str());
  }
  exr_decode_pipeline_t pipeline{};
  for (std::int32_t index = 0; index < chunks; ++index) {
    exr_chunk_info_t chunk;
    if (exr_read_scanline_chunk_info(context, 0, index * (side / chunks), &chunk) != EXR_ERR_SUCCESS ||
        (index == 0 ? exr_decoding_initialize(context, 0, &chunk, &pipeline)
                    : exr_decoding_update(context, 0, &chunk, &pipeline)) != EXR_ERR_SUCCESS ||
        exr_decoding_choose_default_routines(context, 0, &pipeline) != EXR_ERR_SUCCESS) {
      std::fprintf(stderr, "the C core failed on chunk %d\n", index);
      break;
    }
    pipeline.unpack_and_convert_fn = nullptr;
    if (chunk.packed_size == chunk.unpacked_size) pipeline.decompress_fn = nullptr;
    if (exr_decoding_run(context, 0, &pipeline) != EXR_ERR_SUCCESS) {
      std::fprintf(stderr, "the C core failed to decode chunk %d\n", index);
      break;
    }
  }
  exr_decoding_destroy(context, &pipeline);
  exr_finish(&context);
}

// The C++ reader reads and decompresses every line buffer, and places as little as it lets a caller
// ask for: one channel of four, into one line over and over (the NONE row shows what that costs).
void decompress_with_library(const std::string& path) {
  Imf::InputFile file(path.c_str());
  std::vector<half> line(side);
  Imf::FrameBuffer frame;
  frame.insert("A", Imf::Slice(Imf::HALF, reinterpret_cast<char*>(line.data()), sizeof(half), 0));
  file.setFrameBuffer(frame);
  file.readPixels(file.header().dataWindow().min.y, file.header().dataWindow().max.y);
}

double median(std::vector<double> values) {
  std::sort(values.begin(), values.end());
  return values[values.size() / 2];
}

struct side_by_side {
  double ours, theirs;
};

// Medians of rounds that alternate between the two, so that both share whatever the machine is doing.
side_by_side race(const std::function<void()>& ours, const std::function<void()>& theirs) {
  std::vector<double> our_times, their_times;
  for (int round = 0; round < rounds; ++round) {
    our_times.push_back(seconds_of(ours));
    their_times.push_back(seconds_of(theirs));
  }
  return {median(our_times), median(their_times)};
}

// Both sides on `threads` threads: the loader through the call's count, the reader through its global
// pool (none on one thread, where the calling thread decodes everything, as the loader's does).
side_by_side race_loads(const std::string& path, std::uint32_t threads) {
  Imf::setGlobalThreadCount(threads == 1 ? 0 : static_cast<int>(threads));
  const texture_codec::call_threads call(threads);
  return race([&] { load_with_codec(path); }, [&] { load_with_reader(path); });
}

}  // namespace

// With compression names as arguments (NONE, PIZ...), only those are measured.
int main(int argc, char** argv) {
  const std::vector<std::string> chosen(argv + 1, argv + argc);
  const std::uint32_t cores = portability::logical_processor_count();
  const std::filesystem::path folder = std::filesystem::temp_directory_path() / "exr_load_benchmark";
  std::filesystem::create_directories(folder);
  std::printf("OpenEXR load of a %dx%d RGBA half file, median of %d alternating rounds: load_exr_file against "
              "Imf::RgbaInputFile on the same thread count\n\n",
              side, side, rounds);
  std::printf("%-6s %9s | %-28s | %-28s\n", "", "", "one thread", "all cores");
  std::printf("%-6s %9s | %8s %8s %8s | %8s %8s %8s\n", "", "MB", "loader", "reader", "ratio", "loader", "reader",
              "ratio");
  std::vector<const compression_kind*> measured;
  std::vector<std::string> paths;
  for (const compression_kind& kind : compressions) {
    if (!chosen.empty() && std::find(chosen.begin(), chosen.end(), kind.name) == chosen.end()) continue;
    const std::string path = (folder / (std::string(kind.name) + ".exr")).string();
    write_picture(path, kind.compression);
    measured.push_back(&kind);
    paths.push_back(path);
    const side_by_side one = race_loads(path, 1);
    const side_by_side all = race_loads(path, cores);
    std::printf("%-6s %9.1f | %8.3f %8.3f %7.2fx | %8.3f %8.3f %7.2fx\n", kind.name,
                static_cast<double>(std::filesystem::file_size(path)) / 1e6, one.ours, one.theirs,
                one.ours / one.theirs, all.ours, all.theirs, all.ours / all.theirs);
    std::fflush(stdout);
  }
  std::printf("\nDecompression alone on one thread: the C core against the C++ library\n\n");
  std::printf("%-6s | %8s %8s %8s\n", "", "C core", "C++", "ratio");
  Imf::setGlobalThreadCount(0);
  for (std::size_t index = 0; index < paths.size(); ++index) {
    const side_by_side alone =
        race([&] { decompress_with_core(paths[index]); }, [&] { decompress_with_library(paths[index]); });
    std::printf("%-6s | %8.3f %8.3f %7.2fx\n", measured[index]->name, alone.ours, alone.theirs,
                alone.ours / alone.theirs);
  }
  std::filesystem::remove_all(folder);
  return 0;
}
