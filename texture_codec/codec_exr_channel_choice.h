// Which of an OpenEXR part's channels fill R, G, B and A of the loaded image.
#pragma once

#include <array>
#include <optional>
#include <string_view>
#include <vector>

namespace texture_codec {

// The indices, into `names` (the part's channels in file order), of the channels that fill R, G, B
// and A; -1 for A means 1.0. The default layer's channels named exactly "R", "G", "B" and "A" win
// wherever they stand. A part without all three of R, G and B there is read as tinyexr's LoadEXR read
// it: a lone channel fills all four, otherwise R, G and B are the channels among the first four whose
// names end in those letters after their last '.'. Nothing when neither rule finds R, G and B.
std::optional<std::array<int, 4>> choose_rgba_channels(const std::vector<std::string_view>& names);

}  // namespace texture_codec
