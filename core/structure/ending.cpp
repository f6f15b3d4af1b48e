#include "core/structure/ending.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

#include "core/structure/envelope.hpp"
#include "core/structure/numeric.hpp"

namespace vorn::structure {
namespace {

// The fade: the last 12 bars at most, from the intro on; a run of at least 5 bars, none more than 0.5 dB louder
// than the bar before, falling 10 dB or more in steady steps, with most of its groups still playing.
constexpr std::size_t kFadeWindowBars = 12;
constexpr std::size_t kFadeShortestWindow = 6;
constexpr std::size_t kFadeLeastSteps = 4;
constexpr double kFadeRiseAllowedDb = 0.5;
constexpr double kFadeLeastFallDb = 10.0;
constexpr double kFadeGroupsKept = 0.6;
constexpr double kFadeStepSpreadDb = 3.0;
constexpr double kFadeStepSpreadShare = 0.5;
constexpr double kFadeFallingStepDb = 1.0;
constexpr std::size_t kFadeLeastFallingSteps = 2;
constexpr double kFadeFlatHeadDb = 3.0;
constexpr double kFadeGroupBalanceDb = 3.0;

// The last hit: a rise above the 90th percentile of the rises (at least 3 dB) in the last 12 s of the music, the
// mix within 25 dB of its loud level over the next 100 ms.
constexpr std::size_t kHitSearchFrames = 600;
constexpr std::size_t kHitLookAhead = 5;
constexpr double kRisePercentile = 90.0;
constexpr double kLeastRiseDb = 3.0;
constexpr double kHitWithinLoudDb = 25.0;
constexpr double kNothingDb = -200.0;
// A drum or bass hit: its group within 12 dB of the group's own loud level (95th percentile of its sounding
// frames) 40 to 100 ms after, and the mix rising by 1.5 dB within three frames of it.
constexpr double kGroupSoundingDb = -100.0;
constexpr double kGroupLoudPercentile = 95.0;
constexpr double kGroupWithinDb = 12.0;
constexpr double kMixLeastRiseDb = 1.5;
constexpr std::size_t kMixRiseReach = 3;
// A group hit moves the last hit only when it comes this much later.
constexpr double kGroupHitLaterSeconds = 0.05;
// A hit this close before a bar line belongs to the bar it starts.
constexpr double kHitBarSlackSeconds = 0.05;

// The tail: the sound lasts while within 60 dB of the loud level; it stops dead where it is within 40 dB and
// drops 30 dB within three frames.
constexpr double kTailWithinDb = 60.0;
constexpr double kStopWithinDb = 40.0;
constexpr double kStopDropDb = 30.0;
constexpr std::size_t kStopDropFrames = 3;

constexpr const char* kFadesOut = "fades out";
constexpr const char* kStopsDead = "stops dead";
constexpr const char* kRealEnding = "real ending";

double frames_max(std::span<const double> values, std::size_t first, std::size_t last) {
  double out = kNothingDb;
  bool any = false;
  for (std::size_t i = first; i <= last && i < values.size(); ++i) {
    if (std::isnan(values[i])) continue;
    out = any ? std::max(out, values[i]) : values[i];
    any = true;
  }
  return out;
}

// The given percentile of the values above `floor`; NaN when none is.
double percentile_above(std::span<const double> values, double floor, double p) {
  std::vector<double> kept;
  for (const double v : values) {
    if (v > floor) kept.push_back(v);
  }
  return percentile(kept, p);
}

double rise_threshold(std::span<const double> rises) {
  const double p = percentile_above(rises, 0.0, kRisePercentile);
  return std::isnan(p) ? kLeastRiseDb : std::max(p, kLeastRiseDb);
}

double section_mean(std::span<const double> bar_db, SectionSpan span) {
  if (span.end <= span.start) return std::numeric_limits<double>::quiet_NaN();
  double sum = 0.0;
  for (std::size_t b = span.start; b < span.end; ++b) sum += bar_db[b];
  return sum / static_cast<double>(span.end - span.start);
}

}  // namespace

namespace {

// Whether the bars from `first` to the end fall as a fade: by 10 dB or more, in steady steps, with most of the
// groups playing at `first` still playing at the second-to-last bar.
bool fades_from(const FadeInputs& in, std::size_t first) {
  const std::size_t n = in.bar_db.size();
  const double fall_db = in.bar_db[first] - in.bar_db[n - 1];
  if (!(fall_db >= kFadeLeastFallDb)) return false;

  // A group still plays at the second-to-last bar when it is active there, or when the fader took it down with
  // the rest: its level has fallen no more than the mix's, within 3 dB. Deep in a fade every group is under its
  // activity floor though the band plays on; a group that stopped falls to nothing, far below the mix.
  const auto& at_first = in.active[first];
  const auto& near_end = in.active[n - 2];
  const double mix_fall = in.bar_db[first] - in.bar_db[n - 2];
  const auto kept_in_balance = [&](std::size_t g) {
    if (first >= in.group_db.size() || n - 2 >= in.group_db.size()) return false;
    const auto& a = in.group_db[first];
    const auto& b = in.group_db[n - 2];
    return g < a.size() && g < b.size() && a[g] - b[g] <= mix_fall + kFadeGroupBalanceDb;
  };
  std::size_t playing = 0;
  std::size_t still = 0;
  for (std::size_t g = 0; g < at_first.size(); ++g) {
    if (at_first[g] == 0) continue;
    ++playing;
    if ((g < near_end.size() && near_end[g] != 0) || kept_in_balance(g)) ++still;
  }
  if (playing == 0) return false;
  if (static_cast<double>(still) / static_cast<double>(playing) < kFadeGroupsKept) return false;

  // Steady steps: a gentle fade falls by much the same every bar, within 3 dB; a steep one (a fader pulled over
  // a few slow bars) falls 10 to 20 dB a bar, and its first bar, still loud at its start, falls less, so its
  // steps may spread by up to half the mean fall.
  std::vector<double> falls;
  falls.reserve(n - 1 - first);
  for (std::size_t b = first + 1; b < n; ++b) falls.push_back(in.bar_db[b] - in.bar_db[b - 1]);
  const double mean_fall = fall_db / static_cast<double>(falls.size());
  if (!(std_dev(falls) < std::max(kFadeStepSpreadDb, kFadeStepSpreadShare * mean_fall))) return false;
  return true;
}

}  // namespace

std::optional<std::size_t> fade_bar(const FadeInputs& in) {
  const std::size_t n = in.bar_db.size();
  const std::size_t from = std::min(std::max(n >= kFadeWindowBars ? n - kFadeWindowBars : 0, in.intro_bar), n);
  if (n - from < kFadeShortestWindow) return std::nullopt;

  std::size_t steps = 0;
  for (std::size_t b = n - 1; b > from; --b) {
    // Written so that a NaN on either side ends the run.
    if (!(in.bar_db[b - 1] + kFadeRiseAllowedDb >= in.bar_db[b])) break;
    ++steps;
  }
  if (steps < kFadeLeastSteps) return std::nullopt;

  // A fader is often pulled over a section that holds its level for a few bars first, or over an outro the band
  // has thinned out, and the run reaches back over them. The fade is judged from the run's first bar, unless the
  // bars before the fall stay within 3 dB of it; when that fails, from where the fall begins (the first bar of the
  // run's closing stretch that falls by a decibel or more every bar). Judged from the run's first bar, flat bars
  // would count as the "sudden drop after flat bars" that isn't a fade, and groups that stopped before the fader
  // came down would fail the groups that still play.
  const std::size_t first = n - 1 - steps;
  std::size_t falling = n - 1;
  while (falling > first && in.bar_db[falling] <= in.bar_db[falling - 1] - kFadeFallingStepDb) --falling;
  const bool fall_found = falling > first && n - 1 - falling >= kFadeLeastFallingSteps;
  bool flat_head = fall_found;
  for (std::size_t b = first; flat_head && b < falling; ++b) {
    flat_head = in.bar_db[b] - in.bar_db[falling] <= kFadeFlatHeadDb;
  }
  if (!flat_head && fades_from(in, first)) return first;
  if (fall_found && fades_from(in, falling)) return falling;
  return std::nullopt;
}

namespace {

double last_hit(const EndingInputs& in) {
  const std::span<const double> mix = in.mix_envelope;
  double hit = in.music_end;
  if (mix.empty()) return hit;
  const std::vector<double> rises = positive_diff(mix);
  const double threshold = rise_threshold(rises);
  const std::size_t last = frame_at(in.music_end, mix.size());
  const std::size_t first = last >= kHitSearchFrames ? last - kHitSearchFrames : 0;
  const double hit_floor = in.loud_db - kHitWithinLoudDb;

  for (std::size_t i = last + 1; i-- > first;) {
    if (rises[i] > threshold && frames_max(mix, i, i + kHitLookAhead) > hit_floor) {
      hit = static_cast<double>(i) / kFramesPerSecond;
      break;
    }
  }

  std::optional<double> group_hit;
  for (const char* word : {"drums", "bass"}) {
    const auto g = std::ranges::find(in.groups, word);
    if (g == in.groups.end()) continue;
    const auto index = static_cast<std::size_t>(g - in.groups.begin());
    if (index >= in.group_envelopes.size()) continue;
    const std::span<const double> envelope = in.group_envelopes[index];
    const std::vector<double> group_rises = positive_diff(envelope);
    const double reference = percentile_above(envelope, kGroupSoundingDb, kGroupLoudPercentile);
    const std::vector<std::size_t> frames = stem_hit_frames({
        .envelope = envelope,
        .rises = group_rises,
        .threshold = rise_threshold(group_rises),
        .reference = std::isnan(reference) ? kGroupSoundingDb : reference,
        .first = first,
        .last = last,
        .mix_envelope = mix,
        .mix_rises = rises,
        .loud_db = in.loud_db,
    });
    if (frames.empty()) continue;
    const double t = static_cast<double>(frames.back()) / kFramesPerSecond;
    group_hit = group_hit ? std::max(*group_hit, t) : t;
  }
  if (group_hit && *group_hit > hit + kGroupHitLaterSeconds) hit = *group_hit;
  return hit;
}

std::uint64_t bar_of(std::span<const double> bars, double t) {
  const std::size_t lines = bars.size();
  if (lines < 2) return 0;
  const auto at_or_before = static_cast<std::size_t>(
      std::ranges::count_if(bars, [t](double line) { return line <= t + kHitBarSlackSeconds; }));
  if (at_or_before == 0) return 0;
  return std::min(at_or_before - 1, lines - 2);
}

}  // namespace

std::vector<std::size_t> stem_hit_frames(const GroupHitInputs& in) {
  std::vector<std::size_t> out;
  if (in.rises.empty() || in.first >= in.rises.size()) return out;
  const std::size_t last = std::min(in.last, in.rises.size() - 1);
  const double group_floor = in.reference - kGroupWithinDb;
  const double mix_floor = in.loud_db - kHitWithinLoudDb;
  for (std::size_t i = in.first; i <= last; ++i) {
    if (!(in.rises[i] > in.threshold)) continue;
    if (!(frames_max(in.envelope, i + 2, i + kHitLookAhead) > group_floor)) continue;
    const std::size_t from = i >= kMixRiseReach ? i - kMixRiseReach : 0;
    if (from >= in.mix_rises.size()) continue;
    double mix_rise = -std::numeric_limits<double>::infinity();
    for (std::size_t j = from; j <= i + kMixRiseReach && j < in.mix_rises.size(); ++j) {
      mix_rise = std::max(mix_rise, in.mix_rises[j]);
    }
    if (!(mix_rise >= kMixLeastRiseDb)) continue;
    if (!(frames_max(in.mix_envelope, i, i + kHitLookAhead) > mix_floor)) continue;
    out.push_back(i);
  }
  return out;
}

std::size_t last_hit_bar(const EndingInputs& in) { return bar_of(in.bars, last_hit(in)); }

EndingSummary find_ending(const EndingInputs& in) {
  EndingSummary out;
  out.arc.reserve(in.spans.size());
  for (const SectionSpan span : in.spans) out.arc.push_back(round_to(section_mean(in.bar_db, span), 1));

  Ending& ending = out.ending;
  if (const auto fade =
          fade_bar({.bar_db = in.bar_db, .active = in.active, .group_db = in.group_db, .intro_bar = in.intro_bar})) {
    ending.kind = kFadesOut;
    ending.say = "fades out: cutdowns end on a button";
    ending.fade_bar = *fade;
    return out;
  }

  const std::span<const double> mix = in.mix_envelope;
  const std::size_t frames = mix.size();
  const double hit = last_hit(in);
  const std::size_t h = frame_at(hit, frames);

  std::size_t tail = h;
  for (std::size_t t = frames; t-- > h + 1;) {
    if (mix[t] > in.loud_db - kTailWithinDb) {
      tail = t;
      break;
    }
  }
  double end = std::min(in.duration, static_cast<double>(tail + 1) / kFramesPerSecond);

  bool dead = false;
  for (std::size_t j = h; j <= tail && j < frames; ++j) {
    if (!(mix[j] > in.loud_db - kStopWithinDb)) continue;
    bool stops = j + 2 >= frames;
    if (!stops) {
      double lowest = std::numeric_limits<double>::infinity();
      for (std::size_t k = j + 1; k <= j + kStopDropFrames && k < frames; ++k) lowest = std::min(lowest, mix[k]);
      stops = mix[j] - kStopDropDb > lowest;
    }
    if (stops) {
      dead = true;
      end = static_cast<double>(j) / kFramesPerSecond;
      break;
    }
  }

  ending.kind = dead ? kStopsDead : kRealEnding;
  ending.say = dead ? "cut off while still sounding: cutdowns end on a button" : "real ending";
  ending.hit = round_to(hit, 3);
  ending.hit_bar = bar_of(in.bars, hit);
  ending.tail = round_to(end - hit, 3);
  ending.end = round_to(end, 3);
  return out;
}

}  // namespace vorn::structure
