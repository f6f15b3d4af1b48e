/*
 * Judges whether a song can jump from bar line out to bar line in, and how far the cut should move
 * off those lines. new_join_context prepares the similarity ranks, bar lengths and lead spans from
 * the structure map. join_problems then tests one pair against them and stores its verdict, shifts
 * and carry flags in the context, and check_edit runs it over the joins of a proposed edit. The
 * context points at the map, which must outlive it, and is written to while judging, so threads
 * can't share one without a lock.
 */
#include "core/edits/join_context.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/edits/statistics.hpp"
#include "core/structure/numeric.hpp"
#include "core/structure/signal_sums.hpp"

namespace vorn::edits {
namespace {

using structure::Span;

// The step of the shift and start-offset searches, and how near a span a cut point may come.
constexpr double kShiftStep = 0.02;
// For a span from 10.0 to 12.0, a cut at 9.95 counts as a hit and one at 9.85 does not.
constexpr double kSpanMargin = 0.1;
// Similarities at or above this mean the two sides are alike enough to pass over the finer tests.
constexpr double kAlike = 0.9;

const std::vector<Span> kNoSpans{Span{-1.0, -1.0}};

std::vector<Span> spans_or_none(const std::vector<Span>& spans) { return spans.empty() ? kNoSpans : spans; }

// trunc(x), saturating at the limits of a signed 64-bit count; NaN gives 0.
std::int64_t whole_steps(double x) {
  // Converting a NaN or an out-of-range double to an integer is undefined, so these cases are
  // settled before the cast.
  if (std::isnan(x)) return 0;
  constexpr auto lo = static_cast<double>(std::numeric_limits<std::int64_t>::min());
  constexpr auto hi = static_cast<double>(std::numeric_limits<std::int64_t>::max());
  if (x <= lo) return std::numeric_limits<std::int64_t>::min();
  // As a double, the largest 64-bit count rounds up to 2^63, which no longer fits. The test
  // therefore has to include equality.
  if (x >= hi) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(std::trunc(x));
}

// Whether some span comes within the margin of t.
bool hit(const std::vector<Span>& spans, double t) {
  return std::any_of(spans.begin(), spans.end(),
                     [&](const Span& s) { return s.start < t + kSpanMargin && s.end > t - kSpanMargin; });
}

// The smaller (larger) of two values, one that is NaN left out.
double min_of_measured(double a, double b) { return std::fmin(a, b); }
double max_of_measured(double a, double b) { return std::fmax(a, b); }

double mean(std::span<const double> values) {
  double sum = 0;
  for (double v : values) sum += v;
  return values.empty() ? std::numeric_limits<double>::quiet_NaN() : sum / static_cast<double>(values.size());
}

double dot(const std::vector<double>& a, const std::vector<double>& b) {
  const std::size_t n = std::min(a.size(), b.size());
  double sum = 0;
  for (std::size_t k = 0; k < n; ++k) sum += a[k] * b[k];
  return sum;
}

structure::Key key_of(const structure::BarKey& key) { return structure::Key{key.tonic, key.mode}; }

// The share of the groups that play through bar line `out` which still play in bar `in`; 1 when none play through.
double kept_share(const std::vector<std::vector<std::uint8_t>>& active, std::uint64_t out, std::uint64_t in) {
  // Without activity rows for both bars there is no evidence of a loss, so the share is 1. The
  // caller must pass out of at least 1, because the bar before it is read.
  if (active.size() <= std::max(out, in)) return 1.0;
  const auto& before = active[out - 1];
  const auto& at = active[out];
  const auto& after = active[in];
  std::uint64_t through = 0;
  std::uint64_t stopped = 0;
  for (std::size_t g = 0; g < at.size(); ++g) {
    // A group counts only when it plays on both sides of the line. With four such groups, one of
    // them silent in bar in, the share is 0.75.
    if (g >= before.size() || before[g] == 0 || at[g] == 0) continue;
    ++through;
    if (g < after.size() && after[g] == 0) ++stopped;
  }
  if (through == 0) return 1.0;
  return 1.0 - static_cast<double>(stopped) / static_cast<double>(through);
}

// The shift that brings the join back 0.04 s before a lead-in phrase starting shortly before bar line `in`, when
// one stands clear of what precedes it and the new cut-out point is free of the lead.
std::optional<double> pickup_shift(const JoinContext& c, std::uint64_t out, std::uint64_t in) {
  const auto& bars = c.map->bars;
  const double L = bars[out];
  const double W = bars[in];
  for (const Span& candidate : c.spans) {
    const double a = candidate.start;
    // The phrase has to begin in the bar before the target, more than 0.08 s ahead of the line,
    // and last at least until shortly before it. The first span in the list that meets all the
    // conditions wins.
    if (!(a >= bars[in - 1] && a < W - 0.08 && candidate.end > W - 0.25)) continue;
    // Finds the latest lead that ended before this phrase. A gap under 0.3 s means the phrase
    // continues something, and cutting in there would split it.
    std::optional<double> prev;
    for (const Span& s : c.spans) {
      if (s.end < a - 0.01 && (!prev || s.end > *prev)) prev = s.end;
    }
    if (prev && a - *prev < 0.3) continue;
    // With the target line at 40.0 and the phrase at 39.5, X is 0.54: the song is re-entered at
    // 39.46, and an exit line at 20.0 moves to 19.46. Both points move by the same amount, so the
    // length of the edit is kept.
    const double X = W - a + 0.04;
    const double p = L - X;
    const bool crossed = std::any_of(c.spans.begin(), c.spans.end(),
                                     [&](const Span& s) { return s.start < p + 0.03 && s.end > p - 0.03; });
    if (crossed) continue;
    // Adds up the lead in the stretch between p and L, which the lead-in replaces. More than 30
    // percent of it sung or played would lose too much. X is above 0.12 here, so the division is
    // not by zero.
    double covered = 0;
    for (const Span& s : c.spans) covered += std::max(0.0, std::min(s.end, L) - std::max(s.start, p));
    if (!(covered / (L - p) <= 0.3)) continue;
    return -structure::round_to(X, 3);
  }
  return std::nullopt;
}

// finer marks a shift that still touches some lead span but no phrase end at the cut-out or phrase
// start at the cut-in. cuts_phrase means no shift was found, and join_problems refuses the join.
struct LeadShift {
  double shift = 0;
  bool finer = false;
  bool cuts_phrase = false;
};

// The first shift, nearest the bar lines first and earlier before later, whose two cut points stay clear of the
// lead: first of every span, then of the spans that end (at the cut-out) and begin (at the cut-in) a phrase.
LeadShift shift_off_the_lead(const JoinContext& c, std::uint64_t out, std::uint64_t in) {
  const auto& bars = c.map->bars;
  const double L = bars[out];
  const double W = bars[in];
  const double bar_len = L - bars[out - 1];
  // The search reaches one bar earlier but only half a bar later. For a bar of 2.0 s that is up to
  // 100 steps back and 50 forward.
  const std::int64_t m = whole_steps(bar_len / kShiftStep);
  if (m < 0) return {.cuts_phrase = true};
  const double half = bar_len / 2;
  const auto first_clear = [&](auto&& clear) -> std::optional<double> {
    if (clear(0.0)) return 0.0;
    for (std::int64_t i = 1; i <= m; ++i) {
      const double r = static_cast<double>(i) * kShiftStep;
      if (clear(-r)) return -r;
      if (r <= half && clear(r)) return r;
    }
    return std::nullopt;
  };
  // One shift has to clear both points at once, because the join moves as a whole. The narrower
  // lists are asked only when no shift clears all the spans.
  auto found = first_clear([&](double r) { return !hit(c.spans, L + r) && !hit(c.spans, W + r); });
  if (!found) found = first_clear([&](double r) { return !hit(c.spans_out, L + r) && !hit(c.spans_in, W + r); });
  if (!found) return {.cuts_phrase = true};
  return {.shift = *found, .finer = hit(c.spans, L + *found) || hit(c.spans, W + *found)};
}

// Moves the join earlier by half (a fill mark of 1) or all of the bar before the target, when the target is led
// into by a drum fill, the bar left is not, and the two bars are as long.
double drum_shift(const JoinContext& c, std::uint64_t out, std::uint64_t in) {
  // Without drums, or without fill marks for both bars, the join stays on its lines.
  if (!c.has_drums || c.fill.size() < std::max(out, in)) return 0.0;
  const std::uint8_t f = c.fill[in - 1];
  if (f == 0 || c.fill[out - 1] != 0) return 0.0;
  const double factor = f == 1 ? 0.5 : 1.0;
  const auto& bars = c.map->bars;
  const double len_out = bars[out] - bars[out - 1];
  const double len_in = bars[in] - bars[in - 1];
  // The shifted cut must land at the same place within both bars, so their lengths may differ by
  // at most 10 ms after scaling. With two bars of 2.0 s, a mark of 1 gives -1.0 and a higher mark
  // gives -2.0.
  if (!(std::abs(len_out - len_in) * factor <= 0.01)) return 0.0;
  return -len_in * factor;
}

}  // namespace

std::size_t BarJoinHash::operator()(const BarJoin& join) const noexcept {
  // Mixing only one of the two lines before the xor keeps a join and its reverse from sharing a
  // hash as a matter of course.
  return std::hash<std::uint64_t>{}(join.first * 0x9e3779b97f4a7c15ULL ^ join.second);
}

std::size_t VerdictKeyHash::operator()(const VerdictKey& key) const noexcept {
  return BarJoinHash{}({key.out, (key.in << 1) | (key.into_ending ? 1U : 0U)});
}

std::vector<double> sorted_upper_triangle(std::size_t n, std::span<const std::vector<double>> rows) {
  // One bar or none has no pairs to compare, so a plain 0 to 1 scale stands in and the ranking
  // still has values to work on.
  if (n <= 1) return {0.0, 1.0};
  std::vector<double> values;
  values.reserve(n * (n - 1) / 2);
  for (std::size_t j = 0; j < n && j < rows.size(); ++j) {
    // Takes each pair of bars once and leaves out the diagonal, where a bar meets itself. Four
    // full rows give six values.
    for (std::size_t i = j + 1; i < n && i < rows[j].size(); ++i) values.push_back(rows[j][i]);
  }
  // std::sort needs a consistent order, which a plain less-than does not give once a NaN is among
  // the values.
  std::sort(values.begin(), values.end(), total_order_less);
  return values;
}

JoinContext new_join_context(const structure::StructureMap& map, std::vector<std::vector<double>> sim) {
  JoinContext c;
  c.map = &map;
  const std::uint64_t n = structure::bar_count(map);
  c.bar_count = n;
  c.sim = std::move(sim);
  c.chroma_sim.assign(n, std::vector<double>(n, 0.0));
  for (std::uint64_t i = 0; i < n && i < map.chroma.size(); ++i) {
    for (std::uint64_t j = 0; j < n && j < map.chroma.size(); ++j)
      c.chroma_sim[i][j] = dot(map.chroma[i], map.chroma[j]);
  }
  c.sim_sorted = sorted_upper_triangle(n, c.sim);
  c.chroma_sorted = sorted_upper_triangle(n, c.chroma_sim);

  std::vector<double> d(n);
  // Bar k runs from line k to line k + 1, so the map must hold one more line than it has bars.
  for (std::uint64_t k = 0; k < n; ++k) d[k] = map.bars[k + 1] - map.bars[k];
  const std::span<const double> lengths(d);
  c.bar_len_before.assign(n + 1, 0.0);
  c.bar_len_after.assign(n + 1, 0.0);
  if (n > 0) {
    c.bar_len_before[0] = d[0];
    for (std::uint64_t i = 1; i <= n; ++i) {
      const std::uint64_t from = i >= 4 ? i - 4 : 0;
      c.bar_len_before[i] = median(lengths.subspan(from, i - from));
    }
    for (std::uint64_t i = 0; i < n; ++i) c.bar_len_after[i] = median(lengths.subspan(i, std::min(i + 4, n) - i));
    c.bar_len_after[n] = d[n - 1];
  }

  c.spans = spans_or_none(map.lead_spans);
  c.spans_in = spans_or_none(map.lead_spans_in);
  c.spans_out = spans_or_none(map.lead_spans_out);
  c.fill = map.fill.empty() ? std::vector<std::uint8_t>(n, 0) : map.fill;
  c.has_drums = std::find(map.groups.begin(), map.groups.end(), "drums") != map.groups.end();
  return c;
}

JoinVerdict join_problems(JoinContext& c, std::uint64_t out, std::uint64_t in, bool into_ending) {
  // The ending flag is part of the key because it changes the allowed drop in level. The shifts do
  // not depend on it and are stored under the two lines alone.
  const VerdictKey key{out, in, into_ending};
  if (const auto known = c.verdicts.find(key); known != c.verdicts.end()) return known->second;

  const std::uint64_t n = c.bar_count;
  if (out == in || out == 0 || in == 0 || out >= n || in >= n) {
    JoinVerdict edge{.ok = false, .quality = 0, .problem = std::string(problem_edge)};
    // Only joins between the track's own bar lines are kept, so a caller's stray indices can't grow the table.
    if (out <= n && in <= n) c.verdicts.emplace(key, edge);
    return edge;
  }

  const structure::StructureMap& map = *c.map;
  const auto& s = c.sim;
  const auto& ch = c.chroma_sim;
  const double c_after = percentile_rank(c.chroma_sorted, ch[out][in]);
  const double c_before = percentile_rank(c.chroma_sorted, ch[out - 1][in - 1]);
  const double c_min = std::min(c_after, c_before);
  const double c_max = std::max(c_after, c_before);
  // The pair at out and in compares the bar that would have followed with the one that now does;
  // the pair one lower compares the two bars leading up to the lines. The weaker match counts.
  const double g = min_of_measured(s[out - 1][in - 1], s[out][in]);
  const double kept = kept_share(map.active, out, in);
  const double key_match = structure::key_similarity(key_of(map.bar_key[out - 1]), key_of(map.bar_key[in]));
  const std::span<const double> db(map.bar_db);
  const std::uint64_t before_from = out >= 2 ? out - 2 : 0;
  const std::uint64_t after_to = std::min<std::uint64_t>(in + 2, db.size());
  // Compares up to two bars before the exit with up to two from the entry. From -10 dB to -15 dB
  // is a drop of 5, which is refused in general but allowed into an ending, where the limit is 6.
  const double drop = mean(db.subspan(before_from, out - before_from)) - mean(db.subspan(in, after_to - in));
  const double L = map.bars[out];
  const double W = map.bars[in];

  const std::optional<double> pickup = pickup_shift(c, out, in);
  const auto crosses = [&](double t) {
    return std::any_of(c.spans.begin(), c.spans.end(),
                       [&](const Span& sp) { return sp.start < t - 0.05 && sp.end > t + 0.05; });
  };
  const auto across = [&](std::uint64_t line) { return line < map.lead_across.size() && map.lead_across[line]; };
  // When the two sides are alike, the lead is taken to carry on across the join, so no shift is
  // searched. A pickup takes precedence either way.
  const bool risk = g < kAlike && (across(out) || across(in) || crosses(L) || crosses(W));
  LeadShift lead;
  if (pickup) {
    lead.shift = *pickup;
  } else if (risk) {
    lead = shift_off_the_lead(c, out, in);
  }
  const double drums = drum_shift(c, out, in);
  // Stored before the verdict is reached, so refused joins have entries too and a verdict found in
  // the cache has its shifts beside it.
  c.lead_shifts[{out, in}] = lead.shift;
  c.drum_shifts[{out, in}] = drums;
  c.carries[{out, in}] = Carry{.pickup = pickup.has_value(), .fill = drums != 0.0, .finer = lead.finer};

  const auto refused = [&](std::string_view word) {
    return JoinVerdict{.ok = false, .quality = 0, .problem = std::string(word)};
  };
  // The change in level at the join is held against the two changes the song makes itself at these
  // lines. A step of +3 against +1 and +2 differs by 2 and 1; the smaller is within 1.5, so it
  // passes.
  const double step = map.bar_db[in] - map.bar_db[out - 1];
  const double natural_out = map.bar_db[out] - map.bar_db[out - 1];
  const double natural_in = map.bar_db[in] - map.bar_db[in - 1];
  const double after_len = c.bar_len_after[in];

  JoinVerdict verdict;
  // The first test that fails names the problem, so changing their order changes the reasons that
  // are counted.
  if (lead.cuts_phrase) {
    // The logarithm treats faster and slower alike. Bars of 2.0 s and 2.1 s give about 0.049 and
    // are refused, while 2.0 s and 2.05 s give about 0.025 and pass.
    verdict = refused(problem_cuts_phrase);
  } else if (after_len > 0 && std::abs(std::log(c.bar_len_before[out] / after_len)) > 0.04) {
    verdict = refused(problem_tempo);
  } else if (key_match < 0.7 && ch[out][in] < kAlike) {
    verdict = refused(problem_key);
  } else if (g < kAlike && c_max < 0.6 && !(max_of_measured(ch[out][in], ch[out - 1][in - 1]) >= kAlike)) {
    verdict = refused(problem_chords);
  } else if (g < kAlike && kept < 0.6) {
    verdict = refused(problem_parts_drop);
  } else if (drop > (into_ending ? 6.0 : 4.0)) {
    verdict = refused(problem_energy);
  } else if (min_of_measured(std::abs(step - natural_out), std::abs(step - natural_in)) > 1.5) {
    verdict = refused(problem_level_jump);
  } else {
    // The weights add up to 1, so a join with full marks on all counts scores 1.0, or 0.85 when
    // the keys are not a perfect match.
    double q = 0.35 * percentile_rank(c.sim_sorted, s[out][in]) +
               0.25 * percentile_rank(c.sim_sorted, s[out - 1][in - 1]) + 0.2 * kept +
               0.2 * c_max * (0.5 * c_min + 0.5);
    if (key_match != 1.0) q *= 0.85;
    verdict = JoinVerdict{.ok = true, .quality = q, .problem = {}};
  }
  c.verdicts.emplace(key, verdict);
  return verdict;
}

// Looks only later than the line, within one bar, and gives the first point clear of phrase
// starts. It returns 0 when no lead runs across the line and nothing when the whole bar is taken.
std::optional<double> clear_cut_offset(const JoinContext& c, std::uint64_t bar) {
  const structure::StructureMap& map = *c.map;
  if (bar >= map.lead_across.size() || !map.lead_across[bar]) return 0.0;
  const std::uint64_t next = std::min(bar + 1, c.bar_count);
  const std::int64_t m = whole_steps((map.bars[next] - map.bars[bar]) / kShiftStep);
  for (std::int64_t i = 0; i <= m; ++i) {
    const double d = static_cast<double>(i) * kShiftStep;
    if (!hit(c.spans_in, map.bars[bar] + d)) return structure::round_to(d, 3);
  }
  return std::nullopt;
}

void check_edit(EditCheckState& state, std::vector<BarSegment> segments, std::vector<BarJoin> joins,
                JoinContext& context) {
  if (segments.empty()) return;
  for (std::size_t k = 0; k + 1 < segments.size(); ++k) {
    // Segments other than the last must span at least two bars; the last may be shorter.
    if (segments[k].second < segments[k].first + 2) return;
  }
  // At least one of the ranges to keep has to lie whole within a single segment. If must_keep is
  // empty, no edit gets past this test.
  const bool keeps_one = std::any_of(state.must_keep.begin(), state.must_keep.end(), [&](const BarSegment& range) {
    return std::any_of(segments.begin(), segments.end(), [&](const BarSegment& segment) {
      return segment.first <= range.first && range.second <= segment.second;
    });
  });
  if (!keeps_one || segments.size() - 1 > state.max_joins) return;

  JudgedEdit judged;
  judged.join_q.reserve(joins.size());
  for (std::size_t i = 0; i < joins.size(); ++i) {
    const auto [out, in] = joins[i];
    // Only the last join can lead into the ending, from eight bars before the hit onwards: with
    // the hit at bar 64, an entry at 56 counts and one at 55 does not. Adding to in avoids an
    // unsigned subtraction below zero.
    const bool into_ending = i + 1 == joins.size() && !state.on_button && in + 8 >= state.hit_bar;
    const JoinVerdict verdict = join_problems(context, out, in, into_ending);
    if (!verdict.ok) {
      // An edit is counted once, under the problem of its first failing join. problem_order keeps
      // the words in the order they first came up.
      auto [word, fresh] = state.tally.try_emplace(verdict.problem, 0);
      if (fresh) state.problem_order.push_back(verdict.problem);
      ++word->second;
      return;
    }
    judged.join_q.push_back(verdict.quality);
  }
  // Runs only once all the joins have passed. The verdict itself carries no shifts, so they are
  // read from the tables join_problems filled.
  for (const BarJoin& join : joins) {
    const auto lead = context.lead_shifts.find(join);
    const auto drum = context.drum_shifts.find(join);
    const auto carry = context.carries.find(join);
    judged.lead_shift.push_back(lead == context.lead_shifts.end() ? 0.0 : lead->second);
    judged.drum_shift.push_back(drum == context.drum_shifts.end() ? 0.0 : drum->second);
    judged.carry.push_back(carry == context.carries.end() ? Carry{} : carry->second);
  }
  judged.segments = std::move(segments);
  state.judged.push_back(std::move(judged));
}

}  // namespace vorn::edits
