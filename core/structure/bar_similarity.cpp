/*
 * Builds one feature vector per bar and compares all bars pairwise. `bar_features` scales the
 * parts before the joint normalisation, because their relative lengths decide how much each counts
 * in the dot products that `bar_similarity` takes.
 */
#include "core/structure/bar_similarity.hpp"

#include <algorithm>
#include <cmath>

#include "core/structure/numeric.hpp"

namespace vorn::structure {
namespace {

constexpr double kSqrtTimbre = 3.605551275463989;  // √13
constexpr double kActivityWeight = 0.8;

}  // namespace

std::vector<double> bar_features(std::span<const double> chroma, std::span<const double> timbre,
                                 std::span<const std::uint8_t> active, std::size_t groups) {
  std::vector<double> f;
  f.reserve(chroma.size() + timbre.size() + groups);
  f.insert(f.end(), chroma.begin(), chroma.end());
  for (const double z : timbre) f.push_back(z / kSqrtTimbre);
  // Dividing by the root of the group count keeps the activity part's length independent of how
  // many groups exist: with four groups each playing one adds 0.4, and all four together have
  // length 0.8. The floor of 1 avoids dividing by zero.
  const double share = std::sqrt(static_cast<double>(std::max<std::size_t>(groups, 1)));
  for (std::size_t g = 0; g < groups; ++g) {
    const double plays = g < active.size() && active[g] != 0 ? 1.0 : 0.0;
    f.push_back(plays / share * kActivityWeight);
  }
  return normalised(f);
}

std::vector<std::vector<double>> bar_similarity(std::span<const std::vector<double>> chroma,
                                                std::span<const std::vector<double>> timbre,
                                                std::span<const std::vector<std::uint8_t>> active, std::size_t groups) {
  // The chroma list sets the number of bars; a bar without an activity row counts as one where no
  // group plays.
  const std::size_t bars = chroma.size();
  std::vector<std::vector<double>> features;
  features.reserve(bars);
  for (std::size_t i = 0; i < bars; ++i) {
    const std::span<const double> t =
        i < timbre.size() ? std::span<const double>(timbre[i]) : std::span<const double>();
    const std::span<const std::uint8_t> a =
        i < active.size() ? std::span<const std::uint8_t>(active[i]) : std::span<const std::uint8_t>();
    features.push_back(bar_features(chroma[i], t, a, groups));
  }
  std::vector<std::vector<double>> sim(bars, std::vector<double>(bars, 0.0));
  for (std::size_t i = 0; i < bars; ++i) {
    // Both halves are computed with the same products in the same order, so the matrix is
    // symmetric.
    for (std::size_t j = 0; j < bars; ++j) {
      const std::size_t n = std::min(features[i].size(), features[j].size());
      double dot = 0.0;
      for (std::size_t k = 0; k < n; ++k) dot += features[i][k] * features[j][k];
      sim[i][j] = dot;
    }
  }
  return sim;
}

}  // namespace vorn::structure
