// Writers of the image formats that stb_image decodes, small and plain, for the loader's tests.
#include "stb_test_files.h"

#include <stb/stb_image_write.h>

#include <algorithm>
#include <array>
#include <string>

#include "codec_file_test_support.h"

namespace codec_test {
namespace {

using texel = std::array<std::uint8_t, 4>;  // R, G, B, A

// The test picture: every channel varies, alpha too, with runs of three equal texels for the
// run-length coders.
texel picture_texel(int x, int y) {
  // Each run of three columns shares a value, so x 0 to 2 give run 0. Sums wrap through the cast
  // to a byte; for x 4, y 1 (run 1) the texel is R 48, G 76, B 0, A 225.
  const int run = x / 3;
  return {static_cast<std::uint8_t>(run * 37 + y * 11), static_cast<std::uint8_t>(run * 5 + y * 71),
          static_cast<std::uint8_t>((run ^ y) * 13), static_cast<std::uint8_t>(255 - run * 29 - y)};
}

// Palette pictures: an index of `entries` for each texel, and the palette's colours.
int picture_index(int x, int y, int entries) {
  // Two neighbouring columns share an index and each row shifts it by 3. For x 5, y 2 and 7
  // entries this gives (2 + 6) % 7 = 1; the result always lies in 0 to entries - 1.
  return (x / 2 + 3 * y) % entries;
}

// Entry i is taken from the test picture at x 3i, y i, so its colours come from the same formula
// as the true-colour files.
texel palette_colour(int index) {
  return picture_texel(3 * index, index);
}

// Each value is cut to its low byte, which lets callers mix chars, flags and small sizes; width 13
// goes out as one byte.
void put_bytes(std::vector<std::uint8_t>& bytes, std::initializer_list<int> values) {
  for (const int value : values) bytes.push_back(static_cast<std::uint8_t>(value));
}

// ---- Targa

// One texel as a Targa stores it in `bits`: grey (8), grey and alpha (16 grey), 5-5-5 with an
// attribute bit (15, 16), BGR (24) or BGRA (32).
std::vector<std::uint8_t> targa_texel(const texel& t, int bits, bool grey) {
  // Grey Targas take the red channel as the grey level, and 16 bits add the alpha byte after it.
  if (grey) return bits == 8 ? std::vector<std::uint8_t>{t[0]} : std::vector<std::uint8_t>{t[0], t[3]};
  if (bits == 15 || bits == 16) {
    // Red goes in bits 10 to 14, green in 5 to 9 and blue in 0 to 4, each as the top five bits of
    // its channel, with alpha's top bit as bit 15; the word goes out low byte first.
    const int value = (t[0] >> 3) << 10 | (t[1] >> 3) << 5 | t[2] >> 3 | (t[3] & 0x80) << 8;
    return {static_cast<std::uint8_t>(value), static_cast<std::uint8_t>(value >> 8)};
  }
  // Channels are stored in blue, green, red order, and any other bits value (32) also gets alpha.
  if (bits == 24) return {t[2], t[1], t[0]};
  return {t[2], t[1], t[0], t[3]};
}

// Packets of equal texels (up to 128) and of texels as they come, across rows as the format allows.
std::vector<std::uint8_t> targa_run_length(const std::vector<std::vector<std::uint8_t>>& texels) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < texels.size();) {
    std::size_t run = 1;
    while (i + run < texels.size() && run < 128 && texels[i + run] == texels[i]) ++run;
    if (run >= 2) {
      // A run packet has the top bit set and count - 1 below it, followed by a single texel.
      out.push_back(static_cast<std::uint8_t>(0x80 | (run - 1)));
      out.insert(out.end(), texels[i].begin(), texels[i].end());
      i += run;
      continue;
    }
    std::size_t raw = 1;
    while (i + raw < texels.size() && raw < 128 && texels[i + raw] != texels[i + raw - 1]) ++raw;
    // Trace A B C C: the raw scan stops at the second C with raw 3. Dropping the C gives a raw
    // packet A B (header 1), then a run packet C C (header 0x81). The last texel is kept only at
    // the data's end or when raw is 1.
    if (i + raw < texels.size() && raw > 1) --raw;  // the last one starts a run
    out.push_back(static_cast<std::uint8_t>(raw - 1));
    for (std::size_t k = 0; k < raw; ++k) out.insert(out.end(), texels[i + k].begin(), texels[i + k].end());
    i += raw;
  }
  return out;
}

