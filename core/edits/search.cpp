/*
 * Builds cut-down edits of a song to a target length out of runs of whole bars that must keep a
 * hook phrase. The structure map and the hook phrases give sorted lists of cut, start and ending
 * bar lines. Nested loops combine these into one to three segments, and check_edit judges each
 * combination, gathering accepted edits and problem counts in a shared EditCheckState. Accepted
 * edits are then scored, ranked and thinned to a few varied picks; with none accepted, a coarse
 * grid is retried finer before a refusal is worded. The point lists must be ready before
 * enumeration starts, because the loops stop early on their ascending order.
 */
#include "core/edits/search.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <limits>
#include <set>
#include <utility>

#include "core/cutdown/frames.hpp"
#include "core/edits/join_context.hpp"
#include "core/edits/overlap.hpp"
#include "core/edits/statistics.hpp"

namespace vorn::edits {
namespace {

using cutdown::Candidate;
using cutdown::seconds_text;

// The search's limits for one length class, seconds unless named otherwise.
struct ClassLimits {
  double phrase_limit;  // the longest a hook phrase may last
  std::uint64_t most_joins;
  bool three_segment_buttons;
  double ring_least;  // a button's ring-out
  double ring_most;
  double kept_tail_most;  // the most of a real ending's tail an edit keeps
};

// The three ring and tail values decide how much of x is left for bars: a Short button edit of 15
// s needs 12 to 14 s of bars before its button, as 1 to 3 s ring out.
ClassLimits limits_for(double x) {
  switch (length_class(x)) {
    case LengthClass::Short: return {11, 1, false, 1.0, 3.0, 1.5};
    case LengthClass::Medium: return {20, 2, true, 1.25, 3.75, 2.0};
    case LengthClass::Long: return {40, 2, true, 1.25, 3.75, 2.0};
  }
  // Reached only for a value outside the enum; all limits are then zero.
  return {};
}

// Ring-outs of two- and three-segment button edits are sums of bar times: allow for their rounding.
constexpr double kRingSlack = 1e-9;
// How much shorter than asked an own-ending edit may be when it plays the song's whole natural tail, seconds.
constexpr double kNaturalTailShortfall = 1.5;
// The bar lines before a hook phrase an edit may start from, in grid steps: two always, four where they are a cut
// point or lie in the phrase's section.
constexpr std::uint64_t kFreeLeadSteps = 2;
constexpr std::uint64_t kMostLeadSteps = 4;
// Ending starts counted back from the final hit's bar, and how far before it a cut point may start the ending.
constexpr std::uint64_t kEndingLeads[] = {1, 2, 4, 8};
constexpr std::uint64_t kEndingReach = 8;
// A button must not be more than this much quieter than the bar before it, dB.
constexpr double kButtonLevelDrop = 3;
// The most edits one search accepts. The grid keeps real songs far below it (a few thousand at most); a pathological
// map of hundreds of short bars could otherwise hold millions of judged edits in memory. Edits met after it are not
// judged, so the ones kept are the first found, which start earliest.
constexpr std::size_t kMostAccepted = 20000;
constexpr std::size_t kTopKept = 24;
constexpr std::size_t kMostPicks = 3;
// An overlap equal to the limit already counts as too much, in both passes.
constexpr double kFirstPassOverlap = 0.75;
constexpr double kSecondPassOverlap = 0.6;
constexpr double kLikelyJoin = 0.7;
constexpr std::size_t kLikelyJoinsBelow = 3;

// Hook phrases too long for a class are cut into pieces of this many bars, longest first.
constexpr std::uint64_t kPhrasePieces[] = {16, 8, 4, 2};

std::string no_decimals(double seconds) { return fmt::format("{:.0f}", seconds); }

// The search's working state for one call.
struct Search {
  const structure::StructureMap& map;
  const std::vector<double>& bars;
  // `bars` holds n + 1 lines, so bar b runs from bars[b] to bars[b + 1] and n itself starts no
  // bar.
  std::uint64_t n;  // the bar count, the index of the last bar line
  double x;
  std::uint64_t step;
  bool on_button;
  ClassLimits limits;
  // This list and the three below are ascending and free of duplicates; the early breaks and
  // binary searches depend on it.
  std::vector<std::uint64_t> cuts{};
  std::vector<std::uint64_t> starts{};
  std::vector<std::uint64_t> buttons{};
  std::vector<std::uint64_t> ending_starts{};
  std::map<std::uint64_t, double> shortest_ending{};  // from an ending start: hit plus kept tail
  std::map<std::uint64_t, double> natural_ending{};   // from an ending start: to the end of the sound
  JoinContext* joins = nullptr;
  EditCheckState* state = nullptr;

