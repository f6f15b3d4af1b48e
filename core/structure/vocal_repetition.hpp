#pragma once

// In how many separate places of the song the sung line of each bar comes back. The vocal stems alone are
// heard: every sung bar is described quarter by quarter by its melody (chroma) and tone colour (cepstrum), and
// a 4-bar stretch whose vocal matches, on average, a 4-bar stretch at least 4 bars away marks both as repeats.
// The hook search scores lines that come back, and each section carries the mean count of its bars.

#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <utility>
#include <vector>

#include "core/analysis/beats.hpp"
#include "core/structure/bar_chroma.hpp"
#include "core/structure/envelope.hpp"

namespace vorn::structure {

struct VocalRepetitionInputs {
  std::span<const std::string> roles;               // per stem, its role word
  std::span<const std::span<const float>> signals;  // per stem, its analysis signal
  std::span<const double> bars;                     // the bar lines, one more than the bars
  std::span<const std::string> groups;              // the role groups present, in group order
  std::span<const ActivityMask> group_masks;        // one per group, on the mix envelope's frames
  std::size_t frames = 0;                           // frames of the mix envelope
  const CosineBasis& basis;                         // of the bar timbre; the first 12 rows are used
  const analysis::BeatFrontEnd& front_end;          // for the beat spectrogram of the vocal mix
};

// Per bar: 0 where its vocal comes back nowhere (or nothing is sung), else 1 + the number of gaps of 3 bars or
// more between the bars it matches. A song without vocal stems, or of 11 bars or fewer, gets zeros.
[[nodiscard]] std::vector<std::uint32_t> vocal_repetition(const VocalRepetitionInputs& inputs);

// Per dimension of the first vector, the mean and population standard deviation over the vectors whose flag is
// set; (NaN, NaN) for every dimension when no flag is.
[[nodiscard]] std::vector<std::pair<double, double>> dimension_stats(std::span<const std::vector<double>> vectors,
                                                                     std::span<const std::uint8_t> flags);

}  // namespace vorn::structure
