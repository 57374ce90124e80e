// Layered files carry several R, G and B; the default layer is the picture.
#include "codec_exr_channel_choice.h"

#include <algorithm>

namespace texture_codec {
namespace {

constexpr std::string_view rgba_names[4] = {"R", "G", "B", "A"};

using name_of_channel = std::string_view (*)(std::string_view);

std::string_view whole_name(std::string_view name) {
  return name;
}

std::string_view last_part(std::string_view name) {
  const std::size_t dot = name.rfind('.');
  return dot == std::string_view::npos ? name : name.substr(dot + 1);
}

// The last of the first `count` channels whose name, as `name_of` sees it, is each of R, G, B and A.
std::array<int, 4> find_rgba(const std::vector<std::string_view>& names, std::size_t count, name_of_channel name_of) {
  std::array<int, 4> index = {-1, -1, -1, -1};
  for (std::size_t channel = 0; channel < count; ++channel) {
    for (int k = 0; k < 4; ++k) {
      if (name_of(names[channel]) == rgba_names[k]) index[k] = static_cast<int>(channel);
    }
  }
  return index;
}

bool has_rgb(const std::array<int, 4>& index) {
  return index[0] >= 0 && index[1] >= 0 && index[2] >= 0;
}

}  // namespace

std::optional<std::array<int, 4>> choose_rgba_channels(const std::vector<std::string_view>& names) {
  const std::array<int, 4> default_layer = find_rgba(names, names.size(), whole_name);
  if (has_rgb(default_layer)) return default_layer;
  if (names.size() == 1) return std::array<int, 4>{0, 0, 0, 0};
  const std::array<int, 4> first_four = find_rgba(names, std::min<std::size_t>(names.size(), 4), last_part);
  if (has_rgb(first_four)) return first_four;
  return std::nullopt;
}

}  // namespace texture_codec
