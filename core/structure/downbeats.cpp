/*
 * Judges the proposed bar lines a stretch at a time, moves a stretch to another beat of the bar
 * when the evidence supports it, and then may halve the tempo. `refine_downbeats` turns the
 * evidence into z-scored rows with `evidence_matrix`, cuts the proposals into chunks and asks
 * `chunk_shift` about them. The results are sorted and merged before `halved` sees them, because
 * that step reads a strong-weak alternation from the order of the bar lines. Filled beats weigh
 * nothing in the rows, so predicted beats can't argue for a move.
 */
#include "core/structure/downbeats.hpp"

#include <algorithm>
#include <cmath>
#include <optional>

#include "core/structure/envelope.hpp"

namespace vorn::structure {
namespace {

constexpr std::size_t kChunk = 16;
constexpr std::size_t kSmallestChunk = 4;
// Marks an offset where every candidate would run past the last beat; it is low enough to lose to
// ordinary z-score means.
constexpr double kNoPhase = -9.0;
constexpr double kPhaseMargin = 0.5;
constexpr double kVote = 0.2;
constexpr double kVeto = -0.5;
constexpr std::size_t kVotesNeeded = 2;
constexpr double kStrengthMargin = 0.0001;

constexpr std::size_t kDoubleTimeDownbeats = 16;
constexpr std::size_t kAlternationWindow = 8;
constexpr double kAlternation = 0.4;
constexpr double kAlternationShare = 0.7;
constexpr double kThirdBeatLift = 0.5;

struct Evidence {
  std::vector<std::vector<double>> rows;  // z-scored, high onsets negated, 0 at filled beats
  std::vector<double> combined;           // per beat: the rows' sum / √rows
};

Evidence evidence_matrix(const BarEvidence& evidence, std::span<const std::uint8_t> filled, std::size_t n) {
  Evidence out;
  const auto add = [&](const std::vector<double>& values, bool against) {
    std::vector<double> row = zscore(values);
    // Padding with 0, the mean of a z-score, leaves beats without a value neutral and lets later
    // code index the row by any beat below n.
    row.resize(n, 0.0);
    for (std::size_t i = 0; i < n; ++i) {
      if (against) row[i] = -row[i];
      if (i < filled.size() && filled[i] != 0) row[i] = 0.0;
    }
    out.rows.push_back(std::move(row));
  };
  add(evidence.tonal_change, false);
  if (evidence.low_onsets) add(*evidence.low_onsets, false);
  if (evidence.bass_change) add(*evidence.bass_change, false);
  // The hats and snares of the mid-high band sit between bar lines more than on them.
  if (evidence.high_onsets) add(*evidence.high_onsets, true);
  out.combined.assign(n, 0.0);
  // Dividing by the root keeps the sum of independent rows at about unit spread, so the fixed
  // margins mean much the same with one row or four: four rows at 0.5 combine to 2.0 / 2 = 1.0.
  const double scale = std::sqrt(static_cast<double>(out.rows.size()));
  for (std::size_t i = 0; i < n; ++i) {
    double sum = 0.0;
    for (const auto& row : out.rows) sum += row[i];
    out.combined[i] = sum / scale;
  }
  return out;
}

// The shift of one chunk of candidates to another bar phase, or none.
std::optional<std::size_t> chunk_shift(std::span<const std::size_t> chunk, const Evidence& evidence,
                                       std::span<const std::uint8_t> filled, std::size_t beats_per_bar,
                                       std::span<const double> strength) {
  const std::size_t n = evidence.combined.size();
  std::vector<double> phase(beats_per_bar, kNoPhase);
  for (std::size_t o = 0; o < beats_per_bar; ++o) {
    double sum = 0.0;
    std::size_t count = 0;
    for (const std::size_t c : chunk) {
      if (c + o >= n) continue;
      sum += evidence.combined[c + o];
      ++count;
    }
    if (count > 0) phase[o] = sum / static_cast<double>(count);
  }
  const std::size_t best = argmax(phase);
  // The lead is measured against the current phase, not the runner-up: means of 0.1 at offset 0
  // and 0.7 at offset 2 lead by 0.6 and go on to the vote, while 0.1 and 0.5 leave the chunk where
  // it is.
  if (best == 0 || phase[best] - phase[0] < kPhaseMargin) return std::nullopt;

  std::size_t votes = 0;
  for (const auto& row : evidence.rows) {
    double moved = 0.0;
    double kept = 0.0;
    std::size_t count = 0;
    for (const std::size_t c : chunk) {
      // Skipping the candidate for both sums keeps the comparison between the same bars.
      if (c + best >= n) continue;
      moved += row[c + best];
      kept += row[c];
      ++count;
    }
    const double d = count > 0 ? (moved - kept) / static_cast<double>(count) : 0.0;
    // One row that falls by 0.5 or more on average ends the move, however many others favour it; a
    // change between -0.5 and 0.2 neither blocks nor votes.
    if (d <= kVeto) return std::nullopt;
    if (d >= kVote) ++votes;
  }
  // The harmony alone never moves a bar line: it changes off the bar too often.
  if (evidence.rows.size() < 2 || votes < kVotesNeeded) return std::nullopt;

  if (strength.size() == n) {
    double moved = 0.0;
    double kept = 0.0;
    std::size_t moved_count = 0;
    std::size_t kept_count = 0;
    for (const std::size_t c : chunk) {
      if (c + best >= n) continue;
      // Filled beats are left out of each mean separately, so the two counts can differ; a side
      // with no unfilled beat counts as strength 0.
      if (filled[c + best] == 0) {
        moved += strength[c + best];
        ++moved_count;
      }
      if (filled[c] == 0) {
        kept += strength[c];
        ++kept_count;
      }
    }
    const double a_best = moved_count > 0 ? moved / static_cast<double>(moved_count) : 0.0;
    const double a_zero = kept_count > 0 ? kept / static_cast<double>(kept_count) : 0.0;
    // A tiny loss of strength is tolerated: from 0.5000 to 0.49995 passes, while a drop of the
    // full 0.0001 is refused, the 1e-9 settling that borderline against rounding.
    if (a_best < a_zero - kStrengthMargin + 1e-9) return std::nullopt;
  }
  return best;
}

// The downbeats of a double-time 4/4 grid, every second one, and the beats between them at half the rate; none
// when the grid does not look like double time.
std::optional<RefinedDownbeats> halved(std::span<const double> times, std::span<const std::uint8_t> filled,
                                       std::span<const std::size_t> downbeats, const std::vector<double>& high_onsets,
                                       const std::vector<double>& combined) {
  const std::size_t n = times.size();
  // On a double-time grid the real bars' backbeat lands on the third beat of each short bar.
  const std::vector<double> z = zscore(high_onsets);
  double sum[4] = {};
  double count[4] = {};
  for (std::size_t i = 1; i < downbeats.size(); ++i) {
    const std::size_t d = downbeats[i - 1];
    // Bars of another length are skipped, since their third beat needn't be the middle one; the
    // last downbeat has no successor to measure its bar by.
    if (downbeats[i] - d != 4) continue;
    for (std::size_t k = 1; k <= 3; ++k) {
      if (d + k >= z.size() || filled[d + k] != 0) continue;
      sum[k] += z[d + k];
      count[k] += 1.0;
    }
  }
  const auto mean = [&](std::size_t k) { return sum[k] / std::max(count[k], 1.0); };
  double around = mean(1);
  // The third beat has to beat the stronger of its neighbours, so a pattern with hits on every
  // beat gives little lift.
  if (!std::isnan(mean(3)) && mean(3) > around) around = mean(3);
  const double lift = mean(2) - around;

  std::size_t even = 0;
  std::size_t odd = 0;
  const std::size_t windows = downbeats.size() / kAlternationWindow;
  for (std::size_t w = 0; w < windows; ++w) {
    double a = 0.0;
    double b = 0.0;
    for (std::size_t k = 0; k < kAlternationWindow; ++k) {
      const double value = combined[downbeats[w * kAlternationWindow + k]];
      (k % 2 == 0 ? a : b) += value;
    }
    const double difference = (a - b) / static_cast<double>(kAlternationWindow / 2);
    if (difference >= kAlternation) ++even;
    if (difference <= -kAlternation) ++odd;
  }
  // With 16 downbeats there are 2 windows and 1.4 are needed, so both must agree; with 32, 3 of 4
  // are enough. The caller's minimum of 16 matters here: with no windows, 0 >= 0 would pass.
  const double needed = kAlternationShare * static_cast<double>(windows);
  std::size_t first = 0;
  if (static_cast<double>(even) >= needed) {
    first = 0;
  } else if (static_cast<double>(odd) >= needed) {
    first = 1;
  } else {
    return std::nullopt;
  }
  if (lift < kThirdBeatLift) return std::nullopt;

  RefinedDownbeats out;
  std::vector<std::size_t> kept;
  for (std::size_t i = first; i < downbeats.size(); i += 2) kept.push_back(downbeats[i]);
  for (std::size_t i = 0; i < kept.size(); ++i) {
    // Stepping by two starts afresh at each kept downbeat, so a bar line is always among the new
    // times even after an odd-length bar: kept beats 0 and 7 give beats 0, 2, 4, 6, then 7. Beats
    // before the first kept downbeat are dropped.
    const std::size_t end = std::min(i + 1 < kept.size() ? kept[i + 1] : n, n);
    out.downbeats.push_back(out.times.size());
    for (std::size_t beat = kept[i]; beat < end; beat += 2) out.times.push_back(times[beat]);
  }
  return out;
}

}  // namespace

RefinedDownbeats refine_downbeats(const BeatGrid& grid, const DownbeatCandidates& candidates,
                                  const BarEvidence& evidence, std::span<const double> downbeat_strength) {
  RefinedDownbeats out;
  out.times = grid.times;
  const std::size_t n = grid.times.size();
  std::vector<std::uint8_t> filled(grid.filled.begin(), grid.filled.end());
  // One mark per beat, missing ones counted as unfilled, lets the helpers index `filled` by any
  // beat of the grid.
  filled.resize(n, 0);
  std::vector<std::size_t> proposed;
  for (const std::size_t c : candidates.downbeats) {
    if (c < n) proposed.push_back(c);
  }
  if (proposed.empty()) return out;
  const std::size_t bar = candidates.beats_per_bar;

  const Evidence matrix = evidence_matrix(evidence, filled, n);
  // Runs of candidates exactly a bar apart, cut into chunks of 16 whose phase is judged on the proposal.
  std::vector<std::size_t> moved = proposed;
  std::size_t run_start = 0;
  // The extra pass at k = size closes the last run.
  for (std::size_t k = 1; k <= proposed.size(); ++k) {
    if (k < proposed.size() && proposed[k] - proposed[k - 1] == bar) continue;
    for (std::size_t from = run_start; from < k; from += kChunk) {
      const std::size_t to = std::min(from + kChunk, k);
      // A run of 35 gives chunks of 16, 16 and 3, and the last 3 stay as proposed.
      if (to - from < kSmallestChunk) continue;
      const std::span<const std::size_t> chunk(proposed.data() + from, to - from);
      const auto shift = chunk_shift(chunk, matrix, filled, bar, downbeat_strength);
      if (!shift) continue;
      for (std::size_t i = from; i < to; ++i) {
        if (proposed[i] + *shift < n) moved[i] = proposed[i] + *shift;
      }
    }
    run_start = k;
  }

  // Bar lines a beat apart, or doubled by a shift, keep the first.
  std::sort(moved.begin(), moved.end());
  out.downbeats.push_back(moved.front());
  for (std::size_t i = 1; i < moved.size(); ++i) {
    if (moved[i] > out.downbeats.back() + 1) out.downbeats.push_back(moved[i]);
  }

  if (evidence.high_onsets && bar == 4 && out.downbeats.size() >= kDoubleTimeDownbeats) {
    if (auto half = halved(grid.times, filled, out.downbeats, *evidence.high_onsets, matrix.combined))
      return std::move(*half);
  }
  return out;
}

}  // namespace vorn::structure
