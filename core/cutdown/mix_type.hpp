#pragma once

// The three mix types of a cutdown, always taken in the order full, instrumental, underscore.

#include <array>
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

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
// The mixes a run makes from the words asked for: those named exactly, each once, in the order full, instrumental,
// underscore; words that name none are passed over.
std::vector<MixType> mixes_named(std::span<const std::string> words);

}  // namespace vorn::cutdown
