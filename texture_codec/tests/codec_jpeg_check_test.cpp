// JPEG files checked by libjpeg-turbo: valid files of every common kind load with stb_image's texels,
// and what stb_image would have decoded from memory it never wrote is refused.
#include <gtest/gtest.h>

#include <stb/stb_image.h>
#include <sys/resource.h>

#include <algorithm>
#include <cstdint>
#include <fstream>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "codec_file_test_support.h"
#include "codec_jpeg_check.h"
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

// The file with `bytes` put in before the `nth` marker of `code`.
std::vector<std::uint8_t> with_bytes_before(const std::vector<std::uint8_t>& file, std::uint8_t code, int nth,
                                            std::size_t count) {
  std::vector<std::uint8_t> out = file;
  out.insert(out.begin() + std::ptrdiff_t(marker(file, code, nth)), count, 0x12);
  return out;
}

// libjpeg-turbo warns of each of these, skips the bytes or ignores the parameters and still decodes
// every entropy-coded bit: the picture is whole, and loads as the clean file does.
TEST_F(JpegFiles, BytesSkippedBeforeAMarkerAndIgnoredScanParametersLoadAsTheCleanFile) {
  const std::vector<std::uint8_t> colour = write_jpeg(3, sequential);
  const std::vector<std::uint8_t> progressive_colour = write_jpeg(3, progressive);
  std::vector<std::uint8_t> end_of_spectrum_62 = colour;
  const std::size_t scan = marker(colour, 0xDA);
  end_of_spectrum_62[scan + 2 + 2 * colour[scan + 4] + 4] = 62;  // Ss, Se, Ah/Al follow the components
  const struct {
    const char* what;
    const std::vector<std::uint8_t>& clean;
    std::vector<std::uint8_t> bytes;
  } cases[] = {
      {"7 bytes before the end marker", colour, with_bytes_before(colour, 0xD9, 1, 7)},
      {"3 bytes between header segments", colour, with_bytes_before(colour, 0xDB, 1, 3)},
      // stb_image itself refuses bytes before some other scans.
      {"3 bytes before a progressive DC refinement scan", progressive_colour,
       with_bytes_before(progressive_colour, 0xDA, 7, 3)},
      {"a sequential scan ending its spectrum at 62", colour, end_of_spectrum_62},
  };
  for (const auto& c : cases) {
    const loaded clean = load_bytes(c.clean);
    const loaded image = load_bytes(c.bytes);
    ASSERT_TRUE(clean.image) << c.what;
    ASSERT_TRUE(image.image) << c.what << ": " << image.output;
    for (int y = 0; y < 21; ++y) {
      for (int x = 0; x < 37; ++x) {
        ASSERT_EQ(texel_of(*image.image, x, y), texel_of(*clean.image, x, y)) << c.what << ", texel " << x << "," << y;
      }
    }
  }
}

// libjpeg-turbo's fast Huffman decoder, which it takes while enough bytes lie in its buffer, reads a
// code that no table holds as 0 and says nothing: decoded from one buffer of the whole file, this
// file of a bad code early in its scan passed.
TEST(JpegCheck, ABadHuffmanCodeIsCaughtHoweverTheFileCouldBeBuffered) {
  std::vector<std::uint8_t> samples(std::size_t{256} * 256 * 3);
  std::uint32_t noise = 1;
  for (std::uint8_t& sample : samples) sample = static_cast<std::uint8_t>((noise = noise * 1103515245 + 12345) >> 16);
  std::vector<std::uint8_t> file =
      codec_test::write_jpeg(256, 256, 3, JCS_RGB, samples.data(), [](jpeg_compress_struct&) {});
  ASSERT_TRUE(jpeg_decodes_cleanly(file.data(), file.size()));
  const std::size_t scan = marker(file, 0xDA);
  const std::size_t data = scan + 2 + (file[scan + 2] << 8 | file[scan + 3]);
  const std::vector<std::uint8_t> ones = {0xFF, 0x00, 0xFF, 0x00, 0xFF, 0x00};  // 48 one bits, stuffed
  std::copy(ones.begin(), ones.end(), file.begin() + std::ptrdiff_t(data + 40));
  EXPECT_FALSE(jpeg_decodes_cleanly(file.data(), file.size()));
}

// A progressive file of `components` components whose frame claims 16384 x 16384 texels: 512 MiB of
// coefficient arrays a component. stb_image's memory check does not see pictures of 2 or of 5 and
// more components, as it refuses them.
std::vector<std::uint8_t> progressive_claim(int components) {
  const std::vector<std::uint8_t> samples(std::size_t{64} * components, 0x80);
  std::vector<std::uint8_t> file = codec_test::write_jpeg(8, 8, components, JCS_UNKNOWN, samples.data(), progressive);
  const std::size_t frame = marker(file, 0xC2);
  file[frame + 5] = file[frame + 7] = 0x40;  // height and width 0x4000
  file[frame + 6] = file[frame + 8] = 0x00;
  return file;
}

std::uint64_t peak_address_space() {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.rfind("VmPeak:", 0) == 0) return std::stoull(line.substr(7)) << 10;
  }
  return 0;
}

// In a child process that may map 768 MiB more: exits 0 when the file is refused and the peak of
// its address space grew by less than 64 MiB.
[[noreturn]] void refused_before_allocating(const std::u16string& name) {
  long pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  const rlimit limit{static_cast<rlim_t>(pages * sysconf(_SC_PAGESIZE) + (768L << 20)), RLIM_INFINITY};
  setrlimit(RLIMIT_AS, &limit);
  const std::uint64_t before = peak_address_space();
  const bool loaded = loads_image(load_stb_file, name);
  const std::uint64_t grown = peak_address_space() - before;
  std::fprintf(stderr, "%s, peak address space grew by %llu bytes", loaded ? "loaded" : "refused",
               static_cast<unsigned long long>(grown));
  std::exit(!loaded && grown < (std::uint64_t{64} << 20) ? 0 : 1);
}

// The check refuses these before libjpeg-turbo allocates anything: it would take their arrays one
// after another until one did not fit the address space, and where memory is limited otherwise (a
// memory group) be killed touching them.
TEST_F(JpegFiles, CoefficientArraysThatCannotFitAreRefusedBeforeAnyIsAllocated) {
  for (const int components : {2, 5}) {
    write_bytes(folder_.path("claim.jpg"), progressive_claim(components));
    EXPECT_EXIT(refused_before_allocating(folder_.name("claim.jpg")), testing::ExitedWithCode(0), "")
        << components << " components";
  }
}

}  // namespace
