/*
 * Scores each candidate lag against its two neighbouring lags, so a song whose bars are equally
 * alike at every distance gains nothing from that likeness.
 */
#include "core/structure/phrase.hpp"

#include <cmath>
#include <limits>

namespace vorn::structure {
namespace {

constexpr std::uint64_t kCandidates[] = {4, 8, 16};
constexpr std::uint64_t kFavoured = 8;
constexpr double kFavouredBonus = 0.01;
constexpr double kTooShort = -9.0;

}  // namespace

double lag_similarity(std::span<const std::vector<double>> similarity, std::size_t lag) {
  const std::size_t bars = similarity.size();
  if (lag >= bars) return std::nan("");
  double sum = 0.0;
  for (std::size_t i = 0; i + lag < bars; ++i) sum += similarity[i][i + lag];
  return sum / static_cast<double>(bars - lag);
}

std::uint64_t phrase_length(std::span<const std::vector<double>> similarity) {
  const std::size_t bars = similarity.size();
  std::uint64_t best = kCandidates[0];
  double best_score = -std::numeric_limits<double>::infinity();
  for (const std::uint64_t length : kCandidates) {
    double score = kTooShort;
    // The lag L + 1 needs at least one pair of bars, or its mean would be NaN: 17 bars are too few
    // to try 16, 18 are enough.
    if (length + 1 < bars) {
      score = lag_similarity(similarity, length) -
              (lag_similarity(similarity, length - 1) + lag_similarity(similarity, length + 1)) / 2.0;
    }
    // Added to the too-short score as well: with 9 bars or fewer, 8 stands at -8.99 and beats -9.
    if (length == kFavoured) score += kFavouredBonus;
    if (score > best_score) {
      best_score = score;
      best = length;
    }
  }
  return best;
}

}  // namespace vorn::structure
