// Helpers of the image file tests.
#include "codec_file_test_support.h"

#include <sys/resource.h>
#include <unistd.h>
#include <zlib.h>

#include <atomic>
#include <cstdlib>
#include <fstream>
#include <iterator>

#include "portability_text.h"

namespace codec_test {

using namespace texture_codec;

std::u16string utf16(const std::string& text) {
  return portability::utf8_to_utf16(text.data(), text.size());
}

// Each folder is named after the process id and a serial number, so test processes running side by
// side never share a folder, and neither do two folders in one process; the atomic counter keeps
// that true when folders are made from several threads.
temp_folder::temp_folder() {
  static std::atomic<int> serial{0};
  root_ = std::filesystem::temp_directory_path() /
          ("codec_files_" + std::to_string(::getpid()) + "_" + std::to_string(serial++));
  std::filesystem::create_directories(root_);
}

temp_folder::~temp_folder() {
  // The error_code overload is used so that a failed removal is ignored instead of throwing out of
  // the destructor.
  std::error_code ignored;
  std::filesystem::remove_all(root_, ignored);
}

void write_bytes(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes) {
  std::ofstream file(path, std::ios::binary);
  file.write(reinterpret_cast<const char*>(bytes.data()), static_cast<std::streamsize>(bytes.size()));
}

std::vector<std::uint8_t> read_bytes(const std::filesystem::path& path) {
  std::ifstream file(path, std::ios::binary);
  return std::vector<std::uint8_t>(std::istreambuf_iterator<char>(file), std::istreambuf_iterator<char>());
}

void write_sparse(const std::filesystem::path& path, const std::vector<std::uint8_t>& bytes, std::uint64_t length) {
  write_bytes(path, bytes);
  // resize_file pads the file with zeros after the written bytes up to `length`; a `length`
  // smaller than the bytes truncates them instead.
  std::filesystem::resize_file(path, length);
}

bool loads_image(image_loader loader, const std::u16string& name) {
  bool is_hdr = false;
  std::uint32_t components = 0;
  return loader(name, 0, false, is_hdr, components) != nullptr;
}

namespace {

// The child may grow its address space by 128 MiB, and its resident peak must rise by less than 16
// MiB.
constexpr std::uint64_t child_headroom = std::uint64_t{128} << 20;
constexpr std::uint64_t allowed_touch = std::uint64_t{16} << 20;

// Returns the value of the first /proc/self/status line that begins with `field`, in bytes (the
// file gives kB), or 0 when no line matches; stoull skips the tab and spaces and stops at " kB".
std::uint64_t status_bytes(const std::string& field) {
  std::ifstream status("/proc/self/status");
  for (std::string line; std::getline(status, line);) {
    if (line.compare(0, field.size(), field) == 0) return std::stoull(line.substr(field.size())) * 1024;
  }
  return 0;
}

[[noreturn]] void refuse_within_memory(const std::function<bool()>& load, const std::string& expected) {
  std::uint64_t pages = 0;
  std::ifstream("/proc/self/statm") >> pages;
  // The first number in statm is the whole program size in pages, so the limit is what the child
  // already maps plus the headroom.
  const rlimit limit{pages * static_cast<std::uint64_t>(sysconf(_SC_PAGESIZE)) + child_headroom, RLIM_INFINITY};
  // A forked child inherits its parent's peak; "5" starts it afresh.
  if (setrlimit(RLIMIT_AS, &limit) != 0 || !(std::ofstream("/proc/self/clear_refs") << "5")) std::_Exit(8);
  const std::uint64_t before = status_bytes("VmRSS:");
  bool loaded = true;
  const std::string output = printed([&] { loaded = load(); });
  // The peak is compared with the resident size taken just after it was reset, so only what the
  // load itself touched counts.
  const bool touched = status_bytes("VmHWM:") >= before + allowed_touch;
  // The exit code is a bit set: 1 if it loaded, 2 if the output differed, 4 if memory was touched,
  // and 8 (above) if the limits could not be set. _Exit leaves the child without running
  // destructors or atexit handlers inherited from the test process.
  std::_Exit((loaded ? 1 : 0) | (output != expected ? 2 : 0) | (touched ? 4 : 0));
}

}  // namespace

void expect_refused_within_memory(const std::function<bool()>& load, const std::string& expected) {
  EXPECT_EXIT(refuse_within_memory(load, expected), testing::ExitedWithCode(0), "") << expected;
}

void put_u32(std::vector<std::uint8_t>& bytes, std::uint32_t value, bool big_endian) {
  // Big-endian takes shifts 24, 16, 8, 0 and little-endian 0, 8, 16, 24, so 0x01020304 goes in as
  // 01 02 03 04 or as 04 03 02 01.
  for (int i = 0; i < 4; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (big_endian ? 24 - 8 * i : 8 * i)));
}

void put_u16(std::vector<std::uint8_t>& bytes, std::uint16_t value, bool big_endian) {
  for (int i = 0; i < 2; ++i) bytes.push_back(static_cast<std::uint8_t>(value >> (big_endian ? 8 - 8 * i : 8 * i)));
}

// Always little-endian. at() throws when fewer than four bytes remain, and the top byte is widened
// to 32 bits before its shift by 24, so the arithmetic never happens in a signed int.
std::uint32_t get_u32(const std::vector<std::uint8_t>& bytes, std::size_t offset) {
  return bytes.at(offset) | bytes.at(offset + 1) << 8 | bytes.at(offset + 2) << 16 |
         static_cast<std::uint32_t>(bytes.at(offset + 3)) << 24;
}

