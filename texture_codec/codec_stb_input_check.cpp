// Checks of the few structures where the packaged stb_image goes wrong, run on the file's bytes.
#include "codec_stb_input_check.h"

#include <stb_image.h>

#include <algorithm>
#include <climits>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <iterator>
#include <string>
#include <vector>

#include "codec_png_decoder.h"

namespace texture_codec {
namespace {

// No format that stb_image reads packs more texels into a byte than deflate's 1032:1 over 1-bit
// PNG texels (8,256), nor a Radiance file more than its 127-texel runs of 8 bytes.
constexpr std::uint64_t max_texels_per_byte = 16384;
constexpr std::uint64_t max_radiance_texels_per_byte = 32;
// The Radiance and BMP decoders refuse pictures with a larger side.
constexpr std::uint32_t max_decoded_side = 1 << 24;

// The file's bytes as stb_image reads a header: past the end, every byte reads as 0.
auto bytes_at(const std::uint8_t* data, std::size_t size) {
  return [data, size](std::size_t i) -> std::uint32_t { return i < size ? data[i] : 0; };
}

bool claims_more_than_it_holds(const std::uint8_t* data, std::size_t size, bool hdr) {
  return stb_declared_texels(data, size) > size * (hdr ? max_radiance_texels_per_byte : max_texels_per_byte);
}

// A file read as stb_image reads one from memory: past the end, every byte reads as 0 and the
// reading goes on.
class stb_bytes {
 public:
  stb_bytes(const std::uint8_t* data, std::size_t size) : data_(data), size_(size) {}

  bool at_end() const { return pos_ >= size_; }
  std::size_t left() const { return size_ - pos_; }
  // Whether a byte was ever asked for past the end.
  bool overran() const { return overran_; }

  std::uint8_t next() {
    if (pos_ < size_) return data_[pos_++];
    overran_ = true;
    return 0;
  }

  void skip(std::size_t count) {
    overran_ = overran_ || count > left();
    pos_ += std::min(count, left());
  }