// Image type 1, 2 or 3, plus 8 when run-length encoded; `map_bits` gives a colour map's entries.
stb_test_file targa_file(int type, int bits, int map_bits, bool top_down) {
  const int width = 13;
  const int height = 5;
  // The low three bits give the basic type, so 9 and 1 are both colour-mapped and 11 and 3 are
  // both grey.
  const bool mapped = (type & 7) == 1;
  const bool grey = (type & 7) == 3;
  const int entries = 7;
  std::vector<std::uint8_t> file;
  // The 18-byte header holds id length 3, map type, image type, map start 0, map length, entry
  // bits, origins, width, height, texel bits and a descriptor. The descriptor has 0x20 for
  // top-down rows and 8 alpha bits when texels or map entries have 32 bits.
  put_bytes(file, {3, mapped ? 1 : 0, type, 0, 0, mapped ? entries : 0, 0, mapped ? map_bits : 0, 0, 0, 0, 0,
                   width, 0, height, 0, bits, (top_down ? 0x20 : 0) | (bits == 32 || map_bits == 32 ? 8 : 0)});
  // These are the three id bytes that the id length announces, for the reader to skip.
  put_bytes(file, {'i', 'd', '!'});
  for (int i = 0; mapped && i < entries; ++i) {
    const std::vector<std::uint8_t> entry = targa_texel(palette_colour(i), map_bits, false);
    file.insert(file.end(), entry.begin(), entry.end());
  }
  std::vector<std::vector<std::uint8_t>> texels;
  for (int row = 0; row < height; ++row) {
    // Bottom-up files store the picture's last row first.
    const int y = top_down ? row : height - 1 - row;
    for (int x = 0; x < width; ++x) {
      // A mapped texel is a single index byte, and callers give bits 8 for these files.
      texels.push_back(mapped ? std::vector<std::uint8_t>{static_cast<std::uint8_t>(picture_index(x, y, entries))}
                              : targa_texel(picture_texel(x, y), bits, grey));
    }
  }
  // Types 9 to 11 are the run-length forms; packets may cross row ends because the texels form a
  // single list.
  if (type >= 9) {
    const std::vector<std::uint8_t> packets = targa_run_length(texels);
    file.insert(file.end(), packets.begin(), packets.end());
  } else {
    for (const auto& t : texels) file.insert(file.end(), t.begin(), t.end());
  }
  const std::string name = "Targa type " + std::to_string(type) + ", " + std::to_string(bits) + " bits" +
                           (mapped ? ", map of " + std::to_string(map_bits) : "") + (top_down ? ", top down" : "");
  return {name, file, file.size()};
}

// ---- BMP

