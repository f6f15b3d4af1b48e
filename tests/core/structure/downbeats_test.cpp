/*
 * Feeds refine_downbeats hand-made beat grids, proposed bar lines and per-beat evidence, then
 * compares the downbeats and beat times that come back. Evidence vectors hold one value per beat,
 * so bar lines, evidence and expected results can all be read as beat indices. The cases go from
 * merging bar lines, through shifting the bar phase, to thinning a double-time grid. Optional
 * evidence is left unset or reset to show which voices a decision needs.
 */
#include "core/structure/downbeats.hpp"

#include <gtest/gtest.h>

#include <vector>

#include "tests/support/beat_logits.hpp"

namespace vorn::structure {
namespace {

// Beat indices from first in strides of step, stopping below count: every(40, 4, 1) is 1, 5, ..
// 37. A step of 0 would never end.
std::vector<std::size_t> every(std::size_t count, std::size_t step, std::size_t first) {
  std::vector<std::size_t> out;
  for (std::size_t i = first; i < count; i += step) out.push_back(i);
  return out;
}

BeatGrid even_grid(std::size_t beats) {
  BeatGrid grid;
  grid.times = test::even_beats(0.5, 0.5, beats);
  // One flag per beat, so filled stays parallel to times.
  grid.filled.assign(beats, 0);
  return grid;
}

// 1 on the beats listed, 0 elsewhere.
std::vector<double> marks(std::size_t count, const std::vector<std::size_t>& at, double value = 1.0) {
  // Every index in at must be below count, as the writes are unchecked.
  std::vector<double> out(count, 0.0);
  for (const std::size_t i : at) out[i] = value;
  return out;
}

TEST(RefineDownbeats, NoCandidatesGiveNoDownbeats) {
  const BeatGrid grid = even_grid(3);
  BarEvidence evidence;
  evidence.tonal_change.assign(3, 0.0);
  const RefinedDownbeats got = refine_downbeats(grid, {{}, 4}, evidence, {});
  EXPECT_TRUE(got.downbeats.empty());
  // The beat times must come back even when there is no bar line to refine.
  EXPECT_EQ(got.times, grid.times);
}

TEST(RefineDownbeats, MergesBarLinesABeatApart) {
  struct Case {
    std::vector<std::size_t> candidates;
    std::vector<std::size_t> want;
  };
  // The distance is measured from the last bar line kept: in 0, 1, 2 beat 1 is dropped, and beat 2
  // survives because it is two beats from 0. A repeated candidate, 3, 3, collapses the same way.
  const Case cases[] = {{{0, 4, 5, 8}, {0, 4, 8}}, {{0, 1, 2}, {0, 2}}, {{3, 3, 7}, {3, 7}}, {{0, 4, 8}, {0, 4, 8}}};
  const BeatGrid grid = even_grid(12);
  BarEvidence evidence;
  evidence.tonal_change = marks(12, {1, 5, 9});  // the harmony alone never moves a bar line
  for (const auto& c : cases) {
    EXPECT_EQ(refine_downbeats(grid, {c.candidates, 4}, evidence, {}).downbeats, c.want);
  }
}

TEST(RefineDownbeats, MovesTheBarPhaseWhereDrumsAndBassAgree) {
  const std::size_t n = 40;
  const BeatGrid grid = even_grid(n);
  const std::vector<std::size_t> proposed = every(n, 4, 0);
  // Ten bar lines again, each one beat after a proposed one (1, 5, .. 37), so a shift of the whole
  // run lands exactly on these.
  const std::vector<std::size_t> later = every(n, 4, 1);
  BarEvidence agree;
  agree.tonal_change.assign(n, 0.0);
  agree.low_onsets = marks(n, later);
  agree.bass_change = marks(n, later);
  agree.high_onsets = std::vector<double>(n, 0.0);

  BarEvidence vetoed = agree;  // the harmony changes clearly on the proposed beats
  // Three times the weight of the drum and bass marks, and on the opposing phase.
  vetoed.tonal_change = marks(n, proposed, 3.0);
  BarEvidence one_voice = agree;
  // Resetting the optional removes the bass as a voice, which differs from a bass that is present
  // with all zeros.
  one_voice.bass_change.reset();
  BarEvidence harmony_only;
  harmony_only.tonal_change = marks(n, later);

  // Model strength per beat: 0.9 on the proposed beats against 0.1 elsewhere holds the phase,
  // while a flat 0.3 favours no phase and lets the evidence decide. An empty span gives no model
  // opinion.
  std::vector<double> model_prefers_proposed(n, 0.1);
  for (const std::size_t i : proposed) model_prefers_proposed[i] = 0.9;
  std::vector<double> model_unsure(n, 0.3);

  struct Case {
    const char* what;
    // The pointer and the span borrow the locals above, which must outlive the loop over the
    // cases.
    const BarEvidence* evidence;
    std::span<const double> strength;
    std::vector<std::size_t> want;
  };
  const Case cases[] = {
      {"drums and bass agree", &agree, {}, later},
      {"the model is unsure", &agree, model_unsure, later},
      {"the model prefers the proposal", &agree, model_prefers_proposed, proposed},
      {"the harmony objects", &vetoed, {}, proposed},
      {"one voice only", &one_voice, {}, proposed},
      {"the harmony alone", &harmony_only, {}, proposed},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(refine_downbeats(grid, {proposed, 4}, *c.evidence, c.strength).downbeats, c.want) << c.what;
  }
}

TEST(RefineDownbeats, JudgesLongRunsInChunksOfSixteen) {
  // A run of 18 bar lines: the first 16 move, the last 2 stay where they were.
  const std::size_t n = 72;
  const BeatGrid grid = even_grid(n);
  const std::vector<std::size_t> proposed = every(n, 4, 0);
  BarEvidence evidence;
  evidence.tonal_change.assign(n, 0.0);
  evidence.low_onsets = marks(n, every(n, 4, 2));
  evidence.bass_change = marks(n, every(n, 4, 2));
  std::vector<std::size_t> want;
  // Beats 0 .. 60 become 2 .. 62. The next bar line stays at 64, two beats after 62, so the seam
  // leaves a short bar but nothing close enough to merge.
  for (std::size_t i = 0; i < 16; ++i) want.push_back(proposed[i] + 2);
  want.push_back(64);
  want.push_back(68);
  EXPECT_EQ(refine_downbeats(grid, {proposed, 4}, evidence, {}).downbeats, want);
}

TEST(RefineDownbeats, HalvesADoubleTimeGrid) {
  // 64 beats at double time, a bar line every 4: the real bars' backbeat lands on the third beat of each, and the
  // kick is stronger on every other bar line.
  const std::size_t n = 64;
  const BeatGrid grid = even_grid(n);
  const std::vector<std::size_t> proposed = every(n, 4, 0);
  BarEvidence evidence;
  evidence.tonal_change.assign(n, 0.0);
  evidence.low_onsets = marks(n, every(n, 8, 0));
  for (const std::size_t i : every(n, 8, 4)) (*evidence.low_onsets)[i] = 0.5;
  // Beats 2, 6, 10, 14 become 1, 3, 5, 7 once every other beat is dropped, which is the second and
  // fourth beat of each four-beat bar.
  evidence.high_onsets = marks(n, every(n, 4, 2));

  struct Case {
    const char* what;
    unsigned beats_per_bar;
    bool high_onsets;
    std::size_t candidates;
    bool halved;
  };
  const Case cases[] = {
      {"double time", 4, true, 16, true},
      {"three beats a bar", 3, true, 16, false},
      {"no drums' mid-high band", 4, false, 16, false},
      {"fewer than 16 bar lines", 4, true, 15, false},
  };
  for (const auto& c : cases) {
    // A fresh copy for each case, so that resetting the high onsets does not carry over into the
    // next one.
    BarEvidence given = evidence;
    if (!c.high_onsets) given.high_onsets.reset();
    const std::vector<std::size_t> candidates(proposed.begin(), proposed.begin() + c.candidates);
    const RefinedDownbeats got = refine_downbeats(grid, {candidates, c.beats_per_bar}, given, {});
    if (!c.halved) {
      EXPECT_EQ(got.times, grid.times) << c.what;
      EXPECT_EQ(got.downbeats, candidates) << c.what;
      continue;
    }
    std::vector<double> half;
    for (std::size_t i = 0; i < n; i += 2) half.push_back(grid.times[i]);
    EXPECT_EQ(got.times, half) << c.what;
    // The 32 beats left carry bar lines at 0, 4, .. 28, which were beats 0, 8, .. 56 before: the
    // ones with the stronger kick.
    EXPECT_EQ(got.downbeats, every(half.size(), 4, 0)) << c.what;
  }
}

}  // namespace
}  // namespace vorn::structure
