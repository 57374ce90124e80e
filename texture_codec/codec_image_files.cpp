// The loader and storer tables and the extension rule that walks them.
#include "codec_image_files.h"

#include <algorithm>

#include "codec_dds_file.h"
#include "codec_ktx_file.h"
#include "codec_library_files.h"

namespace texture_codec {

// The null row must stay last: row_matches accepts it for every extension, so any row placed after
// it could never be chosen, and find_loader depends on it to find a match for every name.
const std::array<loader_row, 4> loader_table = {{
    {u".exr", u".EXR", load_exr_file},
    {u".ktx", u".KTX", load_ktx_file},
    {u".dds", u".DDS", load_dds_file},
    {nullptr, nullptr, load_stb_file},
}};

const std::array<storer_row, 7> storer_table = {{
    {u".bmp", u".BMP", u"BMP", 8, save_bmp_file},
    {u".png", u".PNG", u"PNG", 8, save_png_file},
    {u".tga", u".TGA", u"Targa", 8, save_tga_file},
    {u".exr", u".EXR", u"OpenEXR", 16, save_exr_file},
    {u".hdr", u".HDR", u"Radiance HDR", 16, save_hdr_file},
    {u".dds", u".DDS", u"DirectDraw DDS", -1, save_dds_file},
    {u".ktx", u".KTX", u"Khronos KTX", -1, save_ktx_file},
}};

namespace {

template <typename Row>
bool row_matches(const Row& row, const std::u16string& extension) {
  // A null first extension marks the catch-all row; otherwise the comparison is exact, so ".Png"
  // matches neither ".png" nor ".PNG".
  return !row.extension_1 || extension == row.extension_1 || extension == row.extension_2;
}

}  // namespace

std::u16string file_extension(const std::u16string& file_name) {
  const std::size_t dot = file_name.rfind(u'.');
  // For "a.b.png" this gives ".png"; a name without any '.' is compared whole, so among the
  // loaders only the catch-all row can take it.
  return dot == std::u16string::npos ? file_name : file_name.substr(dot);
}

const loader_row& find_loader(const std::u16string& file_name) {
  const std::u16string extension = file_extension(file_name);
  // No end check is needed because the catch-all last row of loader_table matches every extension.
  return *std::find_if(loader_table.begin(), loader_table.end(),
                       [&](const loader_row& row) { return row_matches(row, extension); });
}

const storer_row* find_storer(const std::u16string& file_name) {
  const std::u16string extension = file_extension(file_name);
  const auto row = std::find_if(storer_table.begin(), storer_table.end(),
                                [&](const storer_row& row) { return row_matches(row, extension); });
  // Every storer row has both extensions set, so an extension that no row lists, such as ".jpg",
  // yields null.
  return row == storer_table.end() ? nullptr : &*row;
}

image_ptr load_image_by_extension(const std::u16string& file_name, std::uint32_t dim_pad, bool y_flip, bool& is_hdr,
                                  std::uint32_t& component_count) {
  return find_loader(file_name).loader(file_name, dim_pad, y_flip, is_hdr, component_count);
}

}  // namespace texture_codec