// `header_size` 12 (core), 40 or 124 (with bit fields and alpha); palettes for up to 8 bits.
stb_test_file bmp_file(int bits, int header_size, bool top_down) {
  const int width = 11;
  const int height = 6;
  // Only depths up to 8 have a palette, of 2^bits entries: 2 at 1 bit, 256 at 8 bits.
  const int entries = bits <= 8 ? 1 << bits : 0;
  const int entry_bytes = header_size == 12 ? 3 : 4;
  // Rows are padded to a multiple of 4 bytes. At 11 texels, 4 bits give 6 bytes and padding 2, and
  // 24 bits give 33 bytes and padding 3.
  const int row_bytes = (width * bits + 7) / 8;
  const int padding = (4 - row_bytes % 4) % 4;
  const std::uint32_t offset = 14 + header_size + entries * entry_bytes;
  std::vector<std::uint8_t> file;
  put_bytes(file, {'B', 'M'});
  put_u32(file, offset + std::uint32_t(height * (row_bytes + padding)));
  put_u32(file, 0);
  put_u32(file, offset);
  put_u32(file, std::uint32_t(header_size));
  // The core header has 16-bit width and height and no compression field, so no negative height
  // marks it top-down.
  if (header_size == 12) {
    put_u16(file, width);
    put_u16(file, height);
    put_u16(file, 1);
    put_u16(file, std::uint16_t(bits));
  } else {
    put_u32(file, width);
    // A negative height marks top-down rows and goes out as its 32-bit two's complement.
    put_u32(file, std::uint32_t(top_down ? -height : height));
    put_u16(file, 1);
    put_u16(file, std::uint16_t(bits));
    put_u32(file, header_size == 124 ? 3 : 0);  // bit fields, or none
    // Image size, both resolutions, colours used and important colours are all zero.
    for (int i = 0; i < 5; ++i) put_u32(file, 0);
  }
  if (header_size == 124) {
    for (const std::uint32_t mask : {0x00FF0000u, 0x0000FF00u, 0x000000FFu, 0xFF000000u}) put_u32(file, mask);
    put_bytes(file, {'B', 'G', 'R', 's'});
    // This zero-fills the rest of the 124-byte header after the masks and the colour space type.
    file.resize(14 + 124, 0);  // end points, gamma, intent and profile fields
  }
  for (int i = 0; i < entries; ++i) {
    const texel c = palette_colour(i);
    put_bytes(file, {c[2], c[1], c[0]});
    if (entry_bytes == 4) file.push_back(0);
  }
  for (int row = 0; row < height; ++row) {
    const int y = top_down ? row : height - 1 - row;
    // Each row starts zeroed, so indices can be ORed in and the padding stays zero.
    std::vector<std::uint8_t> bytes(std::size_t(row_bytes + padding), 0);
    for (int x = 0; x < width; ++x) {
      const texel t = picture_texel(x, y);
      if (bits <= 8) {
        const int index = picture_index(x, y, entries);
        // Indices fill each byte from its high bits. At 4 bits, x 2 goes to the high nibble of
        // byte 1 (shift 4) and x 3 to its low nibble (shift 0).
        bytes[std::size_t(x * bits / 8)] |= static_cast<std::uint8_t>(index << (8 - bits - x * bits % 8));
      } else if (bits == 16) {
        // This is 5-5-5 with the top bit clear, stored low byte first.
        const int value = (t[0] >> 3) << 10 | (t[1] >> 3) << 5 | t[2] >> 3;
        bytes[std::size_t(2 * x)] = static_cast<std::uint8_t>(value);
        bytes[std::size_t(2 * x + 1)] = static_cast<std::uint8_t>(value >> 8);
      } else {
        const std::size_t at = std::size_t(x * bits / 8);
        bytes[at] = t[2];
        bytes[at + 1] = t[1];
        bytes[at + 2] = t[0];
        if (bits == 32) bytes[at + 3] = t[3];
      }
    }
    file.insert(file.end(), bytes.begin(), bytes.end());
  }
  const std::string name = "BMP " + std::to_string(bits) + " bits, header of " + std::to_string(header_size) +
                           (top_down ? ", top down" : "");
  // needed stops at the last row's final texel, so that row's padding is not counted.
  return {name, file, file.size() - std::size_t(padding)};
}

// ---- GIF

