// Source image loading, with image arrays stacked slice by slice into one volume.
#include "codec_source_image.h"

#include <cstdio>
#include <cstring>
#include <vector>

#include "codec_image_files.h"
#include "portability_print.h"

namespace texture_codec {
namespace {

// One decoded slice together with the format values its loader reported. Later slices are checked
// against slice 0 on these values.
struct loaded_slice {
  image_ptr image;
  bool is_hdr;
  std::uint32_t component_count;
};

// Builds the numbered file name: base "tex", index 3 and extension ".png" give "tex_3.png". The
// decimal digits are ASCII, so widening each char to char16_t keeps them intact.
std::u16string slice_name(const std::u16string& base, std::uint32_t index, const std::u16string& extension) {
  const std::string number = std::to_string(index);
  return base + u'_' + std::u16string(number.begin(), number.end()) + extension;
}

// Loads every slice, or none when one fails to load or differs from slice 0.
bool load_slices(const std::u16string& file_name, std::uint32_t slice_count, std::uint32_t dim_pad, bool y_flip,
                 std::vector<loaded_slice>& slices) {
  // Splitting at the last '.' keeps earlier dots in the base, so "a.b.png" becomes "a.b" plus
  // ".png".
  const std::size_t dot = file_name.rfind(u'.');
  if (dot == std::u16string::npos) {
    portability::print_wide(u"ERROR: Image pattern does not contain file extension: %s\n", file_name.c_str());
    return false;
  }
  const std::u16string base = file_name.substr(0, dot);
  const std::u16string extension = file_name.substr(dot);
  for (std::uint32_t index = 0; index < slice_count; ++index) {
    const std::u16string name = slice_name(base, index, extension);
    loaded_slice slice{nullptr, false, 0};
    slice.image = load_image_by_extension(name, dim_pad, y_flip, slice.is_hdr, slice.component_count);
    // A slice that fails to load ends the whole load without any message printed here.
    if (!slice.image) return false;
    if (slice.image->dim_z != 1) {
      portability::print_wide(u"ERROR: Image arrays do not support 3D sources: %s\n", name.c_str());
      return false;
    }
    // Slice 0 is the reference. Every later slice must match its HDR flag, component count, width
    // and height, and its depth of 1 was already checked above.
    if (index > 0) {
      const loaded_slice& first = slices.front();
      if (slice.is_hdr != first.is_hdr || slice.component_count != first.component_count) {
        std::printf("ERROR: Image array[0] and [%d] are different formats\n", static_cast<int>(index));
        return false;
      }
      if (slice.image->dim_x != first.image->dim_x || slice.image->dim_y != first.image->dim_y) {
        std::printf("ERROR: Image array[0] and [%d] are different dimensions\n", static_cast<int>(index));
        return false;
      }
    }
    // Each slice image is kept alive in the vector until its plane is copied into the volume.
    slices.push_back(std::move(slice));
  }
  return true;
}

}  // namespace

image_ptr load_source_image(const std::u16string& file_name, std::uint32_t slice_count, std::uint32_t dim_pad,
                            bool y_flip, bool& is_hdr, std::uint32_t& component_count) {
  // A slice_count of 0 or 1 both load file_name itself, with no numbered names.
  if (slice_count <= 1) return load_image_by_extension(file_name, dim_pad, y_flip, is_hdr, component_count);

  std::vector<loaded_slice> slices;
  if (!load_slices(file_name, slice_count, dim_pad, y_flip, slices)) return nullptr;
  const loaded_slice& first = slices.front();
  // The volume uses 16 bits per component for HDR and 8 for LDR, and its depth is the slice count,
  // with the same dim_pad border.
  image_ptr image = create_image(first.is_hdr ? 16 : 8, first.image->dim_x, first.image->dim_y, slice_count, dim_pad);
  if (!image) {
    std::printf("ERROR: Image array of %u slices is too large\n", static_cast<unsigned>(slice_count));
    return nullptr;
  }
  // A slice's plane, border included, is one block of stored texels.
  const std::size_t plane_bytes = std::size_t{4} * (first.image->dim_x + 2 * std::size_t{dim_pad}) *
                                  (first.image->dim_y + 2 * std::size_t{dim_pad}) * (first.is_hdr ? 2 : 1);
  // Each slice's whole padded plane is copied into the matching padded plane of the volume. For a
  // 4x4 LDR slice with dim_pad 1, that is 4 x 6 x 6 x 1 = 144 bytes.
  for (std::uint32_t k = 0; k < slice_count; ++k) {
    // The destination plane index is offset by dim_pad because the volume's leading border planes
    // come before slice 0.
    std::memcpy(image->data[dim_pad + k][0], slices[k].image->data[0][0], plane_bytes);
  }
  // The border is filled after all slices are copied, so that the border planes before and after
  // the slices are filled too.
  fill_image_border(*image);
  // The output parameters are written only on success.
  is_hdr = first.is_hdr;
  component_count = first.component_count;
  return image;
}

}  // namespace texture_codec
