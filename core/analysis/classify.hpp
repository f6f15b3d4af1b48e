#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/analysis/features.hpp"
#include "core/analysis/summary.hpp"
#include "core/lexicon/labels.hpp"

namespace vorn::analysis {

// One row of the sound tagger's class table: a class the classification listens for.
struct TaggerClass {
  std::uint16_t index;        // position in the tagger's output (the AudioSet class order)
  std::string_view name;      // the AudioSet class name
  lexicon::TrackGroup group;  // one of the eight instrument groups
  float weight;               // how much the class speaks for its group
};

// The 148 rows, in ascending class index.
std::span<const TaggerClass> tagger_classes();

struct InstrumentCandidate {
  lexicon::TrackGroup group = lexicon::TrackGroup::Unknown;
  float score = 0;

  bool operator==(const InstrumentCandidate&) const = default;
};

struct InstrumentGuess {
  std::string reason;                           // why, in words
  std::vector<InstrumentCandidate> candidates;  // all eight groups, highest score first
  lexicon::Confidence confidence = lexicon::Confidence::Low;
  lexicon::TrackGroup group = lexicon::TrackGroup::Unknown;  // the first candidate's group
};

// Which of the eight instrument groups a sound belongs to, from the tagger's scores (used only when there are
// at least 527) and fuzzy rules on the summary's numbers (its passages are not read). Nothing only for
// silence. Pure.
std::optional<InstrumentGuess> classify_instrument(const SoundSummary& summary,
                                                   std::optional<std::span<const float>> scores);

// The table's classes scoring at least 0.05, highest first (equal scores in class order), at most `limit`;
// scores unrounded. Pure.
std::vector<HeardSound> heard_sounds(std::span<const float> scores, std::size_t limit);

}  // namespace vorn::analysis