// LZW codes packed from the low bit up into sub-blocks of up to 255 bytes. Every index goes out as
// its own code, and a clear code comes before the table would grow past the first code size, so
// that the size stays fixed.
std::vector<std::uint8_t> gif_lzw(const std::vector<std::uint8_t>& indices, int minimum_size) {
  // The end code is clear + 1, and every code is minimum_size + 1 bits wide.
  const int clear = 1 << minimum_size;
  const int code_size = minimum_size + 1;
  std::vector<std::uint8_t> packed;
  std::uint32_t bits = 0;
  int bit_count = 0;
  // Each code is added above the pending bits and every whole byte is flushed, low byte first.
  // bit_count stays under 8 between calls, so at most 16 bits are held.
  const auto put_code = [&](int code) {
    bits |= std::uint32_t(code) << bit_count;
    for (bit_count += code_size; bit_count >= 8; bit_count -= 8, bits >>= 8) packed.push_back(std::uint8_t(bits));
  };
  for (std::size_t i = 0; i < indices.size(); ++i) {
    // A clear comes before index 0 and then every clear - 2 indices: with minimum size 4, codes
    // are 5 bits and clears precede indices 0, 14 and 28. Between clears the decoder adds one
    // entry per code after the first, which keeps the table within the 2 x clear codes that the
    // code width can name.
    if (i % std::size_t(clear - 2) == 0) put_code(clear);
    put_code(indices[i]);
  }
  put_code(clear + 1);
  if (bit_count > 0) packed.push_back(std::uint8_t(bits));
  // The data is a code-size byte, then sub-blocks each led by its length, then a zero-length
  // block.
  std::vector<std::uint8_t> blocks = {static_cast<std::uint8_t>(minimum_size)};
  for (std::size_t i = 0; i < packed.size(); i += 255) {
    const std::size_t count = std::min<std::size_t>(255, packed.size() - i);
    blocks.push_back(static_cast<std::uint8_t>(count));
    blocks.insert(blocks.end(), packed.begin() + std::ptrdiff_t(i), packed.begin() + std::ptrdiff_t(i + count));
  }
  blocks.push_back(0);
  return blocks;
}

// A picture of `bits` bits a texel with a global or a local colour table, interlaced or not, with
// a transparent index or not.
stb_test_file gif_file(int bits, bool local_table, bool interlaced, bool transparent,
                       std::size_t texels = std::size_t(-1)) {
  const int width = 14;
  const int height = 9;
  const int entries = 1 << bits;
  std::vector<std::uint8_t> file;
  put_bytes(file, {'G', 'I', 'F', '8', '9', 'a'});
  put_u16(file, width);
  put_u16(file, height);
  // Global table flag, colour resolution and table size are given as bits - 1; the background
  // index and aspect ratio are 0.
  put_bytes(file, {local_table ? 0 : 0x80 | (bits - 1) << 4 | (bits - 1), 0, 0});
  std::vector<std::uint8_t> table;
  for (int i = 0; i < entries; ++i) {
    const texel c = palette_colour(i);
    put_bytes(table, {c[0], c[1], c[2]});
  }
  if (!local_table) file.insert(file.end(), table.begin(), table.end());
  if (transparent) put_bytes(file, {0x21, 0xF9, 4, 1, 0, 0, 1, 0});  // index 1 is transparent
  put_bytes(file, {0x21, 0xFE, 5, 'h', 'e', 'l', 'l', 'o', 0});      // a comment to skip
  file.push_back(0x2C);
  for (const int value : {0, 0, width, height}) put_u16(file, std::uint16_t(value));
  file.push_back(static_cast<std::uint8_t>((local_table ? 0x80 | (bits - 1) : 0) | (interlaced ? 0x40 : 0)));
  if (local_table) file.insert(file.end(), table.begin(), table.end());
  std::vector<int> rows;  // in the order stored: interlaced rows in four passes
  // Interlacing writes every 8th row from 0, every 8th from 4, every 4th from 2, then every 2nd
  // from 1; for 9 rows that is 0, 8, 4, 2, 6, 1, 3, 5, 7.
  for (const auto& [first, step] : interlaced ? std::vector<std::pair<int, int>>{{0, 8}, {4, 8}, {2, 4}, {1, 2}}
                                              : std::vector<std::pair<int, int>>{{0, 1}}) {
    for (int y = first; y < height; y += step) rows.push_back(y);
  }
  std::vector<std::uint8_t> indices;
  for (const int y : rows) {
    for (int x = 0; x < width; ++x) indices.push_back(static_cast<std::uint8_t>(picture_index(x, y, entries)));
  }
  // gif_ending_early cuts the indices short; the default, the largest size_t, keeps all 126.
  indices.resize(std::min(indices.size(), texels));
  // The minimum code size is at least 2, so 1-bit pictures still use 3-bit codes.
  const std::vector<std::uint8_t> data = gif_lzw(indices, std::max(bits, 2));
  file.insert(file.end(), data.begin(), data.end());
  file.push_back(0x3B);
  const std::string name = "GIF " + std::to_string(bits) + " bits" + (local_table ? ", local table" : "") +
                           (interlaced ? ", interlaced" : "") + (transparent ? ", transparent" : "");
  return {name, file, file.size() - 1};
}

