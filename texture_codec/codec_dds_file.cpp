// DDS reading and writing: the 124-byte header, the optional DX10 header, then packed texel rows.
#include "codec_dds_file.h"

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <iterator>

#include "codec_file_bytes.h"
#include "codec_memory_budget.h"
#include "codec_texel_packing.h"
#include "portability_file.h"
#include "portability_print.h"

namespace texture_codec {
namespace {

// Four bytes that precede the 124-byte header in every file this code reads or writes.
constexpr std::uint8_t dds_magic[4] = {'D', 'D', 'S', ' '};
constexpr std::uint32_t dds_header_size = 124;
constexpr std::uint32_t fourcc_dx10 = 0x30315844;  // the bytes "DX10"

constexpr std::uint32_t ddsd_required = 0x100F;  // caps, height, width, pitch, pixel format
constexpr std::uint32_t ddsd_depth = 0x800000;
constexpr std::uint32_t ddpf_alphapixels = 0x1;
constexpr std::uint32_t ddpf_fourcc = 0x4;
constexpr std::uint32_t ddpf_rgb = 0x40;
constexpr std::uint32_t ddpf_luminance = 0x20000;
constexpr std::uint32_t ddscaps_texture = 0x1000;
constexpr std::uint32_t ddscaps2_volume = 0x200000;
// The only DXGI format written: half-float images always go out as four-channel RGBA16F with a
// DX10 header.
constexpr std::uint32_t dxgi_format_r16g16b16a16_float = 10;
constexpr std::uint32_t d3d10_resource_dimension_texture2d = 3;
constexpr std::uint32_t d3d10_resource_dimension_texture3d = 4;

struct dds_pixel_format {
  std::uint32_t size;
  std::uint32_t flags;
  std::uint32_t four_cc;
  std::uint32_t rgb_bit_count;
  std::uint32_t r_mask;
  std::uint32_t g_mask;
  std::uint32_t b_mask;
  std::uint32_t a_mask;
};

// Fields in file order, read and written whole: 7 + 11 + 8 + 5 words of 4 bytes make the 124
// checked below.
struct dds_header {
  std::uint32_t size;
  std::uint32_t flags;
  std::uint32_t height;
  std::uint32_t width;
  std::uint32_t pitch_or_linear_size;
  std::uint32_t depth;
  std::uint32_t mip_map_count;
  std::uint32_t reserved1[11];
  dds_pixel_format pixel_format;
  std::uint32_t caps;
  std::uint32_t caps2;
  std::uint32_t caps3;
  std::uint32_t caps4;
  std::uint32_t reserved2;
};
static_assert(sizeof(dds_header) == 124, "the DDS header is 124 bytes");

struct dds_dx10_header {
  std::uint32_t dxgi_format;
  std::uint32_t resource_dimension;
  std::uint32_t misc_flag;
  std::uint32_t array_size;
  std::uint32_t misc_flags2;
};
static_assert(sizeof(dds_dx10_header) == 20, "the DX10 header is 20 bytes");

// bit_depth is the depth of the image built in memory, 8 or 16, while component_bytes and
// components give the size of one texel in the file; layout tells the unpacker how to spread it.
struct dds_texel_format {
  int bit_depth;
  std::uint32_t component_bytes;
  std::uint32_t components;
  scanline_layout layout;
};

struct dxgi_format_row {
  std::uint32_t dxgi_format;
  dds_texel_format texels;
};

// Looked up by the DX10 header's format; 32-bit float formats load into 16-bit images, and every
// row of depth 16, UNORM16 included, marks the load as HDR.
constexpr dxgi_format_row dds_dxgi_format_table[] = {
    {2, {16, 4, 4, scanline_layout::f32_rgba}},   // DXGI_FORMAT_R32G32B32A32_FLOAT
    {6, {16, 4, 3, scanline_layout::f32_rgb}},    // DXGI_FORMAT_R32G32B32_FLOAT
    {10, {16, 2, 4, scanline_layout::f16_rgba}},  // DXGI_FORMAT_R16G16B16A16_FLOAT
    {11, {16, 2, 4, scanline_layout::u16_rgba}},  // DXGI_FORMAT_R16G16B16A16_UNORM
    {16, {16, 4, 2, scanline_layout::f32_rg}},    // DXGI_FORMAT_R32G32_FLOAT
    {28, {8, 1, 4, scanline_layout::u8_rgba}},    // DXGI_FORMAT_R8G8B8A8_UNORM
    {34, {16, 2, 2, scanline_layout::f16_rg}},    // DXGI_FORMAT_R16G16_FLOAT
    {35, {16, 2, 2, scanline_layout::u16_rg}},    // DXGI_FORMAT_R16G16_UNORM
    {41, {16, 4, 1, scanline_layout::f32_r}},     // DXGI_FORMAT_R32_FLOAT
    {49, {8, 1, 2, scanline_layout::u8_rg}},      // DXGI_FORMAT_R8G8_UNORM
    {54, {16, 2, 1, scanline_layout::f16_r}},     // DXGI_FORMAT_R16_FLOAT
    {56, {16, 2, 1, scanline_layout::u16_r}},     // DXGI_FORMAT_R16_UNORM
    {61, {8, 1, 1, scanline_layout::u8_r}},       // DXGI_FORMAT_R8_UNORM
    {87, {8, 1, 4, scanline_layout::u8_bgra}},    // DXGI_FORMAT_B8G8R8A8_UNORM
    {88, {8, 1, 4, scanline_layout::u8_bgrx}},    // DXGI_FORMAT_B8G8R8X8_UNORM
};

// No legacy layout requires a zero mask, so zero marks a mask that is not examined.
constexpr std::uint32_t any_mask = 0;

// One header layout accepted without a DX10 header, with the texel format it loads as.
struct legacy_layout_row {
  std::uint32_t required_flags;
  std::uint32_t bit_count;
  std::uint32_t masks[4];  // R, G, B, A
  dds_texel_format texels;
};

// Tested in this order; the first match wins.
constexpr legacy_layout_row legacy_layouts[] = {
    {ddpf_rgb | ddpf_alphapixels, 32, {0xFF, 0xFF00, 0xFF0000, 0xFF000000}, {8, 1, 4, scanline_layout::u8_rgba}},
    {ddpf_rgb | ddpf_alphapixels, 32, {0xFF0000, 0xFF00, 0xFF, 0xFF000000}, {8, 1, 4, scanline_layout::u8_bgra}},
    {ddpf_rgb, 32, {0xFF, 0xFF00, 0xFF0000, any_mask}, {8, 1, 4, scanline_layout::u8_rgbx}},
    {ddpf_rgb, 32, {0xFF0000, 0xFF00, 0xFF, any_mask}, {8, 1, 4, scanline_layout::u8_bgrx}},
    {ddpf_rgb, 24, {0xFF, 0xFF00, 0xFF0000, any_mask}, {8, 1, 3, scanline_layout::u8_rgb}},
    {ddpf_rgb, 24, {0xFF0000, 0xFF00, 0xFF, any_mask}, {8, 1, 3, scanline_layout::u8_bgr}},
    {ddpf_rgb, 32, {0xFFFF, 0xFFFF0000, any_mask, any_mask}, {16, 2, 2, scanline_layout::u16_rg}},
    {ddpf_luminance | ddpf_alphapixels, 16, {0xFF, any_mask, any_mask, 0xFF00}, {8, 1, 2, scanline_layout::u8_la}},
    {ddpf_luminance, 8, {0xFF, any_mask, any_mask, any_mask}, {8, 1, 1, scanline_layout::u8_l}},
    {ddpf_luminance, 16, {0xFFFF, any_mask, any_mask, any_mask}, {16, 2, 1, scanline_layout::u16_l}},
};

// The pixel format written for an 8-bit image of 1 to 4 channels.
constexpr dds_pixel_format dds_legacy_pixel_format_table[] = {
    {32, ddpf_luminance, 0, 8, 0xFF, 0, 0, 0},
    {32, ddpf_luminance | ddpf_alphapixels, 0, 16, 0xFF, 0, 0, 0xFF00},
    {32, ddpf_rgb, 0, 24, 0xFF, 0xFF00, 0xFF0000, 0},
    {32, ddpf_rgb | ddpf_alphapixels, 0, 32, 0xFF, 0xFF00, 0xFF0000, 0xFF000000},
};

// The pixel format of a written half-float file: only the FOURCC flag and DX10, which point a
// reader to the extra header.
constexpr dds_pixel_format dx10_pixel_format = {32, ddpf_fourcc, fourcc_dx10, 0, 0, 0, 0, 0};

bool matches(const legacy_layout_row& row, const dds_pixel_format& format) {
  const std::uint32_t masks[4] = {format.r_mask, format.g_mask, format.b_mask, format.a_mask};
  // Extra flags are allowed, but the bit count must be exact: a 32-bit BGRX header with only
  // ddpf_rgb fails the first two rows on flags, the third on its red mask 0xFF0000, and matches
  // the fourth.
  if ((format.flags & row.required_flags) != row.required_flags || format.rgb_bit_count != row.bit_count) {
    return false;
  }
  for (int i = 0; i < 4; ++i) {
    if (row.masks[i] != any_mask && row.masks[i] != masks[i]) return false;
  }
  return true;
}

// A linear search of the fifteen rows; null for any format the table lacks, which the loader
// reports as unsupported.
const dds_texel_format* find_dxgi_format(std::uint32_t dxgi_format) {
  const auto row = std::find_if(std::begin(dds_dxgi_format_table), std::end(dds_dxgi_format_table),
                                [&](const dxgi_format_row& candidate) { return candidate.dxgi_format == dxgi_format; });
  return row == std::end(dds_dxgi_format_table) ? nullptr : &row->texels;
}

// Order matters: an RGBA8 header with ddpf_alphapixels also meets the RGBX row, whose alpha mask
// is not examined, so the RGBA rows must come first to keep the alpha.
const dds_texel_format* find_legacy_format(const dds_pixel_format& format) {
  const auto row = std::find_if(std::begin(legacy_layouts), std::end(legacy_layouts),
                                [&](const legacy_layout_row& candidate) { return matches(candidate, format); });
  return row == std::end(legacy_layouts) ? nullptr : &row->texels;
}

}  // namespace

image_ptr load_dds_file(const std::u16string& file_name, std::uint32_t dim_pad, bool y_flip, bool& is_hdr,
                        std::uint32_t& component_count) {
  const char16_t* name = file_name.c_str();
  portability::file_handle file = portability::open_file(file_name, "rb");
  if (!file) {
    portability::print_wide(u"Failed to open file %s\n", name);
    return nullptr;
  }
  std::uint8_t magic[4] = {};
  dds_header header{};
  if (std::fread(magic, 1, sizeof magic, file.get()) != sizeof magic ||
      std::fread(&header, 1, sizeof header, file.get()) != sizeof header) {
    portability::print_wide(u"Failed to read header of DDS file %s\n", name);
    return nullptr;
  }
  // Both the magic and the header's own size field must agree before any other field is used.
  if (std::memcmp(magic, dds_magic, sizeof magic) != 0 || header.size != dds_header_size) {
    portability::print_wide(u"File %s does not have a valid DDS header\n", name);
    return nullptr;
  }
  // The FOURCC flag means either that a DX10 header follows or that the texels are
  // block-compressed; only the DX10 case is loaded.
  const bool has_dx10_header = (header.pixel_format.flags & ddpf_fourcc) != 0;
  dds_dx10_header dx10{};
  if (has_dx10_header) {
    if (header.pixel_format.four_cc != fourcc_dx10) {
      portability::print_wide(u"DDS file %s is compressed, not supported\n", name);
      return nullptr;
    }
    if (std::fread(&dx10, 1, sizeof dx10, file.get()) != sizeof dx10) {
      portability::print_wide(u"Failed to read header of DDS file %s\n", name);
      return nullptr;
    }
  }
  // Without the depth flag, the header's depth field is ignored and the image has one slice.
  const std::uint32_t depth = (header.flags & ddsd_depth) != 0 ? header.depth : 1;

  // The DX10 format decides the texel format when that header is present; otherwise the legacy
  // pixel format does. The mip map count and caps are not consulted.
  const dds_texel_format* texels = nullptr;
  if (has_dx10_header) {
    texels = find_dxgi_format(dx10.dxgi_format);
    if (!texels) {
      portability::print_wide(u"DDS file %s: DXGI format not supported by codec\n", name);
      return nullptr;
    }
  } else {
    texels = find_legacy_format(header.pixel_format);
    if (!texels) {
      portability::print_wide(u"DDS file %s: Non-DXGI format not supported by codec\n", name);
      return nullptr;
    }
  }

  packed_size size{};
  if (header.width == 0 || header.height == 0 || depth == 0 ||
      !packed_image_size(texels->component_bytes * texels->components, header.width, header.height, depth, size)) {
    portability::print_wide(u"DDS file %s has unsupported image dimensions\n", name);
    return nullptr;
  }
  // Reads total_bytes starting right after the headers; anything in the file beyond them is not
  // read.
  std::unique_ptr<std::uint8_t[]> data = read_file_bytes(
      file.get(), size.total_bytes, image_stored_bytes(texels->bit_depth, header.width, header.height, depth, dim_pad));
  // The handle is released as soon as the texels are in memory, before the image is built.
  file.reset();
  if (!data) {
    portability::print_wide(u"Failed to read file %s\n", name);
    return nullptr;
  }
  // A failure here is reported as unsupported dimensions, like a size that packed_image_size
  // refuses.
  image_ptr image = create_image(texels->bit_depth, header.width, header.height, depth, dim_pad);
  if (!image) {
    portability::print_wide(u"DDS file %s has unsupported image dimensions\n", name);
    return nullptr;
  }
  // Texels are unpacked into the image with y_flip passed through, and only then is
  // fill_image_border run on it.
  unpack_file_texels(*image, data.get(), size, texels->layout, y_flip);
  fill_image_border(*image);
  // The out parameters are set only on success; a failed load leaves them as the caller passed
  // them.
  is_hdr = texels->bit_depth == 16;
  component_count = texels->components;
  return image;
}

int save_dds_file(const astcenc_image& image, const std::u16string& file_name, bool y_flip) {
  // Half-float images always save four channels through the DX10 header; any other image saves one
  // byte a component, with count_image_channels channels, through a legacy pixel format.
  const bool half_float = image.data_type == ASTCENC_TYPE_F16;
  const int channels = half_float ? 4 : count_image_channels(image);
  const std::uint32_t component_bytes = half_float ? 2 : 1;
  packed_size size{};
  // The packed texels are a second copy of the picture beside the image.
  if (!packed_image_size(component_bytes * channels, image.dim_x, image.dim_y, image.dim_z, size) ||
      !fits_in_memory(size.total_bytes)) {
    return -1;
  }

  const bool volume = image.dim_z > 1;
  dds_header header{};
  header.size = dds_header_size;
  header.flags = ddsd_required | (volume ? ddsd_depth : 0);
  header.height = image.dim_y;
  header.width = image.dim_x;
  // Set to the packed row size: a 256-texel RGBA8 row gives 256 * 4 = 1024 bytes.
  header.pitch_or_linear_size = size.row_bytes;
  header.depth = image.dim_z;
  header.mip_map_count = 1;
  // The legacy table is indexed by channels - 1: one channel writes luminance, two
  // luminance-alpha, three RGB and four RGBA.
  header.pixel_format = half_float ? dx10_pixel_format : dds_legacy_pixel_format_table[channels - 1];
  header.caps = ddscaps_texture;
  header.caps2 = volume ? ddscaps2_volume : 0;
  // Built for every image but written only for half floats, by the conditional in the write below;
  // array_size is 1.
  const dds_dx10_header dx10 = {dxgi_format_r16g16b16a16_float,
                                volume ? d3d10_resource_dimension_texture3d : d3d10_resource_dimension_texture2d, 0,
                                1, 0};
  const std::unique_ptr<std::uint8_t[]> data = pack_image_texels(image, channels, y_flip, size);

  portability::file_handle file = portability::open_file(file_name, "wb");
  if (!file) return -1;
  // && short-circuits, so after a short write nothing further goes out; the order is magic,
  // header, optional DX10 header, texels.
  const bool written = std::fwrite(dds_magic, 1, sizeof dds_magic, file.get()) == sizeof dds_magic &&
                       std::fwrite(&header, 1, sizeof header, file.get()) == sizeof header &&
                       (!half_float || std::fwrite(&dx10, 1, sizeof dx10, file.get()) == sizeof dx10) &&
                       std::fwrite(data.get(), 1, size.total_bytes, file.get()) == size.total_bytes;
  // The file is closed whether or not the writes succeeded; success returns the channel count
  // written, not 0.
  return portability::close_file(std::move(file)) && written ? channels : -1;
}

}  // namespace texture_codec
