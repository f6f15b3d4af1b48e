#pragma once

// The key of the whole song and of the stretch of 8 bars around each bar, both found by correlating the bar
// chroma with the Krumhansl–Kessler major and minor profiles. The cutdown join checks compare these keys with
// `key_similarity` before they cut one part of the song against another.
//
// In the order the analysis calls them:
//   song_key      the key of the sum of every bar's chroma, as text ("Eb major")
//   bar_keys      per bar, the key of the sum of the chroma of bars i - 4 to i + 3
// and the two pieces they are made of:
//   estimate_key  the best-correlated key of one 12-value chroma sum
//   column_sums   per index, the sum over a list of vectors

#include <cstddef>
#include <span>
#include <string>
#include <vector>

#include "core/structure/signal_sums.hpp"

namespace vorn::structure {

// Of the 24 keys, tonics C to B and for each major before minor, the first whose rotated profile has the
// strictly greatest Pearson correlation with `values` (C first; only the first 12 are read). When no key gives a
// number (a flat or empty sum), C major.
[[nodiscard]] Key estimate_key(std::span<const double> values);

// For every index k from `first` to `end` - 1, the sum of the vectors' values at k (a vector too short to have
// one adds nothing); with no vectors, end - first zeros.
[[nodiscard]] std::vector<double> column_sums(std::span<const std::vector<double>> vectors, std::size_t first,
                                              std::size_t end);

// The tonic's name (C, C#, D, Eb, E, F, F#, G, Ab, A, Bb, B), a space and the mode: "A minor".
[[nodiscard]] std::string key_name(const Key& key);

// The key of the song from the unrounded bar chroma: C major for a song without bars or harmony.
[[nodiscard]] std::string song_key(std::span<const std::vector<double>> bar_chroma);

// One key per bar, of the window of bars [max(i - 4, 0), min(i + 4, bars)).
[[nodiscard]] std::vector<Key> bar_keys(std::span<const std::vector<double>> bar_chroma);

}  // namespace vorn::structure