// ---- PSD

// PackBits: runs of 2 to 128 equal bytes and copies of up to 128.
std::vector<std::uint8_t> packbits(const std::vector<std::uint8_t>& bytes) {
  std::vector<std::uint8_t> out;
  for (std::size_t i = 0; i < bytes.size();) {
    std::size_t run = 1;
    while (i + run < bytes.size() && run < 128 && bytes[i + run] == bytes[i]) ++run;
    if (run >= 2) {
      // As a signed byte, 257 - run is 1 - run: a pair gives 255 (-1) and 128 gives 129 (-127).
      put_bytes(out, {int(257 - run), bytes[i]});
      i += run;
      continue;
    }
    std::size_t copy = 1;
    while (i + copy < bytes.size() && copy < 128 && bytes[i + copy] != bytes[i + copy - 1]) ++copy;
    // As in targa_run_length, a copy gives its last byte to the run starting there.
    if (i + copy < bytes.size() && copy > 1) --copy;
    out.push_back(static_cast<std::uint8_t>(copy - 1));
    out.insert(out.end(), bytes.begin() + std::ptrdiff_t(i), bytes.begin() + std::ptrdiff_t(i + copy));
    i += copy;
  }
  return out;
}

// RGB or RGBA, 8 or 16 bits a sample, raw or PackBits (8 bits only), with image resources to skip.
stb_test_file psd_file(int channels, int depth, bool packed) {
  const int width = 10;
  const int height = 7;
  std::vector<std::uint8_t> file;
  put_bytes(file, {'8', 'B', 'P', 'S', 0, 1, 0, 0, 0, 0, 0, 0, 0, channels});
  put_u32(file, height, true);
  put_u32(file, width, true);
  put_u16(file, std::uint16_t(depth), true);
  put_u16(file, 3, true);  // RGB
  put_u32(file, 0, true);  // no colour mode data
  // The 12 image resource bytes hold a single '8BIM' block with id 0x03ED, an empty name padded to
  // two bytes, and data size 0.
  put_u32(file, 12, true);
  put_bytes(file, {'8', 'B', 'I', 'M', 0x03, 0xED, 0, 0, 0, 0, 0, 0});
  put_u32(file, 0, true);  // no layers
  put_u16(file, packed ? 1 : 0, true);
  // Channel data is planar: each channel's rows come top first, one channel after another.
  std::vector<std::vector<std::uint8_t>> planes(static_cast<std::size_t>(channels));
  for (int c = 0; c < channels; ++c) {
    for (int y = 0; y < height; ++y) {
      for (int x = 0; x < width; ++x) {
        const std::uint8_t value = picture_texel(x, y)[std::size_t(c)];
        planes[std::size_t(c)].push_back(value);
        // 16-bit samples keep the picture value as the first, high byte and value XOR 0x5A as the
        // low byte.
        if (depth == 16) planes[std::size_t(c)].push_back(static_cast<std::uint8_t>(value ^ 0x5A));
      }
    }
  }
  if (!packed) {
    for (const auto& plane : planes) file.insert(file.end(), plane.begin(), plane.end());
  } else {
    // All rows' packed byte counts, channel by channel, come before all the packed rows.
    std::vector<std::uint8_t> counts;
    std::vector<std::uint8_t> rows;
    for (const auto& plane : planes) {
      for (int y = 0; y < height; ++y) {
        const std::vector<std::uint8_t> row(plane.begin() + y * width, plane.begin() + (y + 1) * width);
        const std::vector<std::uint8_t> packed_row = packbits(row);
        put_u16(counts, std::uint16_t(packed_row.size()), true);
        rows.insert(rows.end(), packed_row.begin(), packed_row.end());
      }
    }
    file.insert(file.end(), counts.begin(), counts.end());
    file.insert(file.end(), rows.begin(), rows.end());
  }
  const std::string name = "PSD " + std::to_string(channels) + " channels of " + std::to_string(depth) + " bits" +
                           (packed ? ", PackBits" : "");
  return {name, file, file.size()};
}

