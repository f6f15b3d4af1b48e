/*
 * Turns per-bar measurements into section spans in one pass. Each bar line gets a score from
 * novelty, group changes, level change and grid position; the lines that beat a threshold drawn
 * from the song's own scores and top their neighbourhood become candidates. Candidates are then
 * accepted greedily, strongest first, and the accepted lines are paired into spans. Score vectors
 * hold bars + 1 entries, because index b means the line before bar b and the last one is the
 * song's end.
 */
#include "core/structure/section_bounds.hpp"

#include <algorithm>
#include <cmath>
#include <limits>
#include <optional>

namespace vorn::structure {
namespace {

constexpr double kLoudRangeDb = 30.0;
// The checkerboard reaches this many bars to each side of a line.
constexpr std::size_t kNoveltyReach = 4;
// The change terms compare the two bars after a line with the two before it.
constexpr std::size_t kChangeReach = 2;
// Level change in dB that counts as one unit of change.
constexpr double kLevelUnitDb = 6.0;
// Kept boundaries lie more than this many bars apart.
constexpr std::ptrdiff_t kClosestBoundary = 3;

// A missing bar or a row shorter than the group count reads as not playing, so uneven input never
// indexes out of range.
double flag(std::span<const std::vector<std::uint8_t>> active, std::size_t bar, std::size_t group) {
  if (bar >= active.size() || group >= active[bar].size()) return 0.0;
  return active[bar][group] != 0 ? 1.0 : 0.0;
}

// The checkerboard novelty of every line from 4 to bars - 4, divided by the largest magnitude of them.
std::vector<double> novelty(std::span<const std::vector<double>> sim, std::size_t bars) {
  std::vector<double> nov(bars + 1, 0.0);
  // With fewer than 8 bars or too small a matrix, novelty stays 0 on every line and the other
  // terms decide alone.
  if (bars < 2 * kNoveltyReach || sim.size() < bars) return nov;
  for (std::size_t b = kNoveltyReach; b + kNoveltyReach <= bars; ++b) {
    double sum = 0.0;
    for (std::size_t r = b - kNoveltyReach; r < b + kNoveltyReach; ++r) {
      for (std::size_t c = b - kNoveltyReach; c < b + kNoveltyReach; ++c) {
        const bool same_side = (r < b) == (c < b);
        // Pairs on the same side of the line add and pairs across it subtract. With similarity 1
        // within each side and 0 across, the 64 cells sum to 32; a uniform matrix sums to 0.
        sum += same_side ? sim[r][c] : -sim[r][c];
      }
    }
    nov[b] = sum;
  }
  double largest = 0.0;
  for (const double v : nov) {
    if (std::abs(v) > largest) largest = std::abs(v);
  }
  // The small addend avoids dividing by zero when no line shows any novelty.
  for (double& v : nov) v /= largest + 1e-9;
  return nov;
}

bool on_grid(std::size_t line, std::uint64_t intro_bar, std::int64_t every) {
  return (static_cast<std::int64_t>(line) - static_cast<std::int64_t>(intro_bar)) % every == 0;
}

}  // namespace

LoudFloor loud_floor(std::span<const double> bar_db) {
  double loudest = -std::numeric_limits<double>::infinity();
  for (const double db : bar_db) {
    // NaN fails this comparison and the one below, so such a bar neither sets the floor nor
    // becomes the intro bar.
    if (db > loudest) loudest = db;
  }
  LoudFloor out{loudest - kLoudRangeDb, 0};
  for (std::size_t b = 0; b < bar_db.size(); ++b) {
    if (bar_db[b] > out.floor_db) {
      out.intro_bar = b;
      break;
    }
  }
  return out;
}

SectionBounds section_boundaries(std::span<const double> bar_db, std::span<const std::vector<std::uint8_t>> active,
                                 std::size_t groups, std::span<const std::vector<double>> similarity,
                                 std::optional<std::size_t> fade_bar) {
  const std::size_t bars = bar_db.size();
  SectionBounds out{loud_floor(bar_db), {}};
  const std::uint64_t intro = out.loud.intro_bar;

  const std::vector<double> nov = novelty(similarity, bars);
  std::vector<double> act(bars + 1, 0.0);
  std::vector<double> lvl(bars + 1, 0.0);
  if (bars >= 2 * kChangeReach) {
    for (std::size_t b = kChangeReach; b + kChangeReach <= bars; ++b) {
      for (std::size_t g = 0; g < groups; ++g) {
        const double after = (flag(active, b, g) + flag(active, b + 1, g)) * 0.5;
        const double before = (flag(active, b - 2, g) + flag(active, b - 1, g)) * 0.5;
        act[b] += std::abs(after - before);
      }
      lvl[b] = std::abs((bar_db[b] + bar_db[b + 1]) * 0.5 - (bar_db[b - 2] + bar_db[b - 1]) * 0.5) / kLevelUnitDb;
    }
  }

  std::vector<double> score(bars + 1, 0.0);
  const double group_scale = static_cast<double>(std::max<std::size_t>(groups, 1));
  for (std::size_t b = 0; b <= bars; ++b) {
    // A NaN bar level would otherwise spoil the whole score. The cap of 1.5 units is reached at 9
    // dB, so level adds at most 0.75.
    const double level = std::isnan(lvl[b]) ? 0.0 : std::min(std::max(lvl[b], 0.0), 1.5);
    // Dividing by the group count makes songs with few and many groups comparable: when every
    // group switches at once, this term is 1.5 whatever their number.
    score[b] = nov[b] + act[b] * 0.5 / group_scale * 3.0 + 0.5 * level;
    if (on_grid(b, intro, 4)) score[b] += 0.25;
    // A line on the 8-bar grid is on the 4-bar grid too and gains 0.40 in all.
    if (on_grid(b, intro, 8)) score[b] += 0.15;
  }

  double threshold = 9.0;
  if (intro + 2 < bars) {
    // Covers lines intro + 1 to bars - 1, leaving out the intro line and the song's end, which are
    // boundaries anyway.
    const std::span<const double> rest(score.data() + intro + 1, bars - 1 - intro);
    double mean = 0.0;
    for (const double s : rest) mean += s;
    mean /= static_cast<double>(rest.size());
    double squares = 0.0;
    for (const double s : rest) squares += (s - mean) * (s - mean);
    threshold = mean + 0.5 * std::sqrt(squares / static_cast<double>(rest.size()));
  }

  std::vector<std::size_t> peaks;
  // Starting two lines after the intro bar also keeps b - 2 below from going under zero.
  for (std::size_t b = intro + 2; b + 2 <= bars; ++b) {
    if (!(score[b] > threshold)) continue;
    bool highest = true;
    for (std::size_t w = b - 2; w <= std::min(b + 2, bars); ++w) {
      if (!(score[b] >= score[w])) highest = false;
    }
    if (highest) peaks.push_back(b);
  }
  // Strongest first, because an accepted line shuts out its neighbours; equal scores stay in song
  // order, so the earlier line wins.
  std::stable_sort(peaks.begin(), peaks.end(), [&](std::size_t x, std::size_t y) { return score[x] > score[y]; });

  // The intro bar is seeded so that the spacing rule applies to it too: with the intro at 4, the
  // earliest further boundary is 8.
  std::vector<std::size_t> kept = {static_cast<std::size_t>(intro)};
  for (const std::size_t p : peaks) {
    const bool close = std::any_of(kept.begin(), kept.end(), [&](std::size_t q) {
      return std::abs(static_cast<std::ptrdiff_t>(p) - static_cast<std::ptrdiff_t>(q)) <= kClosestBoundary;
    });
    // A fader coming down takes groups under their activity floor and the level down bar by bar, which scores
    // like a section change; the fade's bars belong to the section it fades.
    const bool in_fade = fade_bar && p > *fade_bar;
    if (close || in_fade || p + 1 >= bars) continue;
    kept.push_back(p);
  }
  // Added only after the spacing checks, so the last section may be shorter than the others: in 20
  // bars, a boundary at 18 can stand.
  kept.push_back(bars);
  std::sort(kept.begin(), kept.end());
  kept.erase(std::unique(kept.begin(), kept.end()), kept.end());
  if (intro > 0) kept.insert(kept.begin(), 0);

  for (std::size_t i = 0; i + 1 < kept.size(); ++i) out.spans.push_back({kept[i], kept[i + 1]});
  return out;
}

}  // namespace vorn::structure
