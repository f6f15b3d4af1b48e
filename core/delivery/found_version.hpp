#pragma once

// One version of a track that a delivery check found among the delivered files.

#include <cstdint>
#include <string>
#include <vector>

#include "core/lexicon/labels.hpp"

namespace vorn::delivery {

// The versions a delivery may hold, in the program's order.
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

struct FoundVersion {
  VersionKind kind = VersionKind::FullMix;
  std::vector<std::string> files;  // the delivered files found as this version, relative paths
  lexicon::Confidence confidence = lexicon::Confidence::Low;

  bool operator==(const FoundVersion&) const = default;
};

}  // namespace vorn::delivery