// ---- Softimage PIC

// One packet of `type` (0 uncompressed, 1 pure runs, 2 mixed) for RGB, chained to one for alpha.
stb_test_file pic_file(int type) {
  const int width = 12;
  const int height = 4;
  std::vector<std::uint8_t> file = {0x53, 0x80, 0xF6, 0x34};
  file.resize(88, ' ');
  put_bytes(file, {'P', 'I', 'C', 'T'});
  put_u16(file, width, true);
  put_u16(file, height, true);
  put_u32(file, 0x3F800000, true);  // aspect ratio 1.0
  put_u16(file, 3, true);           // both fields
  put_u16(file, 0, true);
  // There are two 4-byte channel packets: chained flag, 8 bits a sample, type, and a channel mask,
  // colour first and then alpha.
  put_bytes(file, {1, 8, type, 0xE0, 0, 8, type, 0x10});
  for (int y = 0; y < height; ++y) {
    for (const int channels : {3, 1}) {
      const auto values = [&](int x) {
        const texel t = picture_texel(x, y);
        return channels == 3 ? std::vector<std::uint8_t>{t[0], t[1], t[2]} : std::vector<std::uint8_t>{t[3]};
      };
      for (int x = 0; x < width;) {
        // A run never passes the row's end, so it holds at most 12 values.
        int run = 1;
        while (x + run < width && values(x + run) == values(x)) ++run;
        if (type == 0) {
          // Type 0 writes each value alone, with no count byte.
          run = 1;
        } else if (type == 1) {
          // Type 1 writes a count and a single value for every run, including a single texel.
          file.push_back(static_cast<std::uint8_t>(run));
        } else if (run >= 2) {
          // Type 2 marks runs of 2 or more with run + 127 (129 for a pair), and a lone value goes
          // out as a copy with count byte 0.
          file.push_back(static_cast<std::uint8_t>(run + 127));
        } else {
          file.push_back(0);  // a copy of one
        }
        const std::vector<std::uint8_t> v = values(x);
        file.insert(file.end(), v.begin(), v.end());
        x += run;
      }
    }
  }
  return {"PIC packets of type " + std::to_string(type), file, file.size()};
}

// ---- PNM and Radiance

stb_test_file pnm_file(const std::string& name, const std::string& header, int channels, int max_value) {
  const int width = 9;
  const int height = 5;
  std::vector<std::uint8_t> file(header.begin(), header.end());
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const texel t = picture_texel(x, y);
      // Samples are taken modulo max_value + 1 to stay in range, so with 100 levels 150 becomes
      // 49. Grey uses the red value.
      for (int c = 0; c < channels; ++c) file.push_back(static_cast<std::uint8_t>(t[std::size_t(c)] % (max_value + 1)));
    }
  }
  return {name, file, file.size()};
}

