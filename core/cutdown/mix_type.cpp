#include "core/cutdown/mix_type.hpp"

#include <cmath>
#include <limits>
#include <string>

#include "core/base/error.hpp"

namespace vorn::cutdown {
namespace {

// A non-negative count from a double: NaN and anything below zero give 0, anything past the range its largest.
std::uint64_t saturating_count(double value) {
  if (!(value > 0.0)) return 0;
  // 2^64 is the first double past the range; every double below it converts exactly.
  if (value >= 0x1p64) return std::numeric_limits<std::uint64_t>::max();
  return static_cast<std::uint64_t>(value);
}

}  // namespace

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

std::uint64_t frame_at_time(double seconds, std::uint32_t rate) {
  // nearbyint rounds halves to even in the default rounding mode.
  return saturating_count(std::nearbyint(seconds * static_cast<double>(rate)));
}

std::uint64_t frames_of_duration(double seconds, std::uint32_t rate) {
  return saturating_count(std::trunc(seconds * static_cast<double>(rate)));
}

}  // namespace vorn::cutdown