  double at(std::uint64_t bar_line) const { return bars[bar_line]; }

  // Derives the joins from neighbouring segments: {s, c}, {a, b} gives the one join (c, a), and a
  // single segment gives none. The pairs are built before the segments are moved away. The method
  // can be const because results go through the `state` pointer.
  void offer(std::vector<BarSegment> segments) const {
    // The cap counts accepted edits, not offered ones. The loops go on running after it, but each
    // further offer returns here.
    if (state->judged.size() >= kMostAccepted) return;
    std::vector<BarJoin> pairs;
    for (std::size_t k = 0; k + 1 < segments.size(); ++k) pairs.emplace_back(segments[k].second, segments[k + 1].first);
    check_edit(*state, std::move(segments), std::move(pairs), *joins);
  }

  // The buttons after `after` whose ring-out, `remaining` − (B[b] − B[after]), lies within the class's range with
  // the slack, as positions in `buttons`: ring-outs fall as buttons get later.
  std::pair<std::size_t, std::size_t> buttons_in_range(std::uint64_t after, double remaining) const {
    // Strictly after `after`, so the last segment has at least one bar.
    const auto from_it = std::upper_bound(buttons.begin(), buttons.end(), after);
    // With 15 s remaining, `after` at 40 s and a button at 53 s, 13 s are used up and the button
    // rings for 2 s.
    const auto ring = [&](std::uint64_t b) { return remaining - (at(b) - at(after)); };
    const auto first = std::partition_point(from_it, buttons.end(),
                                            [&](std::uint64_t b) { return ring(b) > limits.ring_most + kRingSlack; });
    // The end of the half-open range: the first button whose ring-out is too short. Both partition
    // points need bar times that rise with the index.
    const auto last = std::partition_point(first, buttons.end(),
                                           [&](std::uint64_t b) { return ring(b) >= limits.ring_least - kRingSlack; });
    return {static_cast<std::size_t>(first - buttons.begin()), static_cast<std::size_t>(last - buttons.begin())};
  }

  // Walks edits of one, two and, where the class allows it, three segments, with the last one
  // ending on a button. Segments run forward through the song and each join skips at least one
  // bar, since the next segment starts strictly after the previous cut. `l1` and `l2` are the
  // seconds used up before the last segment.
  void enumerate_buttons() const {
    const bool three = limits.three_segment_buttons;
    for (const std::uint64_t s : starts) {
      const auto [one_from, one_to] = buttons_in_range(s, x);
      for (std::size_t i = one_from; i < one_to; ++i) {
        const std::uint64_t b = buttons[i];
        const double r = x - (at(b) - at(s));
        // One segment gets the exact limits, without the slack that buttons_in_range allows. The
        // song must also last until the ring-out ends, x seconds after s.
        if (r >= limits.ring_least && r <= limits.ring_most && at(s) + x <= map.duration) offer({{s, b}});
      }
      for (const std::uint64_t c : cuts) {
        if (c <= s) continue;
        const double l1 = at(c) - at(s);
        // Later cuts only make l1 longer, so once even the shortest ring-out no longer fits, none
        // of them can work.
        if (x < limits.ring_least + l1) break;
        for (const std::uint64_t a : cuts) {
          if (a <= c || a >= n) continue;
          const auto [two_from, two_to] = buttons_in_range(a, x - l1);
          for (std::size_t i = two_from; i < two_to; ++i) {
            // The last segment sounds from `a` for all the time left, ring-out included. With x =
            // 30 and l1 = 12 it needs 18 s of song after `a`.
            if (at(a) + x - l1 <= map.duration) offer({{s, c}, {a, buttons[i]}});
          }
          if (!three) continue;
          for (const std::uint64_t c2 : cuts) {
            if (c2 <= a || c2 >= n) continue;
            const double l2 = l1 + at(c2) - at(a);
            if (x < limits.ring_least + l2) break;
            for (const std::uint64_t a2 : cuts) {
              if (a2 <= c2 || a2 >= n) continue;
              const auto [three_from, three_to] = buttons_in_range(a2, x - l2);
              for (std::size_t i = three_from; i < three_to; ++i) {
                if (at(a2) + x - l2 <= map.duration) offer({{s, c}, {a, c2}, {a2, buttons[i]}});
              }
            }
          }
        }
      }
    }
  }

