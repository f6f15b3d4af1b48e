/*
 * Gives one edit its score for the asked length and records how its start and end are to be
 * rendered. `score_edit` sums join quality, the place of the hook, the section letters heard,
 * level steps at joins, the entry and the ending, with some weights set by the length class. The
 * start penalty is taken off before the ending is judged, because a lead-in found there gives it
 * back. An edit needs at least one segment, and its join lists hold one entry for each join.
 */
#include "core/edits/scoring.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <set>
#include <string>

#include "core/structure/numeric.hpp"

namespace vorn::edits {
namespace {

using structure::round_to;

// The terms that change with the length class.
struct ClassWeights {
  double start_bonus;
  double window_from;  // the hook window, as fractions of the target length
  double window_to;
  double hook_weight;
  double lead_time;   // seconds before which a hook counts as late-starting...
  double lead_floor;  // ...and the position factor it starts from
  double letter_weight;
  double comfortable_after_hit;  // the longest time after the final hit that still sounds like an ending
};

// The Short row has zeros for the window, lead and letter values because the scoring of short
// edits reads none of them. The window fractions scale with the length: a 24 s edit is Medium, so
// its hook window runs from 8 to 18.4 s.
ClassWeights weights_for(LengthClass c) {
  switch (c) {
    case LengthClass::Short: return {0.1, 0, 0, 1.0, 0, 0, 0, 2.5};
    case LengthClass::Medium: return {0.35, 10.0 / 30.0, 23.0 / 30.0, 1.0, 4, 0.3, 0.5, 3.5};
    case LengthClass::Long: return {0.6, 20.0 / 60.0, 40.0 / 60.0, 2.0, 8, 0.25, 1.0, 4.5};
  }
  return {};
}

// The lead-in may start up to three beats before the first bar line, never a whole bar.
constexpr std::uint64_t kMostLeadInBeats = 3;
// How close to a lead phrase a lead-in may start, seconds.
constexpr double kLeadInClearance = 0.05;

// Averages the half-open range `from` to `to`, cut off at the end of the list. A range without
// values gives NaN rather than 0, which would pass for a real level.
double mean_of(std::span<const double> values, std::size_t from, std::size_t to) {
  double sum = 0;
  std::size_t n = 0;
  for (std::size_t i = from; i < to && i < values.size(); ++i) {
    sum += values[i];
    ++n;
  }
  return n == 0 ? std::nan("") : sum / static_cast<double>(n);
}

// The first hook phrase, in phrase order, wholly inside `segment`.
std::optional<BarSegment> phrase_inside(const ScoringContext& context, const BarSegment& segment) {
  // A phrase may touch either edge of the segment, but one cut by a join does not count.
  for (const BarSegment& phrase : context.phrases) {
    if (segment.first <= phrase.first && phrase.second <= segment.second) return phrase;
  }
  return std::nullopt;
}

// Names each segment by where it starts relative to the hook. With the intro at bar 0, a step of 2
// and a phrase at 16 to 24, the segments 0-8, 14-26 and 60-68 read "intro → build into hook →
// ending".
std::string describe(const ScoringContext& context, const std::vector<BarSegment>& segments) {
  const std::uint64_t intro = context.map->intro_bar;
  const std::uint64_t lead_room = 2 * context.step;
  const std::size_t last = segments.size() - 1;
  std::vector<std::string> parts;
  bool hook_named = false;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    const auto [a, b] = segments[k];
    // The last of several segments is the ending even if it holds a hook phrase; a single segment
    // goes on to be named by its start.
    if (k == last && k > 0) {
      parts.emplace_back("ending");
      continue;
    }
    const std::optional<BarSegment> phrase = phrase_inside(context, segments[k]);
    std::string part;
    if (k == 0) {
      if (phrase) {
        if (a <= intro) {
          part = "intro";
        } else if (a == phrase->first) {
          part = "hook first";
        } else if (phrase->first - a > lead_room) {
          part = fmt::format("from bar {}", a + 1);
        } else {
          part = "build into hook";
        }
      } else {
        part = intro < a ? fmt::format("from bar {}", a + 1) : "intro";
      }
    } else if (phrase && a == phrase->first) {
      part = "jump to hook";
    } else if (phrase && phrase->first - a <= lead_room) {
      part = "build into hook";
    } else {
      // Bars are counted from 1 for the reader. `b` is exclusive, so it already is the number of
      // the last bar played: 8 to 12 reads "bars 9-12".
      part = fmt::format("bars {}-{}", a + 1, b);
    }
    parts.push_back(part);
    // The hook is mentioned once, at the first segment holding a phrase, and as a part of its own
    // only if that segment's name doesn't say it already.
    if (phrase && !hook_named) {
      hook_named = true;
      if (part != "build into hook" && part != "jump to hook" && part != "hook first") parts.emplace_back("hook");
    }
  }
  std::string text;
  for (std::size_t i = 0; i < parts.size(); ++i) {
    if (i > 0) text += " → ";
    text += parts[i];
  }
  if (context.on_button) text += " (button ending)";
  return text;
}

}  // namespace