stb_test_file radiance_file(int width, int height) {
  std::vector<float> rgb;
  for (int y = 0; y < height; ++y) {
    for (int x = 0; x < width; ++x) {
      const texel t = picture_texel(x, y);
      // Dividing by 64 gives values up to about 4, above 1.0.
      for (int c = 0; c < 3; ++c) rgb.push_back(float(t[std::size_t(c)]) / 64.0f);
    }
  }
  std::vector<std::uint8_t> file;
  // The lambda has no captures, so it converts to the function pointer that stbi_write_hdr_to_func
  // takes. The out argument is the file vector passed as context.
  const auto append = [](void* out, void* data, int size) {
    auto* bytes = static_cast<std::vector<std::uint8_t>*>(out);
    bytes->insert(bytes->end(), static_cast<std::uint8_t*>(data), static_cast<std::uint8_t*>(data) + size);
  };
  stbi_write_hdr_to_func(append, &file, width, height, 3, rgb.data());
  return {"Radiance " + std::to_string(width) + " x " + std::to_string(height), file, file.size()};
}

}  // namespace

// This is 4 bits, a global table, no interlacing and no transparency: 14 x 9 = 126 indices, of
// which only `texels` are coded.
stb_test_file gif_ending_early(std::size_t texels) {
  return gif_file(4, false, false, false, texels);
}

std::vector<stb_test_file> stb_whole_files() {
  std::vector<stb_test_file> files;
  // Each Targa kind is made once uncompressed and once run-length encoded, with 8 added to the
  // type.
  for (const int run_length : {0, 8}) {
    for (const int map_bits : {15, 16, 24, 32}) files.push_back(targa_file(1 + run_length, 8, map_bits, false));
    // Only the uncompressed true-colour files are top-down.
    for (const int bits : {15, 16, 24, 32}) files.push_back(targa_file(2 + run_length, bits, 0, run_length == 0));
    for (const int bits : {8, 16}) files.push_back(targa_file(3 + run_length, bits, 0, false));
  }
  for (const int bits : {1, 4, 8, 16, 24, 32}) files.push_back(bmp_file(bits, 40, false));
  files.push_back(bmp_file(24, 12, false));
  files.push_back(bmp_file(32, 124, false));
  files.push_back(bmp_file(24, 40, true));
  files.push_back(bmp_file(8, 40, true));
  // GIF covers each depth with a global table, then a local table, interlacing, and all three
  // options at 8 bits.
  for (const int bits : {1, 2, 4, 8}) files.push_back(gif_file(bits, false, false, false));
  files.push_back(gif_file(4, true, false, false));
  files.push_back(gif_file(3, false, true, false));
  files.push_back(gif_file(8, true, true, true));
  for (const int channels : {3, 4}) {
    files.push_back(psd_file(channels, 8, false));
    files.push_back(psd_file(channels, 8, true));
    files.push_back(psd_file(channels, 16, false));
  }
  for (const int type : {0, 1, 2}) files.push_back(pic_file(type));
  files.push_back(pnm_file("PNM grey", "P5\n9 5\n255\n", 1, 255));
  // The header tests comments after the magic and after a number, a tab, a comment-only line, and
  // a single space before the data.
  files.push_back(pnm_file("PNM colour, comments", "P6 # a comment\n9\t5 #\n#another\n255 ", 3, 255));
  files.push_back(pnm_file("PNM colour of 100 levels", "P6\n9 5\n100\n", 3, 100));
  // Widths below 8 and of 32768, which stb_image_write stores unencoded, plus 8, 9 and 300, which
  // it run-length encodes.
  for (const auto& [width, height] : {std::pair{3, 2}, {8, 1}, {9, 2}, {300, 2}, {32768, 1}}) {
    files.push_back(radiance_file(width, height));
  }
  return files;
}

}  // namespace codec_test
