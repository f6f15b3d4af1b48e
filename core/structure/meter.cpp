#include "core/structure/meter.hpp"

#include <algorithm>
#include <cmath>

#include "core/structure/analysis_mix.hpp"
#include "core/structure/numeric.hpp"

namespace vorn::structure {
namespace {

constexpr double kStrongAbove = 0.5;
constexpr std::size_t kShortestGap = 2;
constexpr std::size_t kLongestGap = 8;
constexpr double kFilledProbability = 0.5;
constexpr double kLeastProbability = 0.03;
constexpr double kMostProbability = 0.97;
constexpr double kRegularStep = -0.030459207484708574;   // ln 0.97
constexpr double kIrregularStart = -20.030459207484707;  // ln 0.97 − 20
constexpr double kTie = 1e-6;
constexpr double kUnreached = 1e18;

struct PathState {
  double score = -kUnreached;
  double irregular = kUnreached;  // irregular bar starts on the best path here
  double evidence = -kUnreached;  // strengths of the beats this path makes downbeats
};

// Whether `candidate` beats `best`: a clearly higher score, else fewer irregular bars, else clearly more evidence.
bool replaces(const PathState& candidate, const PathState& best) {
  if (candidate.score > best.score + kTie) return true;
  if (std::abs(candidate.score - best.score) > kTie) return false;
  if (candidate.irregular != best.irregular) return candidate.irregular < best.irregular;
  return candidate.evidence > best.evidence + kTie;
}

float downbeat_probability(float logit) {
  const float x = std::max(logit, -50.0f);
  if (x > 50.0f) return 1.0f;
  return 1.0f / (1.0f + std::exp(-x));
}

unsigned meter_of(std::span<const std::uint8_t> filled, std::span<const double> strengths) {
  std::vector<std::size_t> strong;
  for (std::size_t i = 0; i < filled.size() && i < strengths.size(); ++i) {
    if (filled[i] == 0 && strengths[i] > kStrongAbove) strong.push_back(i);
  }
  std::size_t threes = 0;
  std::size_t even = 0;  // gaps of 2 and 4 beats
  for (std::size_t i = 1; i < strong.size(); ++i) {
    const std::size_t gap = strong[i] - strong[i - 1];
    if (gap < kShortestGap || gap > kLongestGap) continue;
    threes += gap == 3 ? 1 : 0;
    even += gap == 2 || gap == 4 ? 1 : 0;
  }
  // The downbeat activation often fires on beats 1 and 3 of a bar of four as well: gaps of two beats are a
  // duple meter's too, so one stray gap of three among a hundred of two (a pickup bar) doesn't make a waltz.
  return threes > even ? 3 : 4;
}

}  // namespace

std::vector<double> downbeat_strengths(std::span<const double> times, std::span<const float> downbeat_logits) {
  std::vector<double> out;
  out.reserve(times.size());
  const auto count = static_cast<std::int64_t>(downbeat_logits.size());
  for (const double t : times) {
    const std::int64_t j = nearest_index(t * kFramesPerSecond);
    if (j < 0 || j >= count) {
      out.push_back(0.0);
      continue;
    }
    float best = 0.0f;
    for (std::int64_t f = std::max<std::int64_t>(j - 2, 0); f <= std::min(j + 2, count - 1); ++f)
      best = std::max(best, downbeat_probability(downbeat_logits[static_cast<std::size_t>(f)]));
    out.push_back(static_cast<double>(best));
  }
  return out;
}

DownbeatCandidates meter_and_downbeats(std::span<const std::uint8_t> filled, std::span<const double> strengths) {
  DownbeatCandidates out;
  out.beats_per_bar = meter_of(filled, strengths);
  const std::size_t n = std::min(filled.size(), strengths.size());
  if (n == 0) return out;
  const std::size_t meter = out.beats_per_bar;

  std::vector<double> q(n);
  std::vector<double> o(n);
  for (std::size_t i = 0; i < n; ++i) {
    q[i] = filled[i] != 0 ? kFilledProbability : std::clamp(strengths[i], kLeastProbability, kMostProbability);
    o[i] = filled[i] != 0 ? 0.0 : strengths[i];
  }

  std::vector<PathState> states(meter);
  for (std::size_t s = 0; s < meter; ++s) states[s] = {s == 0 ? std::log(q[0]) : std::log(1.0 - q[0]), 0.0, 0.0};
  states[0].evidence = o[0];
  // predecessor[i * meter + s]: the state of beat i − 1 on the best path into state s at beat i.
  std::vector<std::uint8_t> predecessor(n * meter, 0);
  std::vector<PathState> next(meter);
  for (std::size_t i = 1; i < n; ++i) {
    std::fill(next.begin(), next.end(), PathState{});
    const auto offer = [&](std::size_t target, const PathState& candidate, std::size_t from) {
      if (!replaces(candidate, next[target])) return;
      next[target] = candidate;
      predecessor[i * meter + target] = static_cast<std::uint8_t>(from);
    };
    for (std::size_t g = 0; g < meter; ++g) {
      const PathState& at = states[g];
      const std::size_t ahead = (g + 1) % meter;
      offer(ahead, {at.score + kRegularStep, at.irregular, at.evidence}, g);
      if (ahead != 0) offer(0, {at.score + kIrregularStart, at.irregular + 1.0, at.evidence}, g);
    }
    for (std::size_t s = 0; s < meter; ++s) {
      if (s == 0) {
        next[s].score += std::log(q[i]);
        next[s].evidence += o[i];
      } else {
        next[s].score += std::log(1.0 - q[i]);
      }
    }
    std::swap(states, next);
  }

  std::size_t final_state = 0;
  for (std::size_t s = 1; s < meter; ++s) {
    if (states[s].score > states[final_state].score) final_state = s;
  }
  for (std::size_t s = 0; s < meter; ++s) {
    if (replaces(states[s], states[final_state])) final_state = s;
  }

  std::vector<std::size_t> path(n);
  path[n - 1] = final_state;
  for (std::size_t i = n - 1; i > 0; --i) path[i - 1] = predecessor[i * meter + path[i]];
  for (std::size_t i = 0; i < n; ++i) {
    if (path[i] == 0) out.downbeats.push_back(i);
  }
  return out;
}

}  // namespace vorn::structure