LengthClass length_class(double seconds) {
  if (seconds <= 15) return LengthClass::Short;
  return seconds <= 30 ? LengthClass::Medium : LengthClass::Long;
}

// Needs non-empty lists of equal size with ascending times. Outside them the end values hold.
// Inside, the upper bound gives the first time after `t`, so the divisor is positive: times 0, 2,
// 4 with values 0, 1, 5 give 3 at t = 3.
double interpolate(double t, std::span<const double> times, std::span<const double> values) {
  if (t <= times.front()) return values.front();
  if (t >= times.back()) return values.back();
  const std::size_t k = static_cast<std::size_t>(std::upper_bound(times.begin(), times.end(), t) - times.begin());
  return values[k - 1] + (t - times[k - 1]) * (values[k] - values[k - 1]) / (times[k] - times[k - 1]);
}

cutdown::Candidate score_edit(const ScoringContext& context, JudgedEdit edit) {
  const structure::StructureMap& map = *context.map;
  const std::vector<double>& bars = map.bars;
  const std::size_t bar_total = bars.size() - 1;
  const double x = context.length;
  const ClassWeights w = weights_for(length_class(x));
  const std::vector<BarSegment>& segments = edit.segments;
  const std::size_t joins = segments.size() - 1;

  std::vector<double> lengths;
  // An end past the last bar line is measured to that line.
  for (const auto& [a, b] : segments) lengths.push_back(bars[std::min<std::size_t>(b, bar_total)] - bars[a]);

  double hook_at = 0;
  double before = 0;
  for (std::size_t k = 0; k < segments.size(); ++k) {
    if (const auto phrase = phrase_inside(context, segments[k])) {
      // Time in the edit, not in the song: if 8 s play before this segment and the phrase starts 4
      // s into it, the hook is at 12 s.
      hook_at = before + bars[phrase->first] - bars[segments[k].first];
      break;
    }
    before += lengths[k];
  }

  double score = 0;
  // Without joins there may be no first quality to read, hence the fixed value. Otherwise it is
  // twice the mean plus the weakest, so one bad join counts twice over: 0.9 and 0.6 give 1.5 + 0.6
  // = 2.1, and 1.4 after the charge for two joins.
  if (joins == 0) {
    score = 2.55;
  } else {
    double sum = 0;
    double least = edit.join_q.front();
    for (const double q : edit.join_q) {
      sum += q;
      least = std::min(least, q);
    }
    score = 2 * sum / static_cast<double>(joins) + least;
  }
  score -= 0.35 * static_cast<double>(joins);

  const std::uint64_t first = segments.front().first;
  if (first <= map.intro_bar) score += w.start_bonus;

  if (length_class(x) == LengthClass::Short) {
    score += w.hook_weight * (hook_at <= 3 ? 0.5 : std::max(1 - (hook_at - 3) / 7, 0.0) * 0.5);
  } else {
    const double lo = w.window_from * x;
    const double hi = w.window_to * x;
    double hook_sec = 0;
    double t = 0;
    for (std::size_t k = 0; k < segments.size(); ++k) {
      // The hook window is in edit time while `hook_seconds` is a running total at the song's bar
      // lines, so the part of the segment inside the window is shifted to song time first. A
      // segment outside the window ends up with `u2` not above `u1` and adds nothing.
      const double u1 = bars[segments[k].first] + std::max(lo - t, 0.0);
      const double u2 = bars[segments[k].first] + std::min(hi - t, lengths[k]);
      if (u2 > u1) {
        hook_sec += interpolate(u2, bars, context.hook_seconds) - interpolate(u1, bars, context.hook_seconds);
      }
      t += lengths[k];
    }
    // An early hook earns less, rising in a straight line to 0.5 at `lead_time`: in a Medium edit
    // a hook at 2 s gets 0.3 + 0.2 * 2 / 4 = 0.4. The hook time itself stops counting once it
    // fills half the window.
    const double position = hook_at < w.lead_time ? w.lead_floor + (0.5 - w.lead_floor) * hook_at / w.lead_time : 0.5;
    score += w.hook_weight * std::min(2 * hook_sec / (hi - lo), 1.0) * position;

    // A set, so a letter counts once however many of its sections are heard; a section touched by
    // one bar is enough.
    std::set<std::string> heard;
    for (const structure::Section& section : map.sections) {
      if (section.label.size() != 1) continue;
      const bool overlaps = std::any_of(segments.begin(), segments.end(), [&](const BarSegment& s) {
        return section.start < s.second && s.first < section.end;
      });
      if (overlaps) heard.insert(section.label);
    }
    score += w.letter_weight * static_cast<double>(heard.size()) /
             static_cast<double>(std::max<std::uint64_t>(context.letters, 1));
  }

  for (std::size_t k = 0; k < joins; ++k) {
    const auto [a, b] = segments[k];
    const std::uint64_t next = segments[k + 1].first;
    const double after = mean_of(map.bar_db, next, std::min<std::size_t>(next + 2, map.bar_db.size()));
    // Averages the last two bars before the join without reaching back past the segment's start.
    // The test for `b < 2` keeps the unsigned subtraction from wrapping.
    const double level_before = mean_of(map.bar_db, std::max<std::uint64_t>(b < 2 ? 0 : b - 2, a), b);
    const double d = after - level_before;
    // A rise, or a drop of at most 0.5, earns the bonus; a drop of 6 costs 0.3.
    score += d >= -0.5 ? 0.15 : 0.05 * d;
    if (edit.carry[k].pickup) score += 0.05;
    if (edit.carry[k].fill) score += 0.05;
  }

  cutdown::Candidate candidate;
  const auto offset_it = context.start_offsets.find(first);
  const bool clear_entry = offset_it != context.start_offsets.end() && offset_it->second.has_value();
  const double offset = clear_entry ? *offset_it->second : 0.0;
  double start_penalty = 0;
  // A start with no known offset costs most and is marked to play through. A wait costs by its
  // share of the bar, 0.2 for half a bar, and an offset of 0 costs nothing.
  if (!clear_entry) {
    start_penalty = 1.5;
    candidate.head_through = true;
  } else if (offset > 0) {
    start_penalty = 0.1 + 0.2 * offset / (bars[first + 1] - bars[first]);
    candidate.head_wait = offset;
  }
  score -= start_penalty;

  double summed = 0;
  for (const double len : lengths) summed += len;
  double lead_in = 0;
  if (context.on_button) {
    const std::uint64_t button = segments.back().second;
    // The time left after the button. Two seconds is ideal; 3.5 s costs 0.225.
    const double ring = x - summed;
    if (context.natural_boundaries.contains(button)) score += 0.3;
    score -= 0.15 * std::fabs(ring - 2);
    if (button < map.lead_across.size() && map.lead_across[button]) score -= 0.3;
    candidate.button = round_to(ring, 3);
    candidate.button_bar = button;
  } else {
    const std::uint64_t ending_start = segments.back().first;
    const double tail = context.tail;
    // What remains after the final hit: for 30 s with 20 s before the ending and the hit 6 s into
    // it, 4 s. A tail of 3 s then leaves a pad of 1 s, which a lead-in may use up.
    double after_hit = x - (summed - lengths.back()) - (context.hit - bars[ending_start]);
    double pad = std::max(after_hit - tail, 0.0);
    if (pad >= 0.5 && map.intro_bar < first && map.beats.size() > 1) {
      const double start_time = bars[first];
      std::size_t nearest = 0;
      for (std::size_t i = 1; i < map.beats.size(); ++i) {
        if (std::fabs(map.beats[i] - start_time) < std::fabs(map.beats[nearest] - start_time)) nearest = i;
      }
      std::uint64_t allowed = kMostLeadInBeats;
      // One beat less than the meter keeps the lead-in short of a whole bar: a meter of 3 allows
      // two beats. A meter of 0 or 1 allows none, and the test also stops 0 - 1 from wrapping.
      if (map.meter) allowed = *map.meter <= 1 ? 0 : std::min<std::uint64_t>(*map.meter - 1, kMostLeadInBeats);
      // Capped by `nearest` so that the index below can't go before the first beat.
      const std::size_t n = std::min<std::size_t>(allowed, nearest);
      // Goes from the earliest beat forwards, so the first that fits the pad and keeps clear of
      // the lead gives the longest lead-in.
      for (std::size_t j = 0; j < n; ++j) {
        const double candidate_lead_in = start_time - map.beats[nearest - n + j];
        if (!(candidate_lead_in > 0 && candidate_lead_in <= pad + 1e-9)) continue;
        const double from = start_time - candidate_lead_in;
        const bool clear = std::none_of(context.lead_spans.begin(), context.lead_spans.end(), [&](const auto& s) {
          return s.start < from + kLeadInClearance && s.end > from - kLeadInClearance;
        });
        if (!clear) continue;
        lead_in = candidate_lead_in;
        break;
      }
    }
    if (lead_in > 0) {
      candidate.pickup = round_to(lead_in, 3);
      after_hit -= lead_in;
      pad = std::max(pad - lead_in, 0.0);
      // The edit now begins on the lead-in beat, so the penalty for its first bar's entry is
      // returned and the wait dropped.
      if (!clear_entry || offset != 0.0) {
        score += start_penalty;
        candidate.head_wait.reset();
      }
      candidate.head_through = false;
    }
    const double kept = std::max(std::min(after_hit, tail), 0.0);
    // Full marks once the kept tail reaches the shorter of the whole tail and the comfortable
    // time. A Short edit keeping 2 s of a 4 s tail gets 0.4 * 2 / 2.5 = 0.32. The 0.001 keeps the
    // divisor above zero when there is no tail.
    score += 0.4 * std::min(kept / std::min(std::max(tail, 0.001), w.comfortable_after_hit), 1.0);
    score -= 0.3 * pad;
    score -= 0.3 * std::max(after_hit - w.comfortable_after_hit, 0.0);
    candidate.tail_kept = round_to(kept, 2);
    candidate.pad = round_to(pad, 2);
    candidate.tail_natural = round_to(std::max(tail, 0.001), 2);
  }

  candidate.score = round_to(score, 3);
  // The lead-in plays before the first bar, so it pushes the hook back by its length.
  candidate.hook_at = round_to(hook_at + lead_in, 2);
  for (double& q : edit.join_q) q = round_to(q, 3);
  for (double& r : edit.lead_shift) r = round_to(r, 3);
  for (double& r : edit.drum_shift) r = round_to(r, 4);
  // Has to come before the moves below: `segments` refers to the edit's own list, which is then
  // emptied into the candidate.
  candidate.kind = describe(context, segments);
  candidate.end_kind = context.on_button ? "button" : "real";
  candidate.segments = std::move(edit.segments);
  candidate.join_q = std::move(edit.join_q);
  candidate.lead_shift = std::move(edit.lead_shift);
  candidate.drum_shift = std::move(edit.drum_shift);
  candidate.carry = std::move(edit.carry);
  return candidate;
}

}  // namespace vorn::edits
