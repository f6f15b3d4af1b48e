#pragma once

// Loud passages: the file's mono signal cut into consecutive passages of a fixed length, of which the three
// loudest by RMS level are kept while the file is decoded. They are what the sound tagger listens to.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::analysis {

struct KeptPassage {
  double rms = 0;
  std::vector<float> samples;
};

// One passage handed on after the file ended: its RMS level and its mono samples at the file's own rate.
struct LoudPassage {
  float rms = 0;
  std::vector<float> samples;

  bool operator==(const LoudPassage&) const = default;
};

// At most three kept passages plus the one being filled live at any time.
struct PassageKeeper {
  static constexpr std::size_t kMaxKept = 3;

  std::vector<float> current;     // the passage being filled
  std::vector<KeptPassage> kept;  // in the order in which they were kept or replaced
  std::uint64_t passage_length = 0;
  double sum_squares = 0;  // of the samples in `current`
};

PassageKeeper passage_keeper_new(std::uint64_t passage_length);

// Appends one mono sample; a passage that reaches its length is closed.
void passage_keeper_push(PassageKeeper& keeper, float sample);

// Appends mono samples in order, as many calls of the one above would, with the same sums: copied in runs up to
// each passage's end rather than one at a time.
void passage_keeper_push(PassageKeeper& keeper, std::span<const float> samples);

// Ends the passage being filled: it is kept when there is room, or when it is louder than the quietest kept one.
void close_passage(PassageKeeper& keeper);

// The kept passages within about 12 dB of the loudest (RMS at least a quarter of it), in kept order; nothing when
// every passage is silent. A short last passage counts only when it holds a quarter passage or nothing else was
// kept.
std::vector<LoudPassage> finish_passages(PassageKeeper keeper);

}  // namespace vorn::analysis
