#pragma once

// One version of a track that a delivery check found among the delivered files.

#include <cstdint>
#include <string>
#include <vector>

#include "core/lexicon/labels.hpp"
#include "core/spec/version_kind.hpp"

namespace vorn::delivery {

struct FoundVersion {
  VersionKind kind = VersionKind::FullMix;
  std::vector<std::string> files;  // the delivered files found as this version, relative paths
  lexicon::Confidence confidence = lexicon::Confidence::Low;

  bool operator==(const FoundVersion&) const = default;
};

}  // namespace vorn::delivery
