#pragma once

// The versions of a track that a delivery may be asked for and may hold.

#include <cstdint>
#include <optional>
#include <string_view>

namespace vorn::delivery {

// The codes are fixed: specs and check reports keep lists of them.
enum class VersionKind : std::uint8_t {
  FullMix = 0,
  Instrumental = 1,
  Underscore = 2,
  Clean = 3,
  Explicit = 4,
  ACappella = 5,
  Cut60 = 6,
  Cut30 = 7,
  Cut15 = 8,
  Alternate = 9,
};

// How the kind is named in words ("Full mix", "60 s cutdown"); never its JSON name.
std::string_view display_name(VersionKind kind);

// The length a cutdown is meant to have, in seconds; none for the kinds that aren't cutdowns.
std::optional<double> nominal_length_secs(VersionKind kind);

}  // namespace vorn::delivery
