// KTX 1.1 reading and writing: a 64-byte header, skipped key/value data, then the first mip level.
#include "codec_ktx_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>
#include <optional>
#include <utility>

#include "codec_file_bytes.h"
#include "codec_memory_budget.h"
#include "codec_texel_packing.h"
#include "portability_file.h"
#include "portability_print.h"

namespace texture_codec {

// Searched by gl_internal_format when ASTC data is loaded, and by footprint plus sRGB flag when it
// is written. Each internal format appears once, and so does each footprint with a given sRGB
// flag, so either search finds at most one row.
const std::array<astc_ktx_format, 48> astc_ktx_format_table = {{
    {4, 4, 1, false, 0x93B0},
    {5, 4, 1, false, 0x93B1},
    {5, 5, 1, false, 0x93B2},
    {6, 5, 1, false, 0x93B3},
    {6, 6, 1, false, 0x93B4},
    {8, 5, 1, false, 0x93B5},
    {8, 6, 1, false, 0x93B6},
    {8, 8, 1, false, 0x93B7},
    {10, 5, 1, false, 0x93B8},
    {10, 6, 1, false, 0x93B9},
    {10, 8, 1, false, 0x93BA},
    {10, 10, 1, false, 0x93BB},
    {12, 10, 1, false, 0x93BC},
    {12, 12, 1, false, 0x93BD},
    {4, 4, 1, true, 0x93D0},
    {5, 4, 1, true, 0x93D1},
    {5, 5, 1, true, 0x93D2},
    {6, 5, 1, true, 0x93D3},
    {6, 6, 1, true, 0x93D4},
    {8, 5, 1, true, 0x93D5},
    {8, 6, 1, true, 0x93D6},
    {8, 8, 1, true, 0x93D7},
    {10, 5, 1, true, 0x93D8},
    {10, 6, 1, true, 0x93D9},
    {10, 8, 1, true, 0x93DA},
    {10, 10, 1, true, 0x93DB},
    {12, 10, 1, true, 0x93DC},
    {12, 12, 1, true, 0x93DD},
    {3, 3, 3, false, 0x93C0},
    {4, 3, 3, false, 0x93C1},
    {4, 4, 3, false, 0x93C2},
    {4, 4, 4, false, 0x93C3},
    {5, 4, 4, false, 0x93C4},
    {5, 5, 4, false, 0x93C5},
    {5, 5, 5, false, 0x93C6},
    {6, 5, 5, false, 0x93C7},
    {6, 6, 5, false, 0x93C8},
    {6, 6, 6, false, 0x93C9},
    {3, 3, 3, true, 0x93E0},
    {4, 3, 3, true, 0x93E1},
    {4, 4, 3, true, 0x93E2},
    {4, 4, 4, true, 0x93E3},
    {5, 4, 4, true, 0x93E4},
    {5, 5, 4, true, 0x93E5},
    {5, 5, 5, true, 0x93E6},
    {6, 5, 5, true, 0x93E7},
    {6, 6, 5, true, 0x93E8},
    {6, 6, 6, true, 0x93E9},
}};

namespace {

// Compared byte for byte with the first 12 header bytes by open_ktx_file; make_header copies it
// into every file written here.
constexpr std::uint8_t ktx_identifier[12] = {0xAB, 0x4B, 0x54, 0x58, 0x20, 0x31, 0x31, 0xBB, 0x0D, 0x0A, 0x1A, 0x0A};
// A file written in the other byte order reads this field back as ktx_swapped_endianness, which is
// how open_ktx_file knows to swap every other header field.
constexpr std::uint32_t ktx_endianness = 0x04030201;
constexpr std::uint32_t ktx_swapped_endianness = 0x01020304;

// save_ktx_file takes the type from whether the texels are half floats and the format from the
// channel count; gl_rgba is also the base format that ASTC files must carry.
constexpr std::uint32_t gl_unsigned_byte = 0x1401;
constexpr std::uint32_t gl_half_float = 0x140B;
constexpr std::uint32_t gl_rgba = 0x1908;
constexpr std::uint32_t gl_luminance = 0x1909;
constexpr std::uint32_t gl_luminance_alpha = 0x190A;
constexpr std::uint32_t gl_rgb = 0x1907;

// Matches the file's header field for field, so one fread or fwrite moves it whole; the
// static_assert below fails the build if padding ever changes its size.
struct ktx_header {
  std::uint8_t identifier[12];
  std::uint32_t endianness;
  std::uint32_t gl_type;
  std::uint32_t gl_type_size;
  std::uint32_t gl_format;
  std::uint32_t gl_internal_format;
  std::uint32_t gl_base_internal_format;
  std::uint32_t pixel_width;
  std::uint32_t pixel_height;
  std::uint32_t pixel_depth;
  std::uint32_t number_of_array_elements;
  std::uint32_t number_of_faces;
  std::uint32_t number_of_mipmap_levels;
  std::uint32_t bytes_of_key_value_data;
};
static_assert(sizeof(ktx_header) == 64, "the KTX header is 64 bytes");

// glFormat: component count and the order's position within a layout group (r, rg, rgb, rgba, bgr,
// bgra, l, la).
struct gl_component_order {
  std::uint32_t gl_format;
  std::uint32_t components;
  // Added to a type's first_layout to pick the scanline_layout, so for each component type the
  // scanline_layout enumerators must list these eight orders consecutively in this numbering.
  int order;
};

// Matched on gl_format alone. The components count times the matched type's bytes gives the texel
// size: GL_RGB with GL_HALF_FLOAT is 3 × 2 = 6 bytes.
constexpr gl_component_order gl_orders[] = {
    {0x1903, 1, 0},  // GL_RED
    {0x1909, 1, 6},  // GL_LUMINANCE
    {0x8227, 2, 1},  // GL_RG
    {0x190A, 2, 7},  // GL_LUMINANCE_ALPHA
    {0x1907, 3, 2},  // GL_RGB
    {0x80E0, 3, 4},  // GL_BGR
    {0x1908, 4, 3},  // GL_RGBA
    {0x80E1, 4, 5},  // GL_BGRA
};

struct gl_component_type {
  std::uint32_t gl_type;
  std::uint32_t bytes;
  // Only GL_UNSIGNED_BYTE has 8 here; the 16 given to the other three types becomes the created
  // image's bit depth and makes load_ktx_file report is_hdr.
  int bit_depth;
  // The layout for a lone red component of this type; load_ktx_file adds the format's order to
  // reach the file's real component order.
  scanline_layout first_layout;
};

constexpr gl_component_type gl_types[] = {
    {0x1401, 1, 8, scanline_layout::u8_r},    // GL_UNSIGNED_BYTE
    {0x1403, 2, 16, scanline_layout::u16_r},  // GL_UNSIGNED_SHORT
    {0x140B, 2, 16, scanline_layout::f16_r},  // GL_HALF_FLOAT
    {0x1406, 4, 16, scanline_layout::f32_r},  // GL_FLOAT
};

// The first row that satisfies `matches`, or null.
template <typename Rows, typename Predicate>
auto find_row(const Rows& rows, Predicate matches) -> decltype(&*std::begin(rows)) {
  const auto row = std::find_if(std::begin(rows), std::end(rows), matches);
  return row == std::end(rows) ? nullptr : &*row;
}

void swap_header_fields(ktx_header& header) {
  // The identifier and endianness fields are left as read: the identifier is plain bytes, and
  // endianness has already been compared before this runs.
  for (std::uint32_t ktx_header::*field :
       {&ktx_header::gl_type, &ktx_header::gl_type_size, &ktx_header::gl_format, &ktx_header::gl_internal_format,
        &ktx_header::gl_base_internal_format, &ktx_header::pixel_width, &ktx_header::pixel_height,
        &ktx_header::pixel_depth, &ktx_header::number_of_array_elements, &ktx_header::number_of_faces,
        &ktx_header::number_of_mipmap_levels, &ktx_header::bytes_of_key_value_data}) {
    header.*field = __builtin_bswap32(header.*field);
  }
}

// A big-endian writer's texel data is swapped unit by unit, the unit being glTypeSize.
void swap_texel_data(std::uint8_t* data, std::uint32_t length, std::uint32_t type_size) {
  // Other unit sizes, such as 1 for GL_UNSIGNED_BYTE, need no swap; a partial unit at the end, if
  // length is not a multiple of the unit, is left as it is.
  if (type_size == 2) {
    for (std::uint32_t at = 0; at + 2 <= length; at += 2) std::swap(data[at], data[at + 1]);
  } else if (type_size == 4) {
    for (std::uint32_t at = 0; at + 4 <= length; at += 4) {
      std::swap(data[at], data[at + 3]);
      std::swap(data[at + 1], data[at + 2]);
    }
  }
}

struct opened_ktx_file {
  portability::file_handle file;
  ktx_header header;
  bool swapped;
};

// The header intake of both readers: open, read, check identifier and endianness, unswap. Prints
// the reason and returns nothing on failure.
std::optional<opened_ktx_file> open_ktx_file(const std::u16string& file_name, const char16_t* short_header_message) {
  opened_ktx_file ktx{portability::open_file(file_name, "rb"), {}, false};
  if (!ktx.file) {
    portability::print_wide(u"Failed to open file %s\n", file_name.c_str());
    return std::nullopt;
  }
  // Fewer than 64 bytes in the file lands here; each reader passes its own message so the output
  // tells which one failed.
  if (std::fread(&ktx.header, 1, sizeof ktx.header, ktx.file.get()) != sizeof ktx.header) {
    portability::print_wide(short_header_message, file_name.c_str());
    return std::nullopt;
  }
  if (std::memcmp(ktx.header.identifier, ktx_identifier, sizeof ktx_identifier) != 0 ||
      (ktx.header.endianness != ktx_endianness && ktx.header.endianness != ktx_swapped_endianness)) {
    portability::print_wide(u"File %s does not have a valid KTX header\n", file_name.c_str());
    return std::nullopt;
  }
  // The check above lets only the two endianness values through, so a file reaching here is either
  // in native order or fully byte-reversed.
  ktx.swapped = ktx.header.endianness == ktx_swapped_endianness;
  if (ktx.swapped) swap_header_fields(ktx.header);
  return ktx;
}

// Skips the key/value data and reads the first level's imageSize.
bool read_image_size(const opened_ktx_file& ktx, std::uint32_t& image_size) {
  // The key/value block lies between the header and the first imageSize, so it has to be skipped
  // before the size can be read; its length was already unswapped by open_ktx_file.
  if (!skip_file_bytes(ktx.file.get(), ktx.header.bytes_of_key_value_data)) return false;
  if (std::fread(&image_size, 1, sizeof image_size, ktx.file.get()) != sizeof image_size) return false;
  if (ktx.swapped) image_size = __builtin_bswap32(image_size);
  return true;
}

std::uint32_t at_least_one(std::uint32_t size) {
  // A height or depth of 0 in the header, as make_header writes for a depth of 1, becomes 1 so the
  // size arithmetic can treat every image as a volume.
  return size == 0 ? 1 : size;
}

void print_level_warnings(const ktx_header& header, const std::u16string& file_name) {
  // These warnings come only from the header counts; the loader reads just the first layer's bytes
  // and never reaches later levels, layers or faces.
  if (header.number_of_mipmap_levels > 1) {
    portability::print_wide(u"WARNING: KTX file %s has %u mipmap levels; only the first one will be encoded.\n",
                            file_name.c_str(), header.number_of_mipmap_levels);
  }
  if (header.number_of_array_elements > 1) {
    portability::print_wide(
        u"WARNING: KTX file %s contains a texture array with %u layers; only the first one will be encoded.\n",
        file_name.c_str(), header.number_of_array_elements);
  }
  if (header.number_of_faces > 1) {
    portability::print_wide(
        u"WARNING: KTX file %s contains a cubemap with 6 faces; only the first one will be encoded.\n",
        file_name.c_str());
  }
}

// The layout of the first layer that imageSize describes: rows packed, as this loader has always
// read them, or else padded to 4 bytes, as KTX 1.1 lays them out; imageSize covering one layer, or
// every one of `layers`. On success `size` holds that layout.
bool find_stored_layout(std::uint32_t texel_bytes, std::uint32_t width, std::uint32_t height, std::uint32_t depth,
                        std::uint64_t layers, std::uint32_t image_size, packed_size& size) {
  // Packed rows are tried first, so if both alignments give the same total, the packed layout is
  // the one kept. Example: 3 texels of RGB bytes make 9-byte rows packed and 12-byte rows at
  // alignment 4.
  for (const std::uint32_t row_alignment : {1u, 4u}) {
    packed_size candidate{};
    if (packed_image_size(texel_bytes, width, height, depth, candidate, row_alignment) &&
        (candidate.total_bytes == image_size || candidate.total_bytes * layers == image_size)) {
      // size is written only on a match, so on failure it keeps the caller's earlier value, which
      // load_ktx_file then prints as the computed size.
      size = candidate;
      return true;
    }
  }
  return false;
}

ktx_header make_header(std::uint32_t gl_type, std::uint32_t type_size, std::uint32_t gl_format,
                       std::uint32_t internal_format, std::uint32_t base_internal_format, std::uint32_t dim_x,
                       std::uint32_t dim_y, std::uint32_t dim_z) {
  ktx_header header{};
  std::memcpy(header.identifier, ktx_identifier, sizeof ktx_identifier);
  header.endianness = ktx_endianness;
  header.gl_type = gl_type;
  header.gl_type_size = type_size;
  header.gl_format = gl_format;
  header.gl_internal_format = internal_format;
  header.gl_base_internal_format = base_internal_format;
  header.pixel_width = dim_x;
  header.pixel_height = dim_y;
  // A depth of 1 is written as 0, which readers turn back into 1 through at_least_one.
  header.pixel_depth = dim_z == 1 ? 0 : dim_z;
  header.number_of_faces = 1;
  // numberOfArrayElements and bytesOfKeyValueData stay 0 from the value-initialisation, so
  // imageSize follows the header directly.
  header.number_of_mipmap_levels = 1;
  return header;
}

// Writes header, imageSize, data and zero padding to the next multiple of 4; true when every byte
// reached the file.
bool write_ktx(const std::u16string& file_name, const ktx_header& header, const std::uint8_t* data,
               std::uint32_t data_len) {
  portability::file_handle file = portability::open_file(file_name, "wb");
  if (!file) return false;
  static constexpr std::uint8_t zeros[3] = {};
  // Example: 10 data bytes get 2 bytes of padding and 12 get none; the outer % 4 turns the 4 that
  // a multiple of 4 would give into 0.
  const std::size_t padding = (4 - data_len % 4) % 4;
  // The && chain stops at the first short write; the file is still closed below in every case.
  const bool written = std::fwrite(&header, 1, sizeof header, file.get()) == sizeof header &&
                       std::fwrite(&data_len, 1, sizeof data_len, file.get()) == sizeof data_len &&
                       std::fwrite(data, 1, data_len, file.get()) == data_len &&
                       std::fwrite(zeros, 1, padding, file.get()) == padding;
  // close_file is the left operand so it runs even after a failed write, and a failed close also
  // makes the store fail.
  return portability::close_file(std::move(file)) && written;
}

}  // namespace

image_ptr load_ktx_file(const std::u16string& file_name, std::uint32_t dim_pad, bool y_flip, bool& is_hdr,
                        std::uint32_t& component_count) {
  std::optional<opened_ktx_file> ktx = open_ktx_file(file_name, u"Failed to read header of KTX file %s\n");
  if (!ktx) return nullptr;
  const ktx_header& header = ktx->header;
  const char16_t* name = file_name.c_str();
  // A glType or glFormat of 0 marks compressed data, which load_ktx_astc_file reads instead.
  if (header.gl_type == 0 || header.gl_format == 0) {
    portability::print_wide(u"File %s appears to be compressed, not supported as input\n", name);
    return nullptr;
  }
  const gl_component_order* order =
      find_row(gl_orders, [&](const gl_component_order& row) { return row.gl_format == header.gl_format; });
  if (!order) {
    portability::print_wide(u"KTX file %s has unsupported GL format\n", name);
    return nullptr;
  }
  const gl_component_type* type =
      find_row(gl_types, [&](const gl_component_type& row) { return row.gl_type == header.gl_type; });
  if (!type) {
    portability::print_wide(u"KTX file %s has unsupported GL type\n", name);
    return nullptr;
  }
  print_level_warnings(header, file_name);

  const std::uint32_t width = header.pixel_width;
  const std::uint32_t height = at_least_one(header.pixel_height);
  const std::uint32_t depth = at_least_one(header.pixel_depth);
  std::uint32_t image_size = 0;
  if (!read_image_size(*ktx, image_size)) {
    portability::print_wide(u"Failed to read header of KTX file %s\n", name);
    return nullptr;
  }
  // Example: GL_RGBA with GL_UNSIGNED_BYTE gives 4 × 1 = 4 bytes a texel.
  const std::uint32_t texel_bytes = type->bytes * order->components;
  packed_size size{};
  // A width of 0 is refused here, since at_least_one is applied only to height and depth.
  if (width == 0 || !packed_image_size(texel_bytes, width, height, depth, size)) {
    portability::print_wide(u"KTX file %s has unsupported image dimensions\n", name);
    return nullptr;
  }
  // An array count of 0 means a plain texture and is counted as one layer.
  const std::uint32_t layers = std::max<std::uint32_t>(header.number_of_array_elements, 1);
  if (!find_stored_layout(texel_bytes, width, height, depth, layers, image_size, size)) {
    ktx->file.reset();
    portability::print_wide(
        u"%s: KTX file inconsistency: computed surface size is %u bytes, but specified size is %u bytes\n", name,
        size.total_bytes, image_size);
    return nullptr;
  }
  // Example: GL_BGRA has order 5, so with GL_UNSIGNED_BYTE the layout is five enumerators past
  // u8_r.
  const auto layout = static_cast<scanline_layout>(static_cast<int>(type->first_layout) + order->order);
  // Bytes already in the image's own layout are read straight into its texel block, sparing a
  // second image-sized buffer.
  const bool as_stored = layout == scanline_layout::u8_rgba && dim_pad == 0 && !y_flip;
  // Peak memory is the image itself plus, when converting, the file's bytes held beside it until
  // the unpack is done.
  const std::uint64_t peak_bytes =
      image_stored_bytes(type->bit_depth, width, height, depth, dim_pad) + (as_stored ? 0 : size.total_bytes);
  // Both checks come before create_image, so a header claiming more bytes than can be read or held
  // fails before any image is allocated.
  if (!file_holds(ktx->file.get(), size.total_bytes) || !fits_in_memory(peak_bytes)) {
    portability::print_wide(u"Failed to read file %s\n", name);
    return nullptr;
  }
  image_ptr image = create_image(type->bit_depth, width, height, depth, dim_pad);
  if (!image) {
    portability::print_wide(u"KTX file %s has unsupported image dimensions\n", name);
    return nullptr;
  }
  std::unique_ptr<std::uint8_t[]> data;
  const bool read = as_stored ? read_file_bytes_into(ktx->file.get(), image->data[0][0], size.total_bytes)
                              : (data = read_file_bytes(ktx->file.get(), size.total_bytes, 0)) != nullptr;
  if (!read) {
    portability::print_wide(u"Failed to read file %s\n", name);
    return nullptr;
  }
  // The file is closed as soon as the bytes are in memory, before the unpack, which needs only the
  // buffer.
  ktx->file.reset();
  if (!as_stored) {
    // The swap unit is glTypeSize from the header, not the byte count of the matched type.
    if (ktx->swapped) swap_texel_data(data.get(), size.total_bytes, header.gl_type_size);
    unpack_file_texels(*image, data.get(), size, layout, y_flip);
  }
  fill_image_border(*image);
  // Every type but GL_UNSIGNED_BYTE has bit depth 16, so all of them set is_hdr.
  is_hdr = type->bit_depth == 16;
  component_count = order->components;
  return image;
}

int save_ktx_file(const astcenc_image& image, const std::u16string& file_name, bool y_flip) {
  // Indexed by channel count minus one: 1 gives luminance, 2 luminance-alpha, 3 RGB and 4 RGBA.
  static constexpr std::uint32_t formats[4] = {gl_luminance, gl_luminance_alpha, gl_rgb, gl_rgba};
  const int channels = count_image_channels(image);
  const bool half_float = image.data_type == ASTCENC_TYPE_F16;
  const std::uint32_t component_bytes = half_float ? 2 : 1;
  packed_size size{};
  if (!packed_image_size(component_bytes * channels, image.dim_x, image.dim_y, image.dim_z, size) ||
      size.total_bytes > UINT32_MAX - 3) {
    return -1;
  }
  const std::uint32_t format = formats[channels - 1];
  // glFormat, glInternalFormat and glBaseInternalFormat all receive the same value.
  const ktx_header header = make_header(half_float ? gl_half_float : gl_unsigned_byte, component_bytes, format,
                                        format, format, image.dim_x, image.dim_y, image.dim_z);
  // The packed texels are a second copy of the picture beside the image.
  if (!fits_in_memory(size.total_bytes)) return -1;
  const std::unique_ptr<std::uint8_t[]> data = pack_image_texels(image, channels, y_flip, size);
  if (!write_ktx(file_name, header, data.get(), size.total_bytes)) return -1;
  // Example: a 3-channel half-float image returns 3 + 128 = 131, and a 4-channel 8-bit one returns
  // 4.
  return channels + (half_float ? 128 : 0);
}

int load_ktx_astc_file(const std::u16string& file_name, bool& is_srgb, compressed_image& out) {
  std::optional<opened_ktx_file> ktx = open_ktx_file(file_name, u"Failed to read header from %s\n");
  if (!ktx) return 1;
  const ktx_header& header = ktx->header;
  const char16_t* name = file_name.c_str();
  const astc_ktx_format* format = find_row(astc_ktx_format_table, [&](const astc_ktx_format& row) {
    return row.gl_internal_format == header.gl_internal_format;
  });
  // ASTC data needs glType and glFormat of 0, glTypeSize 1, base format RGBA and an internal
  // format found in the table; any mismatch gets the same message.
  if (header.gl_type != 0 || header.gl_format != 0 || header.gl_type_size != 1 ||
      header.gl_base_internal_format != gl_rgba || !format) {
    portability::print_wide(u"File %s is not a compressed ASTC file\n", name);
    return 1;
  }
  if (!skip_file_bytes(ktx->file.get(), header.bytes_of_key_value_data)) {
    portability::print_wide(u"Failed to skip key-value pairs in %s\n", name);
    return 1;
  }
  std::uint32_t image_size = 0;
  if (std::fread(&image_size, 1, sizeof image_size, ktx->file.get()) != sizeof image_size) {
    portability::print_wide(u"Failed to read mip 0 size from %s\n", name);
    return 1;
  }
  if (ktx->swapped) image_size = __builtin_bswap32(image_size);
  const std::uint32_t width = header.pixel_width;
  const std::uint32_t height = at_least_one(header.pixel_height);
  const std::uint32_t depth = at_least_one(header.pixel_depth);
  // The data is read only to be decoded: the picture it becomes, at least 8-bit, has to fit beside it.
  std::unique_ptr<std::uint8_t[]> data =
      read_file_bytes(ktx->file.get(), image_size, image_stored_bytes(8, width, height, depth, 0));
  if (!data) {
    portability::print_wide(u"Failed to read mip 0 data from %s\n", name);
    return 1;
  }
  // The footprint and the sRGB flag both come from the one table row matched by internal format.
  out.block_x = format->block_x;
  out.block_y = format->block_y;
  out.block_z = format->block_z;
  out.dim_x = width;
  out.dim_y = height;
  out.dim_z = depth;
  out.data = std::move(data);
  out.data_len = image_size;
  is_srgb = format->srgb;
  return 0;
}

int write_ktx_astc_file(const compressed_image& image, const std::u16string& file_name, bool is_srgb) {
  const astc_ktx_format* format = find_row(astc_ktx_format_table, [&](const astc_ktx_format& row) {
    // Matching footprint and sRGB flag together picks the single row whose internal format is
    // written.
    return row.block_x == image.block_x && row.block_y == image.block_y && row.block_z == image.block_z &&
           row.srgb == is_srgb;
  });
  // imageSize is 32 bits, and the payload is a whole number of blocks, so it needs no padding.
  if (!format || image.data_len > UINT32_MAX) return 1;
  // glType and glFormat 0, glTypeSize 1 and base format RGBA are exactly what load_ktx_astc_file
  // requires, so a file written here reads back.
  const ktx_header header =
      make_header(0, 1, 0, format->gl_internal_format, gl_rgba, image.dim_x, image.dim_y, image.dim_z);
  return write_ktx(file_name, header, image.data.get(), static_cast<std::uint32_t>(image.data_len)) ? 0 : 1;
}

}  // namespace texture_codec
