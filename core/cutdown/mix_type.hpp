#pragma once

// What every cutdown render shares: the three mix types, always taken in the order full, instrumental,
// underscore, and the way a time in seconds becomes a frame of the stems' audio.

#include <array>
#include <cstdint>
#include <optional>
#include <string_view>

#include "core/base/result.hpp"

namespace vorn::cutdown {

enum class MixType : std::uint8_t { Full, Instrumental, Underscore };

inline constexpr std::array<MixType, 3> kMixTypes = {MixType::Full, MixType::Instrumental, MixType::Underscore};

// "full", "instrumental", "underscore": the word the page sends, file names and records carry.
std::string_view mix_type_word(MixType type);
// "Full", "Instrumental", "Underscore": as people read it.
std::string_view mix_type_label(MixType type);
// The mix type a word names, checked before it reaches any file name.
std::optional<MixType> mix_type_from_word(std::string_view word);
// The same, or the sentence for a word that names none.
[[nodiscard]] Result<MixType> parse_mix_type(std::string_view word);

// The frame a time falls on: rounded to the nearest frame, halves to even, saturating at the ends of the
// 64-bit range; NaN gives frame 0, and so does any time before the start.
std::uint64_t frame_at_time(double seconds, std::uint32_t rate);
// The frames a duration lasts: truncated, never negative.
std::uint64_t frames_of_duration(double seconds, std::uint32_t rate);

}  // namespace vorn::cutdown