 private:
  const std::uint8_t* data_;
  std::size_t size_;
  std::size_t pos_ = 0;
  bool overran_ = false;
};

// After the start-of-image marker, every table of every DHT segment, read as stb_image
// reads them: a class byte, 16 code counts, then as many symbols, while the segment's length lasts.
// Each must fit its 256 symbols, and each scan may decode only with Huffman tables defined before
// it, and only components whose quantization table was defined before it, and every component of
// the frame must be named by a scan: stb_image leaves the others as the heap had them, its Huffman
// decoder then stops at an assertion and its texels would be made from the heap's leftovers.
bool jpeg_tables_sound(const std::uint8_t* data, std::size_t size) {
  const auto at = bytes_at(data, size);
  std::size_t pos = 0;
  while (data[pos] == 0xFF) ++pos;
  ++pos;  // past the marker's 0xD8
  bool defined[2][4] = {};  // DC and AC tables by number
  bool quantization_defined[4] = {};
  unsigned quantization_table_of[256];  // by component id, as the first frame header gives them
  std::fill(std::begin(quantization_table_of), std::end(quantization_table_of), 4u);
  unsigned component_of[256];  // the frame's first component of each id
  std::fill(std::begin(component_of), std::end(component_of), 256u);
  bool progressive = false;
  bool frame_seen = false;
  unsigned frame_components = 0;
  bool scanned[256] = {};  // by the frame's component index
  while (pos < size) {
    if (data[pos] != 0xFF) {  // entropy-coded data between markers
      ++pos;
      continue;
    }
    while (pos < size && data[pos] == 0xFF) ++pos;
    if (pos >= size) break;
    const unsigned marker = data[pos++];
    if (marker == 0x00 || marker == 0x01 || (marker >= 0xD0 && marker <= 0xD8)) continue;
    if (marker == 0xD9) break;
    const long length = long(at(pos) << 8 | at(pos + 1));
    if (marker >= 0xC0 && marker <= 0xC2 && !frame_seen) {  // the first frame header sets the mode
      progressive = marker == 0xC2;
      frame_seen = true;
      // A scan finds the first component of its id; the decoder refuses a table number above 3.
      frame_components = at(pos + 7);
      for (unsigned i = 0; i < frame_components; ++i) {
        const unsigned id = at(pos + 8 + 3 * std::size_t(i));
        unsigned& table = quantization_table_of[id];
        if (table == 4) table = std::min(at(pos + 10 + 3 * std::size_t(i)), 4u);
        if (component_of[id] == 256) component_of[id] = i;
      }
    }
    if (marker == 0xDB) {
      std::size_t table = pos + 2;
      for (long left = length - 2; left > 0;) {
        const unsigned kind = at(table);  // the decoder refuses precisions above 1 and numbers above 3
        if ((kind & 15) < 4) quantization_defined[kind & 15] = true;
        const long entries = (kind >> 4) != 0 ? 128 : 64;
        table += 1 + entries;
        left -= 1 + entries;
      }
    }
    if (marker == 0xC4) {
      std::size_t table = pos + 2;
      for (long left = length - 2; left > 0;) {
        const unsigned kind = at(table);
        long codes = 0;
        for (int i = 0; i < 16; ++i) codes += at(table + 1 + i);
        if (codes > 256) return false;
        if ((kind >> 4) < 2 && (kind & 15) < 4) defined[kind >> 4][kind & 15] = true;
        table += 17 + codes;
        left -= 17 + codes;
      }
    }
    if (marker == 0xDA) {
      // A progressive scan decodes DC codes only in its first DC pass and AC codes only past
      // coefficient 0; a sequential scan decodes both.
      const unsigned components = at(pos + 2);
      const std::size_t spectrum = pos + 3 + 2 * std::size_t(components);
      const bool first_coefficient = at(spectrum) == 0;
      const bool dc = first_coefficient && (!progressive || (at(spectrum + 2) >> 4) == 0);
      const bool ac = !progressive || !first_coefficient;
      for (unsigned i = 0; i < components; ++i) {
        const unsigned tables = at(pos + 4 + 2 * std::size_t(i));  // refused by the decoder above 3
        if (dc && (tables >> 4) < 4 && !defined[0][tables >> 4]) return false;
        if (ac && (tables & 15) < 4 && !defined[1][tables & 15]) return false;
        const unsigned id = at(pos + 3 + 2 * std::size_t(i));
        const unsigned quantization = quantization_table_of[id];
        if (quantization < 4 && !quantization_defined[quantization]) return false;
        if (component_of[id] < 256) scanned[component_of[id]] = true;
      }
    }
    pos += length;  // past the segment; after a scan's header, its entropy-coded data
  }
  // A component that no scan names keeps the heap's leftovers.
  return std::all_of(scanned, scanned + frame_components, [](bool s) { return s; });
}

// A header line as stb_image reads it into its 1,024-byte buffer: at most 1,023 bytes, the rest of a
// longer line skipped; the file's last byte is never kept. The text ends at its first NUL, so a line
// that begins with NUL reads as the empty line that ends the header.
std::string radiance_line(stb_bytes& in) {
  std::string line;
  char c = static_cast<char>(in.next());
  while (!in.at_end() && c != '\n') {
    line += c;
    if (line.size() == 1023) {
      while (!in.at_end() && in.next() != '\n') {
      }
      break;
    }
    c = static_cast<char>(in.next());
  }
  return line.c_str();
}

// The picture's size from the "-Y height +X width" line, each number made an int as stb_image makes
// it (so 4294967304 is 8); false for a line the decoder refuses.
bool radiance_resolution(const std::string& line, int& width, int& height) {
  if (line.compare(0, 3, "-Y ") != 0) return false;
  char* rest = nullptr;
  height = static_cast<int>(std::strtol(line.c_str() + 3, &rest, 10));
  while (*rest == ' ') ++rest;
  if (std::strncmp(rest, "+X ", 3) != 0) return false;
  width = static_cast<int>(std::strtol(rest + 3, nullptr, 10));
  return true;
}

// Whether stb_image's decode of a run-length Radiance file ends: a count read past the end reads as
// 0, a copy of no texels, and it would loop for ever. The header, the size and the scanlines are read
// exactly as the decoder reads them; a file that it refuses itself, or that it reads as flat texels
// from some scanline on, passes (flat texels past the end show as a read past it).
bool radiance_decode_ends(const std::uint8_t* data, std::size_t size) {
  stb_bytes in(data, size);
  radiance_line(in);  // "#?RADIANCE" or "#?RGBE", as stbi_is_hdr has seen
  bool run_length_rgbe = false;
  for (std::string line = radiance_line(in); !line.empty(); line = radiance_line(in)) {
    if (line == "FORMAT=32-bit_rle_rgbe") run_length_rgbe = true;
  }
  int width = 0;
  int height = 0;
  if (!run_length_rgbe || !radiance_resolution(radiance_line(in), width, height) || width < 8 || width >= 32768 ||
      height <= 0 || height > int{max_decoded_side}) {
    return true;
  }
  for (int row = 0; row < height; ++row) {
    const unsigned c1 = in.next();
    const unsigned c2 = in.next();
    unsigned length = in.next();
    if (c1 != 2 || c2 != 2 || (length & 0x80)) return true;  // flat texels from here on
    length = length << 8 | in.next();
    if (length != unsigned(width)) return true;  // refused by the decoder
    for (int channel = 0; channel < 4; ++channel) {
      for (int texel = 0; texel < width;) {
        int count = in.next();
        if (in.overran()) return false;
        const bool run = count > 128;
        if (run) count -= 128;
        if (count > width - texel) return true;  // refused by the decoder
        if (run) {
          in.next();
        } else {
          in.skip(count);
        }
        texel += count;
      }
    }
  }
  return true;
}

// stb_image's LZW decode of a GIF frame, counting the texels it writes: it stops at an end code or at
// the end of the data blocks, with the frame's other texels left transparent. Whatever it refuses, or
// reads past the end of the file for, passes here.
bool gif_lzw_fills(stb_bytes& in, std::uint64_t texels) {
  const unsigned minimum_size = in.next();
  if (minimum_size > 12) return true;
  const int clear = 1 << minimum_size;
  std::vector<std::uint32_t> length(8193, 1);  // of each code's string; a new one extends an old one
  int code_size = int(minimum_size) + 1;
  int avail = clear + 2;
  int old_code = -1;
  bool cleared = false;
  std::uint64_t written = 0;
  std::uint32_t bits = 0;
  int bit_count = 0;
  for (unsigned left = 0;;) {
    if (bit_count < code_size) {
      if (left == 0 && (left = in.next()) == 0) return in.overran() || written >= texels;
      --left;
      bits |= std::uint32_t{in.next()} << bit_count;
      bit_count += 8;
      if (in.overran()) return true;
      continue;
    }
    const int code = int(bits & ((1u << code_size) - 1));
    bits >>= code_size;
    bit_count -= code_size;
    if (code == clear) {
      code_size = int(minimum_size) + 1;
      avail = clear + 2;
      old_code = -1;
      cleared = true;
    } else if (code == clear + 1) {
      return written >= texels;
    } else {
      if (code > avail || !cleared || (old_code < 0 && code == avail)) return true;  // refused
      if (old_code >= 0) {
        length[std::size_t(avail)] = length[std::size_t(old_code)] + 1;
        if (++avail > 8192) return true;  // refused
      }
      written += length[std::size_t(code)];
      if (written >= texels) return true;
      if ((avail & ((1 << code_size) - 1)) == 0 && avail <= 0x0FFF) ++code_size;
      old_code = code;
    }
  }
}

// A GIF's first frame, found as stb_image finds it past the extensions, whose data end before every
// texel is written: no byte past the end of the file is read, and the rest would load transparent.
bool gif_frame_filled(const std::uint8_t* data, std::size_t size) {
  if (size < 6 || std::memcmp(data, "GIF8", 4) != 0 || (data[4] != '7' && data[4] != '9') || data[5] != 'a') {
    return true;
  }
  stb_bytes in(data, size);
  in.skip(10);  // the signature and the screen's size
  const unsigned flags = in.next();
  in.skip(2);
  if (flags & 0x80) in.skip(3 * (std::size_t{2} << (flags & 7)));
  for (;;) {
    const unsigned tag = in.next();
    if (tag == 0x21) {
      if (in.next() == 0xF9) {
        const unsigned length = in.next();
        in.skip(length);
        if (length != 4) continue;  // the decoder reads no data blocks after it
      }
      for (unsigned length = in.next(); length != 0; length = in.next()) in.skip(length);
      continue;
    }
    if (tag != 0x2C || in.overran()) return true;  // no frame, refused or cut short
    in.skip(4);  // the frame's place
    const unsigned width = in.next() | in.next() << 8;
    const unsigned height = in.next() | in.next() << 8;
    const unsigned frame_flags = in.next();
    if (frame_flags & 0x80) in.skip(3 * (std::size_t{2} << (frame_flags & 7)));
    return gif_lzw_fills(in, std::uint64_t{width} * height);
  }
}

// stb_image skips a negative length by going to the end of what it holds: from memory the end of
// the file, whose texels then read as zeros, but through its reading callbacks only the end of its
// buffer, from where it would read on. A PSD section of 2 GiB or more makes it skip so; no BMP that it
// decodes does. Past the end of the file the header reads as zeros.
bool stb_skips_only_forward(const std::uint8_t* data, std::size_t size) {
  if (size < 4 || std::memcmp(data, "8BPS", 4) != 0) return true;
  const auto at = bytes_at(data, size);
  std::uint64_t section = 26;  // past the header: the colour mode data, the image resources, the layers
  for (int i = 0; i < 3; ++i) {
    const std::uint32_t length = at(section) << 24 | at(section + 1) << 16 | at(section + 2) << 8 | at(section + 3);
    if (length >= 0x80000000u) return false;
    section += 4 + std::uint64_t{length};
  }
  return true;
}

// A BMP file of 1, 4 or 8 bits a texel, whose palette stb_image reads into a table on its stack
// without clearing it: a texel whose index lies past the palette, or every texel when the header
// puts the palette before its own end (its size then counts as negative), would be made from the
// stack's leftovers. The header, the palette's size and the rows are read as stb_image reads them,
// past the end as zeros; padding and the unused bits that end a row are passed over.
bool bmp_palette_covers_texels(const std::uint8_t* data, std::size_t size) {
  const auto at = bytes_at(data, size);
  const auto u16 = [&](std::size_t i) { return at(i) | at(i + 1) << 8; };
  const auto u32 = [&](std::size_t i) { return u16(i) | u16(i + 2) << 16; };
  if (at(0) != 'B' || at(1) != 'M') return true;
  const auto offset = static_cast<std::int32_t>(u32(10));
  const auto header_size = static_cast<std::int32_t>(u32(14));
  const bool core = header_size == 12;  // 16-bit sizes, 3-byte palette entries
  if (offset < 0 || (!core && header_size != 40 && header_size != 56 && header_size != 108 && header_size != 124)) {
    return true;  // refused by the decoder
  }
  const std::uint32_t width = core ? u16(18) : u32(18);
  const std::uint32_t stored_height = core ? u16(20) : u32(22);
  const std::uint32_t bits = core ? u16(24) : u16(28);
  const std::int64_t compression = static_cast<std::int32_t>(core ? 0 : u32(30));
  if ((core ? u16(22) : u16(26)) != 1 || compression == 1 || compression == 2 || compression >= 4) return true;
  if (bits != 1 && bits != 4 && bits != 8) return true;  // no palette, or refused by the decoder
  const std::uint64_t height = std::uint64_t(std::abs(std::int64_t{static_cast<std::int32_t>(stored_height)}));
  if (width == 0 || height == 0 || width > max_decoded_side || height > max_decoded_side) return true;
  // Counted as the decoder counts it: the core header's entries as if that header were 24 bytes
  // long, the others' rounded down, so that 3 bytes short of the header's end count as -1.
  const std::int64_t palette_size =
      core ? (std::int64_t{offset} - 14 - 24) / 3 : (std::int64_t{offset} - 14 - header_size) >> 2;
  if (palette_size == 0 || palette_size > 256) return true;  // refused by the decoder
  if (palette_size < 0) return false;
  if (palette_size >= std::int64_t{1} << bits) return true;  // every index has an entry

  // The rows start where the palette ends, or at the offset if that lies beyond; an offset before
  // the palette's end leaves nothing to read, and so every index reads as 0.
  const std::int64_t entry_bytes = core ? 3 : 4;
  const std::int64_t palette_end = 14 + header_size + palette_size * entry_bytes;
  std::uint64_t pos = offset < palette_end ? size : std::uint64_t(offset);
  const std::uint64_t row_bytes = (std::uint64_t{width} * bits + 7) / 8;
  const std::uint64_t stride = row_bytes + ((0 - row_bytes) & 3);
  for (std::uint64_t row = 0; row < height && pos < size; ++row, pos += stride) {
    for (std::uint64_t texel = 0; texel < width; ++texel) {
      const std::uint64_t bit = texel * bits;
      if (pos + bit / 8 >= size) break;  // the rest reads as index 0
      const std::uint32_t index = at(pos + bit / 8) >> (8 - bits - bit % 8) & ((1u << bits) - 1);
      if (index >= palette_size) return false;
    }
  }
  return true;
}

}  // namespace

// The header read exactly as stb_image reads it: blanks and comments, then the width, the
// height and the largest value, each number made an int as it makes it.
int stb_pnm_max_value(const std::uint8_t* data, std::size_t size) {
  stb_bytes in(data, size);
  const char p = static_cast<char>(in.next());
  const char t = static_cast<char>(in.next());
  if (p != 'P' || (t != '5' && t != '6')) return -1;
  const auto blank = [](char c) { return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r'; };
  char c = static_cast<char>(in.next());
  unsigned value = 0;  // wraps as the decoder's int does
  for (int number = 0; number < 3; ++number) {  // the width, the height, the largest value
    for (;;) {
      while (!in.at_end() && blank(c)) c = static_cast<char>(in.next());
      if (in.at_end() || c != '#') break;
      while (!in.at_end() && c != '\n' && c != '\r') c = static_cast<char>(in.next());
    }
    value = 0;
    while (!in.at_end() && c >= '0' && c <= '9') {
      value = value * 10 + unsigned(c - '0');
      c = static_cast<char>(in.next());
    }
  }
  return static_cast<int>(value);
}

bool stb_declared_size(const std::uint8_t* data, std::size_t size, std::uint32_t& width, std::uint32_t& height) {
  // libpng decodes PNG, with none of stb_image's limits on the picture's bytes: its header's size.
  if (is_png_file(data, size)) {
    const auto at = bytes_at(data, size);
    width = at(16) << 24 | at(17) << 16 | at(18) << 8 | at(19);
    height = at(20) << 24 | at(21) << 16 | at(22) << 8 | at(23);
    return true;
  }
  int declared_width = 0;
  int declared_height = 0;
  const int length = static_cast<int>(std::min<std::size_t>(size, INT_MAX));  // the header is at the start
  if (stbi_info_from_memory(data, length, &declared_width, &declared_height, nullptr) == 0) return false;
  // A top-down BMP reports its height as stored, negative; the decoder takes its magnitude. Other
  // negative sizes it refuses.
  const auto magnitude = [](int value) { return static_cast<std::uint32_t>(std::abs(std::int64_t{value})); };
  width = magnitude(declared_width);
  height = magnitude(declared_height);
  return true;
}

std::uint64_t stb_declared_texels(const std::uint8_t* data, std::size_t size) {
  std::uint32_t width = 0;
  std::uint32_t height = 0;
  return stb_declared_size(data, size, width, height) ? std::uint64_t{width} * height : 0;
}

bool is_stb_jpeg(const std::uint8_t* data, std::size_t size) {
  // stb_image takes any run of 0xFF fill bytes before a JPEG's start-of-image marker.
  std::size_t start = 0;
  while (start < size && data[start] == 0xFF) ++start;
  return start > 0 && start < size && data[start] == 0xD8;
}

bool stb_input_is_safe(const std::uint8_t* data, std::size_t size, bool hdr) {
  // Reading a binary PNM file of 16-bit samples, stb_image writes past its buffer.
  const int length = static_cast<int>(std::min<std::size_t>(size, INT_MAX));
  const bool pnm = size >= 2 && data[0] == 'P' && (data[1] == '5' || data[1] == '6');
  if (pnm && stbi_is_16_bit_from_memory(data, length) != 0) return false;
  if (!stb_skips_only_forward(data, size) || !bmp_palette_covers_texels(data, size)) return false;
  if (!gif_frame_filled(data, size)) return false;
  if (is_stb_jpeg(data, size) && !jpeg_tables_sound(data, size)) return false;
  if (hdr && !radiance_decode_ends(data, size)) return false;
  return !claims_more_than_it_holds(data, size, hdr);
}

}  // namespace texture_codec
