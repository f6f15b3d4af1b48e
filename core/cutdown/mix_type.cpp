/*
 * Turns mix types into words and labels and words back into mix types, with `mix_type_word` as the
 * one spelling that every lookup compares against.
 */
#include "core/cutdown/mix_type.hpp"

#include <algorithm>

#include <cmath>
#include <limits>
#include <string>

#include "core/base/error.hpp"

namespace vorn::cutdown {
std::string_view mix_type_word(MixType type) {
  switch (type) {
    case MixType::Full: return "full";
    case MixType::Instrumental: return "instrumental";
    case MixType::Underscore: return "underscore";
  }
  return "full";
}

std::string_view mix_type_label(MixType type) {
  switch (type) {
    case MixType::Full: return "Full";
    case MixType::Instrumental: return "Instrumental";
    case MixType::Underscore: return "Underscore";
  }
  return "Full";
}

// The match is exact, so "Full" or a word with a space around it names none.
std::optional<MixType> mix_type_from_word(std::string_view word) {
  for (const MixType type : kMixTypes) {
    if (mix_type_word(type) == word) return type;
  }
  return std::nullopt;
}

Result<MixType> parse_mix_type(std::string_view word) {
  if (const auto type = mix_type_from_word(word)) return *type;
  return std::unexpected(
      message_error("A cutdown mix is full, instrumental or underscore, not \"" + std::string(word) + "\"."));
}

// Walking the types instead of the words gives the fixed order and drops repeats: "underscore",
// "full", "full" yields Full, then Underscore.
std::vector<MixType> mixes_named(std::span<const std::string> words) {
  std::vector<MixType> mixes;
  for (const MixType type : kMixTypes) {
    if (std::ranges::find(words, mix_type_word(type)) != words.end()) mixes.push_back(type);
  }
  return mixes;
}

}  // namespace vorn::cutdown