namespace {

void append_chunk(std::vector<std::uint8_t>& file, const char* type, const std::vector<std::uint8_t>& data) {
  // The length counts only the data; the CRC that follows covers the type and the data but not the
  // length, as PNG lays out a chunk.
  put_u32(file, static_cast<std::uint32_t>(data.size()), true);
  const std::size_t start = file.size();
  file.insert(file.end(), type, type + 4);
  file.insert(file.end(), data.begin(), data.end());
  put_u32(file, static_cast<std::uint32_t>(crc32(0, file.data() + start, static_cast<uInt>(file.size() - start))), true);
}

}  // namespace

std::vector<std::uint8_t> png_of(std::uint32_t width, std::uint32_t height, std::uint8_t bit_depth,
                                 std::uint8_t colour_type, const std::vector<std::uint8_t>& palette,
                                 const std::vector<std::uint8_t>& compressed) {
  std::vector<std::uint8_t> file = {0x89, 'P', 'N', 'G', '\r', '\n', 0x1A, '\n'};
  std::vector<std::uint8_t> header;
  put_u32(header, width, true);
  put_u32(header, height, true);
  // Compression, filter and interlace methods are all 0.
  header.insert(header.end(), {bit_depth, colour_type, 0, 0, 0});
  append_chunk(file, "IHDR", header);
  if (!palette.empty()) append_chunk(file, "PLTE", palette);
  append_chunk(file, "IDAT", compressed);
  append_chunk(file, "IEND", {});
  return file;
}

std::vector<std::uint8_t> zlib_of(const std::vector<std::uint8_t>& bytes) {
  // compress2 overwrites `size` with the stream's real length, which the vector is then cut to.
  uLongf size = compressBound(static_cast<uLong>(bytes.size()));
  std::vector<std::uint8_t> compressed(size);
  compress2(compressed.data(), &size, bytes.data(), static_cast<uLong>(bytes.size()), 9);
  compressed.resize(size);
  return compressed;
}

std::string printed(const std::function<void()>& action) {
  testing::internal::CaptureStdout();
  action();
  // The flush makes sure output still held in the stdout buffer is captured too.
  std::fflush(stdout);
  return testing::internal::GetCapturedStdout();
}

loaded load_printing(const std::function<image_ptr(bool& is_hdr, std::uint32_t& components)>& load) {
  loaded result;
  result.output = printed([&] { result.image = load(result.is_hdr, result.components); });
  return result;
}

std::string with_name(std::string message, const std::filesystem::path& path) {
  const std::string name = path.string();
  // The search resumes after the inserted name, so a "%s" inside the name itself is never replaced
  // again.
  for (std::size_t at = message.find("%s"); at != std::string::npos; at = message.find("%s", at + name.size())) {
    message.replace(at, 2, name);
  }
  return message;
}

namespace {

std::size_t channel_index(const astcenc_image& image, int x, int y, int z, int channel, void** row_out) {
  const std::uint32_t pad = image.dim_pad;
  // Only a 3D image pads its planes; a 2D image has a single plane with no border around it in z.
  const std::uint32_t plane = image.dim_z == 1 ? z : z + pad;
  *row_out = image.data[plane][y + pad];
  // The result indexes the row, which holds four channels a texel: with pad 2, x = 1 and channel
  // 3, it is 4 * 3 + 3 = 15.
  return std::size_t{4} * (x + pad) + channel;
}

}  // namespace

image_ptr make_image(int bit_depth, std::uint32_t dim_x, std::uint32_t dim_y, std::uint32_t dim_z,
                     std::uint32_t dim_pad, const std::function<std::vector<std::uint16_t>(int, int, int)>& texel) {
  image_ptr image = create_image(bit_depth, dim_x, dim_y, dim_z, dim_pad);
  for (std::uint32_t z = 0; z < dim_z; ++z) {
    for (std::uint32_t y = 0; y < dim_y; ++y) {
      for (std::uint32_t x = 0; x < dim_x; ++x) {
        const std::vector<std::uint16_t> values = texel(x, y, z);
        for (int c = 0; c < 4; ++c) {
          void* row = nullptr;
          const std::size_t at = channel_index(*image, x, y, z, c, &row);
          if (bit_depth == 8) {
            static_cast<std::uint8_t*>(row)[at] = static_cast<std::uint8_t>(values[c]);
          } else {
            static_cast<std::uint16_t*>(row)[at] = values[c];
          }
        }
      }
    }
  }
  // The border is filled only after every texel is written, so it sees the final values.
  fill_image_border(*image);
  return image;
}

std::vector<std::uint16_t> texel_of(const astcenc_image& image, int x, int y, int z) {
  std::vector<std::uint16_t> values(4);
  for (int c = 0; c < 4; ++c) {
    void* row = nullptr;
    const std::size_t at = channel_index(image, x, y, z, c, &row);
    // An image of type U8 is read as bytes, and any other as 16-bit values, matching the two
    // widths make_image writes.
    values[c] = image.data_type == ASTCENC_TYPE_U8 ? static_cast<std::uint8_t*>(row)[at]
                                                   : static_cast<std::uint16_t*>(row)[at];
  }
  return values;
}

}  // namespace codec_test
