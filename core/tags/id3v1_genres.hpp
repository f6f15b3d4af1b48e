#pragma once

// The ID3v1 genre list, which ID3v2's TCON and MP4's `gnre` both name genres by.

#include <cstddef>
#include <optional>
#include <string_view>

namespace vorn::metadata {

// The genre numbered `number`: 0 to 79 from ID3v1 itself, 80 to 191 Winamp's additions; none past the list.
[[nodiscard]] std::optional<std::string_view> id3v1_genre(std::size_t number);

}  // namespace vorn::metadata
