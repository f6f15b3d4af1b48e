#pragma once

// The built-in naming vocabulary behind label_from_name; shared only by the lexicon's own files.

#include <span>
#include <string_view>

#include "core/lexicon/labels.hpp"

namespace vorn::lexicon {

struct LexiconEntry {
  std::string_view term;  // lower case, unique across the table
  std::string_view instrument;
  float score;  // 0.5 to 1.0
  TrackGroup group;
};

struct LexiconPair {
  std::string_view first;
  std::string_view second;
  TrackGroup group;
  std::string_view instrument;
};

std::span<const LexiconEntry> single_words();

// No two entries share both words, so their order never decides a label.
std::span<const LexiconPair> word_pairs();

// A lexicon word right after one of these is not counted.
std::span<const std::string_view> negating_words();

}  // namespace vorn::lexicon