  // The last segment runs from an ending start to the last bar line. An edit fits when its bars
  // plus `shortest` are at most x and its bars plus `natural` reach at least `lo`; between these
  // two the tail can be kept in part or whole. The class's join limit is not looked at here but
  // handed over in state.max_joins.
  void enumerate_own_ending() const {
    const double lo = x - kNaturalTailShortfall;
    for (const std::uint64_t s : starts) {
      for (const std::uint64_t e : ending_starts) {
        const double shortest = shortest_ending.at(e);
        const double natural = natural_ending.at(e);
        // Without a join the edit is the ending itself, so its start must also be an ending start.
        if (e == s && shortest <= x && natural >= lo) offer({{s, n}});
        for (const std::uint64_t c : cuts) {
          if (c <= s) continue;
          if (c >= e) break;
          const double l1 = at(c) - at(s);
          // `shortest` is fixed for this ending and l1 grows with c, so later cuts overrun x too.
          if (x < shortest + l1) break;
          if (natural + l1 >= lo) offer({{s, c}, {e, n}});
          for (const std::uint64_t a : cuts) {
            if (a <= c) continue;
            if (a >= e) break;
            for (const std::uint64_t c2 : cuts) {
              if (c2 <= a) continue;
              if (c2 >= e) break;
              const double l2 = at(c2) - at(a);
              // The window for the middle segment. With x = 30, lo = 28.5, l1 = 10, shortest = 8
              // and natural = 11, it may last from 7.5 to 12 s.
              if (lo - l1 - natural <= l2 && l2 <= x - l1 - shortest) offer({{s, c}, {a, c2}, {e, n}});
            }
          }
        }
      }
    }
  }
};

// A set iterates in ascending order without duplicates, which is the order the loops rely on.
std::vector<std::uint64_t> sorted(const std::set<std::uint64_t>& values) { return {values.begin(), values.end()}; }

// The grid restarts at each section's first bar: a section from 8 to 15 with step 4 gives 8, 12
// and 15. The section end is added by itself because the steps may miss it. A step of 0 would
// never leave the loop; cutdown_search raises it to 1 first.
std::vector<std::uint64_t> cut_points(const structure::StructureMap& map, const std::vector<BarSegment>& phrases,
                                      std::uint64_t step, std::uint64_t n) {
  std::set<std::uint64_t> cuts;
  for (const structure::Section& section : map.sections) {
    for (std::uint64_t c = section.start; c < section.end; c += step) cuts.insert(c);
    cuts.insert(section.end);
  }
  for (const auto& [start, end] : phrases) {
    cuts.insert(start);
    cuts.insert(end);
  }
  // Cuts index `bars`, whose last entry is n.
  std::erase_if(cuts, [&](std::uint64_t c) { return c > n; });
  return sorted(cuts);
}

std::vector<std::uint64_t> start_points(const structure::StructureMap& map, const std::vector<BarSegment>& phrases,
                                        const std::vector<std::uint64_t>& cuts, std::uint64_t step) {
  const std::uint64_t intro = map.intro_bar;
  std::set<std::uint64_t> starts = {intro};
  for (const structure::Section& section : map.sections) {
    if (section.label != "quiet" && section.start >= intro) starts.insert(section.start);
  }
  for (const auto& phrase : phrases) {
    const std::uint64_t p = phrase.first;
    starts.insert(p);
    for (std::uint64_t k = 1; k <= kMostLeadSteps; ++k) {
      // Compared as a sum because the values are unsigned: p - k * step would wrap below zero. It
      // also keeps lead-ins from starting before the intro bar.
      if (intro + k * step > p) break;
      const std::uint64_t s = p - k * step;
      const bool anchored =
          std::binary_search(cuts.begin(), cuts.end(), s) ||
          std::any_of(map.sections.begin(), map.sections.end(),
                      [&](const structure::Section& section) { return section.start <= s && p <= section.end; });
      // With step 2, intro 4 and a phrase at 16, bars 14 and 12 are always starts, while 12's
      // predecessors 10 and 8 need an anchor.
      if (k <= kFreeLeadSteps || anchored) starts.insert(s);
    }
  }
  return sorted(starts);
}

// Collects hook phrase ends and every phrase-length step inside sections that are not quiet and
// start after the intro bar, then drops those that cannot serve as an ending. A phrase end may
// therefore be a button even inside a quiet section.
std::vector<std::uint64_t> button_points(const structure::StructureMap& map, const std::vector<BarSegment>& phrases,
                                         double ring_least, std::uint64_t n) {
  const std::uint64_t intro = map.intro_bar;
  // A phrase length of 0 would keep the loop below from advancing, so 4 bars stand in.
  const std::uint64_t phrase = map.phrase == 0 ? 4 : map.phrase;
  std::set<std::uint64_t> buttons;
  for (const auto& p : phrases) buttons.insert(p.second);
  for (const structure::Section& section : map.sections) {
    if (section.label == "quiet" || section.start <= intro) continue;
    for (std::uint64_t b = section.start; b < section.end; b += phrase) buttons.insert(b);
  }
  std::erase_if(buttons, [&](std::uint64_t b) {
    // The order matters: intro < b makes b - 1 a valid index, and b < n makes b one, before the
    // levels are read. After a bar at -10 dB a button may be as low as -13 dB.
    return !(intro < b && b < n && map.bars[b] + ring_least <= map.duration &&
             map.bar_db[b] >= map.bar_db[b - 1] - kButtonLevelDrop);
  });
  return sorted(buttons);
}

// A running sum, so the hook time between two bar lines is the difference of their entries. With 2
// s bars, n = 5 and hook bars 2 and 3 it is 0, 0, 0, 2, 4, 4. Bars are marked first so that
// overlapping hook sections count once. The map must have a hook.
std::vector<double> hook_seconds(const structure::StructureMap& map, std::uint64_t n) {
  std::vector<bool> marked(n, false);
  for (const std::uint64_t index : map.hook->sections) {
    const structure::Section& section = map.sections[index];
    for (std::uint64_t b = section.start; b < std::min(section.end, n); ++b) marked[b] = true;
  }
  std::vector<double> cum(n + 1, 0.0);
  for (std::uint64_t i = 1; i <= n; ++i) cum[i] = cum[i - 1] + (marked[i - 1] ? map.bars[i] - map.bars[i - 1] : 0.0);
  return cum;
}

// The weakest join decides: qualities 0.9 and 0.65 give "Unsure". An edit without joins counts as
// 1.0, and a song without a beat grid never gets "Likely".
std::string confidence_of(const Candidate& pick, bool grid) {
  const double lowest = pick.join_q.empty() ? 1.0 : *std::min_element(pick.join_q.begin(), pick.join_q.end());
  return grid && pick.join_q.size() < kLikelyJoinsBelow && lowest >= kLikelyJoin ? "Likely" : "Unsure";
}

// The best edits, varied: first each of another shape and mostly other bars than those picked, then, while fewer
// than three, any other that shares less still.
std::vector<Candidate> pick_varied(const std::vector<Candidate>& ranked, bool grid) {
  std::vector<Candidate> picks;
  // True for everything while nothing is picked, so the top-ranked edit is always the first pick.
  const auto apart = [&](const Candidate& c, double most, bool other_kind) {
    return std::all_of(picks.begin(), picks.end(), [&](const Candidate& p) {
      return (!other_kind || p.kind != c.kind) && edit_overlap(p.segments, c.segments) < most;
    });
  };
  for (const Candidate& c : ranked) {
    if (picks.size() >= kMostPicks) break;
    if (apart(c, kFirstPassOverlap, true)) picks.push_back(c);
  }
  for (const Candidate& c : ranked) {
    if (picks.size() >= kMostPicks) break;
    if (std::find(picks.begin(), picks.end(), c) != picks.end()) continue;
    if (apart(c, kSecondPassOverlap, false)) picks.push_back(c);
  }
  // Written only after both passes, so that until then the picks remain plain copies that
  // std::find can match against `ranked`.
  for (Candidate& p : picks) p.confidence = confidence_of(p, grid);
  return picks;
}

}  // namespace

// Whole hook sections that fit the class limit are preferred, and phrase_bars is then left as it
// was. Otherwise the sections are cut into equal pieces, and the first piece size that yields any
// phrase is used alone. A 16-bar section of 2 s bars under an 11 s limit fails at 16 and 8 bars
// and gives four 4-bar phrases.
HookPhrases hook_phrases(const structure::StructureMap& map, double length) {
  if (!map.hook) return {};
  const std::vector<double>& bars = map.bars;
  const double limit = limits_for(length).phrase_limit;
  std::vector<BarSegment> sections;
  for (const std::uint64_t index : map.hook->sections) {
    sections.emplace_back(map.sections[index].start, map.sections[index].end);
  }
  HookPhrases found;
  for (const auto& [start, end] : sections) {
    if (bars[end] - bars[start] <= limit) found.phrases.emplace_back(start, end);
  }
  if (!found.phrases.empty()) return found;
  for (const std::uint64_t u : kPhrasePieces) {
    for (const auto& [start, end] : sections) {
      // Pieces are counted from the section start and a shorter rest is dropped: 10 bars in pieces
      // of 4 give two phrases, and the last two bars belong to none.
      for (std::uint64_t i = start; i + u <= end; i += u) {
        if (bars[i + u] - bars[i] <= limit) found.phrases.emplace_back(i, i + u);
      }
    }
    if (!found.phrases.empty()) {
      found.phrase_bars = u;
      return found;
    }
  }
  return found;
}

// Runs one search in one ending mode. The result has either ranked edits with picks, or a refusal
// text; notes may come with both. `map` must outlive the call's work, and map.bars must hold at
// least one line, since n is its size minus one.
SearchResult cutdown_search(const structure::StructureMap& map, const std::vector<std::vector<double>>& similarity,
                            double length, std::uint64_t step, bool on_button) {
  step = std::max<std::uint64_t>(step, 1);
  const double x = length;
  const std::vector<double>& bars = map.bars;
  const std::uint64_t n = bars.size() - 1;
  const ClassLimits limits = limits_for(x);
  SearchResult result;
  EditSearch& summary = result.summary;
  summary.length = x;
  summary.step = step;
  // Must live until scoring is done: scoring.lead_spans is a view of its spans, and the search
  // holds a pointer to it.
  JoinContext joins = new_join_context(map, std::vector<std::vector<double>>(similarity));

  if (!map.grid) summary.notes.emplace_back("no steady beat: cut on 2-second units, lower confidence");
  if (!map.hook) {
    summary.refusal = "no hook found to build the edit around";
    return result;
  }
  HookPhrases hook = hook_phrases(map, x);
  summary.phrases = hook.phrases;
  summary.phrase_bars = hook.phrase_bars;
  if (hook.phrases.empty()) {
    double shortest = std::numeric_limits<double>::infinity();
    for (const std::uint64_t index : map.hook->sections) {
      const structure::Section& section = map.sections[index];
      // Two bars is the smallest piece hook_phrases tries, so this names the shortest phrase that
      // was still too long; a one-bar section is measured whole.
      shortest = std::min(shortest, bars[std::min(section.end, section.start + 2)] - bars[section.start]);
    }
    summary.refusal = fmt::format("the hook's shortest whole phrase is {} s, too long for {} s", no_decimals(shortest),
                                  seconds_text(x));
    return result;
  }
  double shortest_phrase = std::numeric_limits<double>::infinity();
  for (const auto& [start, end] : hook.phrases) shortest_phrase = std::min(shortest_phrase, bars[end] - bars[start]);

  if (on_button && map.ending.kind != "real ending") {
    summary.notes.push_back(fmt::format("the song {}: the edit ends on a button",
                                        map.ending.kind == "fades out" ? "fades out" : "is cut off at the end"));
  }

  // Filled by position, so the order follows the members of Search. `joins` and `state` stay null
  // until just before the enumeration.
  Search search{map, bars, n, x, step, on_button, limits};
  search.cuts = cut_points(map, hook.phrases, step, n);
  search.starts = start_points(map, hook.phrases, search.cuts, step);

  ScoringContext scoring;
  scoring.map = &map;
  scoring.lead_spans = joins.spans;
  scoring.length = x;
  scoring.step = step;
  scoring.on_button = on_button;
  scoring.phrases = hook.phrases;
  const std::uint64_t hit_bar = map.ending.hit_bar.value_or(0);
  if (on_button) {
    search.buttons = button_points(map, hook.phrases, limits.ring_least, n);
    for (const structure::Section& section : map.sections) scoring.natural_boundaries.insert(section.start);
    for (const auto& phrase : hook.phrases) scoring.natural_boundaries.insert(phrase.second);
  } else {
    const double hit = map.ending.hit.value_or(0);
    const double end = map.ending.end.value_or(0);
    // The tail kept at the least: with the hit at 200 s and the end at 205 s, a Short edit keeps
    // 1.5 s. An end before the hit counts as no tail.
    const double kept = std::min(std::max(end - hit, 0.0), limits.kept_tail_most);
    // Tests the ending from one bar before the hit. If even that overruns x, no combination is
    // worth trying.
    if (hit - bars[hit_bar == 0 ? 0 : hit_bar - 1] + kept > x) {
      summary.refusal = fmt::format("the ending alone is longer than {} s", seconds_text(x));
      return result;
    }
    std::set<std::uint64_t> ending_starts = {hit_bar};
    for (const std::uint64_t back : kEndingLeads) {
      if (back <= hit_bar) ending_starts.insert(hit_bar - back);
    }
    for (const std::uint64_t c : search.cuts) {
      // A cut at or before the hit may start the ending if it is within 8 bars of it, or if
      // everything from there through the kept tail still fits x.
      if (c <= hit_bar && (hit_bar <= c + kEndingReach || hit + kept - bars[c] <= x)) ending_starts.insert(c);
    }
    search.ending_starts = sorted(ending_starts);
    for (const std::uint64_t e : search.ending_starts) {
      search.shortest_ending[e] = hit + kept - bars[e];
      search.natural_ending[e] = end - bars[e];
    }
    scoring.hit = hit;
    scoring.tail = end - hit;
  }
  scoring.hook_seconds = hook_seconds(map, n);
  for (const std::uint64_t s : search.starts) {
    // The intro bar is the song's own way in, so it gets offset 0 without asking for a clear cut.
    scoring.start_offsets[s] = s == map.intro_bar ? std::optional<double>(0.0) : clear_cut_offset(joins, s);
  }
  scoring.letters = std::max<std::uint64_t>(section_letters(map.sections).size(), 1);

  EditCheckState state;
  state.must_keep = hook.phrases;
  state.max_joins = limits.most_joins;
  state.on_button = on_button;
  state.hit_bar = hit_bar;
  search.joins = &joins;
  search.state = &state;
  if (on_button) {
    search.enumerate_buttons();
  } else {
    search.enumerate_own_ending();
  }

  if (!state.judged.empty()) {
    for (JudgedEdit& edit : state.judged) result.ranked.push_back(score_edit(scoring, std::move(edit)));
    // The swapped arguments put the highest score first; stability leaves equal scores in the
    // order found.
    std::stable_sort(result.ranked.begin(), result.ranked.end(),
                     [](const Candidate& a, const Candidate& b) { return total_order_less(b.score, a.score); });
    summary.found = result.ranked.size();
    summary.top = take_candidates(result.ranked, kTopKept);
    summary.picks = pick_varied(result.ranked, map.grid);
    summary.tally = state.tally;
    return result;
  }

  // Halves the grid, so 4 can go on to 2 and then 1, where the recursion ends. A finer result is
  // taken only if it has picks; otherwise the refusal below describes this call's own grid.
  if (step == 2 || step == 4) {
    const std::uint64_t finer = step / 2;
    SearchResult retry = cutdown_search(map, similarity, x, finer, on_button);
    if (!retry.summary.picks.empty()) {
      retry.summary.notes.push_back(
          fmt::format("joins on a {}-bar grid ({}-bar steps couldn't land on {} s)", finer, step, seconds_text(x)));
      return retry;
    }
  }

  // The causes are tested from the plainest on. For a Short button edit of 15 s the allowance is 1
  // s, so a 16 s hook is too long, a 14.5 s hook leaves no room to ring, and a 13 s hook moves on
  // to the tally.
  const double allowance = on_button ? limits.ring_least : limits.kept_tail_most;
  if (shortest_phrase > x) {
    summary.refusal = fmt::format("the hook is {} s, longer than {} s", no_decimals(shortest_phrase), seconds_text(x));
  } else if (shortest_phrase > x - allowance) {
    // The hook itself fits; what it leaves is too little for the ending to ring out.
    summary.refusal = fmt::format("the hook is {} s, which leaves no room for the ending to ring out in {} s",
                                  no_decimals(shortest_phrase), seconds_text(x));
  } else if (!state.tally.empty()) {
    summary.refusal = fmt::format("no edit keeping the hook passes the rules (most often: {})",
                                  most_often(state.tally, state.problem_order));
  } else {
    summary.refusal = fmt::format("no whole bars add up to {} s with the ending", seconds_text(x));
  }
  // Moved only now because the refusal text above still reads it.
  summary.tally = std::move(state.tally);
  return result;
}

// Tries the song's own ending first and falls back to buttons only when that gives no picks. If
// both fail, the refusal returned is the one about the own ending; if buttons work, that refusal
// is quoted in a note.
SearchResult search_own_ending_first(const structure::StructureMap& map,
                                     const std::vector<std::vector<double>>& similarity, double length,
                                     std::uint64_t step) {
  if (map.ending.kind != "real ending") return cutdown_search(map, similarity, length, step, true);
  SearchResult own = cutdown_search(map, similarity, length, step, false);
  if (!own.summary.picks.empty()) return own;
  SearchResult buttons = cutdown_search(map, similarity, length, step, true);
  if (buttons.summary.picks.empty()) return own;
  buttons.summary.notes.push_back(fmt::format("the song's own ending doesn't fit {} s ({}): ends on a button",
                                              seconds_text(length), own.summary.refusal.value_or("")));
  return buttons;
}

// Button mode whatever the song's ending; the full ranked list is dropped.
EditSearch search_summary(const structure::StructureMap& map, const std::vector<std::vector<double>>& similarity,
                          double length, std::uint64_t step) {
  return cutdown_search(map, similarity, length, step, true).summary;
}

EndingRoom ending_room(double length) {
  const ClassLimits limits = limits_for(length);
  return {limits.ring_least, limits.ring_most, limits.kept_tail_most, kNaturalTailShortfall};
}

}  // namespace vorn::edits
