/*
 * Condenses the streams gathered while a file was decoded into one summary of its sound, in a
 * single step after the last block. The entry point takes stereo width from the mid and side
 * energies, has the spectral frames and the level and onset envelopes described, then moves the
 * passages out. Frames run on a grid of half a frame size, the two envelopes on a finer grid of
 * level hops, so onset positions are converted before frames are looked up. Without an active
 * frame, all but width and passages keep their defaults.
 */
#include "core/analysis/summary.hpp"

#include <algorithm>
#include <cmath>
#include <compare>
#include <cstdint>
#include <limits>
#include <optional>
#include <utility>

#include "core/analysis/median.hpp"

namespace vorn::analysis {

namespace {

constexpr float kNoSound = 1e-9f;                     // a loudest frame at or below this power: nothing to describe
constexpr float kActiveBelowLoudest = 3.1622779e-5f;  // -45 dB
constexpr float kActiveFloorScale = 1e-7f;            // × (N ÷ 4)²: about -70 dB of a full-scale sine
constexpr float kLoudBelowLoudest = 0.001f;           // -30 dB
constexpr float kTonalPeriodicity = 0.75f;
constexpr float kSteadySemitones = 0.08f;
constexpr float kJumpSemitones = 1.0f;
constexpr std::size_t kMinPitchesForSpread = 5;

constexpr float kLevelRangeDb = 45.0f;
constexpr float kLevelFloorDb = -70.0f;
constexpr float kLevelFramesPerSecond = 100.0f;

constexpr std::size_t kMinOnsetEnvelope = 8;
constexpr float kOnsetDeltaShare = 0.08f;  // of the 99th percentile of the onset envelope
constexpr std::int64_t kPeakReach = 3;
constexpr std::int64_t kMinOnsetGap = 5;  // level frames: 50 ms
constexpr float kMinRiseDb = 1.5f;
constexpr std::int64_t kMedianReach = 50;
constexpr float kMedianFactor = 1.3f;
constexpr float kOnsetPitchPeriodicity = 0.7f;
constexpr std::size_t kMinOnsetsForVariety = 4;
constexpr float kTimbreFloor = 1e-4f;
constexpr float kMaxAttackDropDb = 40.0f;
constexpr std::int64_t kMinPauseFrames = 25;  // 250 ms

// A plain < is no valid sort order once a NaN is present; the total order keeps the sort well
// defined for any float.
bool total_less(float a, float b) { return std::strong_order(a, b) < 0; }

std::vector<float> sorted(std::vector<float> values) {
  std::ranges::sort(values, total_less);
  return values;
}

// Here `q` runs from 0 to 100, and the values must be sorted and not empty, since n - 1 would
// wrap. Five values at q = 90 give p = 3.6: the fourth value plus 0.6 of the step to the fifth.
float interpolated_percentile(const std::vector<float>& sorted_values, float q) {
  const std::size_t n = sorted_values.size();
  const float p = q * static_cast<float>(n - 1) / 100.0f;
  const auto i = static_cast<std::size_t>(std::floor(p));
  const std::size_t j = std::min(i + 1, n - 1);
  return sorted_values[i] + (p - static_cast<float>(i)) * (sorted_values[j] - sorted_values[i]);
}

// Unlike the percentile above, `q` is a fraction from 0 to 1 and the position is truncated, not
// interpolated: ten values at 0.97 give 8.73, so index 8. The values must not be empty.
float index_percentile(const std::vector<float>& sorted_values, float q) {
  const std::size_t n = sorted_values.size();
  return sorted_values[static_cast<std::size_t>(q * static_cast<float>(n - 1))];
}

// The clamp to 1 Hz keeps the logarithm finite for a frame whose pitch is 0; 440 Hz gives 69.
float midi_note(float hz) { return 12.0f * std::log2(std::max(hz, 1.0f) / 440.0f) + 69.0f; }

float ratio(std::size_t part, std::size_t whole) { return static_cast<float>(part) / static_cast<float>(whole); }

struct Levels {
  std::vector<float> db;
  std::vector<bool> active;
  std::optional<std::size_t> first;
  std::size_t last = 0;
  std::size_t active_count = 0;

  // Counts both ends and the quiet frames between them: first 10 and last 109 make 100 frames, or
  // one second.
  std::size_t span() const { return first ? last - *first + 1 : 0; }
  float span_seconds() const { return static_cast<float>(span()) / kLevelFramesPerSecond; }
};

Levels level_activity(const std::vector<float>& level) {
  Levels l;
  l.db.reserve(level.size());
  float loudest = -std::numeric_limits<float>::infinity();
  for (const float v : level) {
    // Levels are mean squares, hence 10 and not 20 times the logarithm. Their floor of 1e-10 keeps
    // silence finite at about -100 dB, below any threshold used here.
    l.db.push_back(10.0f * std::log10(v));
    loudest = std::max(loudest, l.db.back());
  }
  // A loudest frame of -10 dB puts the threshold at -55 dB; one of -40 dB would put it at -85 dB,
  // so the floor raises it to -70 dB.
  const float threshold = std::max(loudest - kLevelRangeDb, kLevelFloorDb);
  l.active.resize(level.size());
  for (std::size_t i = 0; i < level.size(); ++i) {
    if (l.db[i] > threshold) {
      l.active[i] = true;
      ++l.active_count;
      if (!l.first) {
        l.first = i;
      }
      l.last = i;
    }
  }
  return l;
}

// Returns ascending positions on the level grid, at least `kMinOnsetGap` apart. The scan runs
// forward and does not go back, so of two close candidates the earlier accepted one wins, even if
// the later is stronger.
std::vector<std::size_t> pick_onsets(const std::vector<float>& e, const Levels& levels) {
  std::vector<std::size_t> onsets;
  const auto n = static_cast<std::int64_t>(e.size());
  if (e.size() < kMinOnsetEnvelope) {
    return onsets;
  }
  const float delta = kOnsetDeltaShare * interpolated_percentile(sorted(e), 99.0f);
  if (delta <= 0.0f) {
    return onsets;
  }
  const auto level_frames = static_cast<std::int64_t>(levels.db.size());
  auto at = [&e](std::int64_t i) { return e[static_cast<std::size_t>(i)]; };
  auto db = [&levels](std::int64_t i) { return levels.db[static_cast<std::size_t>(i)]; };

  // Far enough back that the gap check cannot reject the first candidate, at i = 3.
  std::int64_t last_onset = -100;
  for (std::int64_t i = kPeakReach; i < n - kPeakReach; ++i) {
    // The two envelopes may differ in length, so each look at the levels from here on is cut off
    // at `level_frames`.
    const std::int64_t near_from = std::max<std::int64_t>(i - 2, 0);
    bool sound_near = false;
    for (std::int64_t j = near_from; j < std::min(i + 4, level_frames); ++j) {
      sound_near = sound_near || levels.active[static_cast<std::size_t>(j)];
    }
    if (!sound_near || i - last_onset < kMinOnsetGap || !(at(i) > delta)) {
      continue;
    }
    bool peak = true;
    for (std::int64_t j = i - kPeakReach; j <= i + kPeakReach; ++j) {
      // Equal neighbours pass, so a flat top still counts as a peak; once its first value is
      // accepted, the gap check drops those right behind it.
      peak = peak && at(i) >= at(j);
    }
    if (!peak) {
      continue;
    }
    // The level must rise into the attack; a flux peak inside a steady sound is not an onset.
    const std::int64_t before_from = std::max<std::int64_t>(i - 8, 0);
    // The quietest of frames i - 8 to i - 3 is compared with the loudest of i - 2 to i + 4: from
    // -40 dB to -38 dB passes, to -39 dB does not.
    const std::int64_t before_to = std::min(near_from, level_frames);
    const std::int64_t after_to = std::min(i + 5, level_frames);
    if (before_from < before_to && near_from < after_to) {
      float before = db(before_from);
      for (std::int64_t j = before_from + 1; j < before_to; ++j) {
        before = std::min(before, db(j));
      }
      float after = db(near_from);
      for (std::int64_t j = near_from + 1; j < after_to; ++j) {
        after = std::max(after, db(j));
      }
      if (!(after - before >= kMinRiseDb)) {
        continue;
      }
    }
    // Up to a second around the candidate sets the local bar, so a busy stretch demands stronger
    // peaks. With a local median of 10 and a delta of 4, the value must exceed 17.
    const auto local_from = static_cast<std::size_t>(std::max<std::int64_t>(i - kMedianReach, 0));
    const auto local_to = static_cast<std::size_t>(std::min(i + kMedianReach, n));
    const float local = median(std::vector<float>(e.begin() + static_cast<std::ptrdiff_t>(local_from),
                                                  e.begin() + static_cast<std::ptrdiff_t>(local_to)));
    if (!(at(i) > kMedianFactor * local + delta)) {
      continue;
    }
    onsets.push_back(static_cast<std::size_t>(i));
    last_onset = i;
  }
  return onsets;
}

// Takes the standard deviation of each band across the vectors, dividing by the count itself, and
// averages it over the bands. Identical vectors give 0; an empty list would divide by zero.
float population_spread_mean(const std::vector<std::array<float, kOctaveBands>>& vectors) {
  const auto count = static_cast<float>(vectors.size());
  float total = 0;
  for (std::size_t b = 0; b < kOctaveBands; ++b) {
    float mean = 0;
    for (const auto& v : vectors) {
      mean += v[b];
    }
    mean /= count;
    float squares = 0;
    for (const auto& v : vectors) {
      squares += (v[b] - mean) * (v[b] - mean);
    }
    total += std::sqrt(squares / count);
  }
  return total / static_cast<float>(kOctaveBands);
}

// Every field but width and passages, from the frames and envelopes of an analysis.
void describe(const SpectralAnalysis& a, SoundSummary& s) {
  const auto& frames = a.frames;
  float max_power = 0;
  for (const auto& f : frames) {
    if (f.power > max_power) {
      max_power = f.power;
    }
  }
  if (frames.empty() || max_power <= kNoSound) {
    return;
  }
  // The transforms are unscaled, so power grows with the square of the frame size and the floor
  // must grow with it: 4096 samples give 1024² × 1e-7, about 0.105.
  const float quarter_frame = static_cast<float>(a.frame_size) * 0.25f;
  const float active_floor = quarter_frame * quarter_frame * kActiveFloorScale;
  std::vector<const SpectralFrame*> active;
  for (const auto& f : frames) {
    if (f.power > max_power * kActiveBelowLoudest && f.power > active_floor) {
      active.push_back(&f);
    }
  }
  if (active.empty()) {
    return;
  }

  std::array<double, kOctaveBands> share_sums{};
  std::size_t loud = 0;
  for (const auto* f : active) {
    if (!(f->power > max_power * kLoudBelowLoudest)) {
      continue;
    }
    float total = 0;
    for (const float e : f->band_energy) {
      total += e;
    }
    for (std::size_t b = 0; b < kOctaveBands; ++b) {
      // Each frame is turned into shares before averaging, so a very loud frame weighs no more
      // than any other loud one. The small term avoids 0 / 0.
      share_sums[b] += static_cast<double>(f->band_energy[b] / (total + 1e-12f));
    }
    ++loud;
  }
  for (std::size_t b = 0; b < kOctaveBands; ++b) {
    s.band_shares[b] = loud == 0 ? 0.0f : static_cast<float>(share_sums[b] / static_cast<double>(loud));
  }

  std::vector<float> flatness;
  flatness.reserve(active.size());
  for (const auto* f : active) {
    flatness.push_back(f->flatness);
  }
  s.flatness = median(std::move(flatness));

  auto tonal = [](const SpectralFrame* f) { return f->periodicity > kTonalPeriodicity; };
  std::vector<float> notes;
  for (const auto* f : active) {
    if (tonal(f)) {
      notes.push_back(midi_note(f->pitch_hz));
    }
  }
  s.tonal_share = ratio(notes.size(), active.size());
  s.median_pitch = median(notes);
  if (notes.size() >= kMinPitchesForSpread) {
    const auto ordered = sorted(notes);
    // Leaving out the outer tenths at both ends keeps a few misread octaves from widening the
    // spread, which is in semitones.
    s.pitch_spread = interpolated_percentile(ordered, 90.0f) - interpolated_percentile(ordered, 10.0f);
  }

  std::size_t steady = 0;
  std::size_t glides = 0;
  std::size_t jumps = 0;
  // Neighbours in `active` may have quiet frames between them in the file, so a step can also span
  // a pause. From 440 Hz, a move to 450 Hz is 0.39 semitones, a glide; one to 494 Hz is about 2, a
  // jump.
  for (std::size_t i = 1; i < active.size(); ++i) {
    if (!tonal(active[i - 1]) || !tonal(active[i])) {
      continue;
    }
    const float d = std::fabs(midi_note(active[i]->pitch_hz) - midi_note(active[i - 1]->pitch_hz));
    if (d < kSteadySemitones) {
      ++steady;
    } else if (d < kJumpSemitones) {
      ++glides;
    } else {
      ++jumps;
    }
  }
  // With no tonal pair the divisor becomes 1 and all three shares are 0; otherwise they add up to
  // 1.
  const std::size_t steps = std::max<std::size_t>(steady + glides + jumps, 1);
  s.steady_share = ratio(steady, steps);
  s.glide_share = ratio(glides, steps);
  s.jump_share = ratio(jumps, steps);

  const Levels levels = level_activity(a.level);
  const std::vector<std::size_t> onsets = pick_onsets(a.onset, levels);
  s.onset_count = onsets.size();
  // The half-second minimum stops a lone click from reading as a fast rhythm: one onset in 0.05 s
  // gives 2 per second, not 20.
  s.onset_rate = static_cast<float>(onsets.size()) / std::max(levels.span_seconds(), 0.5f);

  const std::size_t frame_count = frames.size();
  const std::uint64_t hop = a.frame_size / 2;
  std::vector<std::array<float, kOctaveBands>> timbres;
  std::vector<float> onset_pitches;
  for (const std::size_t i : onsets) {
    // Converts a level position to samples, then to the last frame starting at or before it. With
    // a level hop of 441 and a frame hop of 2048, onset 100 is sample 44100 and falls in frame 21.
    // Onsets past the last frame are skipped.
    const std::uint64_t first = i * a.level_hop / hop;
    if (first >= frame_count) {
      continue;
    }
    std::array<float, kOctaveBands> sums{};
    for (std::size_t f = first; f < std::min<std::size_t>(first + 3, frame_count); ++f) {
      for (std::size_t b = 0; b < kOctaveBands; ++b) {
        sums[b] += frames[f].band_energy[b];
      }
    }
    float total = 1e-12f;
    for (const float v : sums) {
      total += v;
    }
    std::array<float, kOctaveBands> timbre{};
    for (std::size_t b = 0; b < kOctaveBands; ++b) {
      // Dividing by the total removes loudness, so a soft and a hard hit of the same colour match.
      // The floor keeps an empty band at about -4 instead of minus infinity.
      timbre[b] = std::log10(sums[b] / total + kTimbreFloor);
    }
    timbres.push_back(timbre);

    // The frames just after the attack, where a pitched note has settled.
    std::vector<float> pitches;
    for (std::size_t f = std::min<std::size_t>(first + 1, frame_count);
         f < std::min<std::size_t>(first + 5, frame_count); ++f) {
      if (frames[f].periodicity > kOnsetPitchPeriodicity && frames[f].pitch_hz > 0.0f) {
        pitches.push_back(midi_note(frames[f].pitch_hz));
      }
    }
    if (!pitches.empty()) {
      onset_pitches.push_back(median(std::move(pitches)));
    }
  }

  if (onset_pitches.size() >= kMinOnsetsForVariety) {
    std::size_t best = 0;
    for (const float p : onset_pitches) {
      // Each pitch counts itself, so `best` is at least 1. Notes 60, 60, 67 and 72 give a best of
      // 2 and a variety of 0.5; a single repeated note gives 0.
      const auto close = static_cast<std::size_t>(
          std::ranges::count_if(onset_pitches, [p](float q) { return std::fabs(q - p) <= 1.0f; }));
      best = std::max(best, close);
    }
    s.pitch_variety = 1.0f - ratio(best, onset_pitches.size());
  }
  if (timbres.size() >= kMinOnsetsForVariety) {
    s.timbre_variation = population_spread_mean(timbres);
  }

  std::vector<float> drops;
  for (const std::size_t i : onsets) {
    // The later level is read up to i + 22, so onsets too near the end are left out. The drop runs
    // from the peak of the first 80 ms to the mean level about 200 ms after the onset.
    if (i + 23 >= levels.db.size()) {
      continue;
    }
    float peak = levels.db[i];
    for (std::size_t j = i + 1; j <= i + 7; ++j) {
      peak = std::max(peak, levels.db[j]);
    }
    const float later = (levels.db[i + 20] + levels.db[i + 21] + levels.db[i + 22]) / 3.0f;
    drops.push_back(std::min(peak - later, kMaxAttackDropDb));
  }
  s.attack_drop_db = median(std::move(drops));

  if (levels.first) {
    std::int64_t quiet_run = 0;
    std::size_t returns = 0;
    // Silence before the first and after the last active frame is outside the loop, and a pause
    // counts only when sound returns. Three returns in a span of 90 s make 2 per minute.
    for (std::size_t i = *levels.first; i <= levels.last; ++i) {
      if (levels.active[i]) {
        if (quiet_run >= kMinPauseFrames) {
          ++returns;
        }
        quiet_run = 0;
      } else {
        ++quiet_run;
      }
    }
    s.pauses_per_minute = static_cast<float>(returns) / std::max(levels.span_seconds(), 1.0f) * 60.0f;
  }

  if (!levels.db.empty()) {
    // Measured against the whole envelope, so leading and trailing silence lower it, unlike the
    // rates above, which use the active span.
    s.active_share = ratio(levels.active_count, levels.db.size());
  }

  std::vector<float> active_db;
  active_db.reserve(levels.active_count);
  for (std::size_t i = 0; i < levels.db.size(); ++i) {
    if (levels.active[i]) {
      active_db.push_back(levels.db[i]);
    }
  }
  if (!active_db.empty()) {
    active_db = sorted(std::move(active_db));
    // The distance from the median to near the top of the active levels; stopping at 0.97 leaves
    // out the few loudest frames.
    s.level_spread_db = index_percentile(active_db, 0.97f) - index_percentile(active_db, 0.5f);
  }
}

}  // namespace

SoundSummary spectral_analysis_finish(SpectralAnalysis analysis) {
  SoundSummary s;
  const double mid = analysis.mid_energy;
  const double side = analysis.side_energy;
  // Both energies stay 0 unless the file has two channels, which leaves the width at its default.
  // Sound in one channel only has equal mid and side energy, so width 1; opposite channels have no
  // mid, and the cap holds them at 1 too.
  if (mid + side > 1e-9) {
    s.width = static_cast<float>(std::min(side / (mid + 1e-12), 1.0));
  }
  describe(analysis, s);
  // Moving the passages out must stay after `describe`, which still reads the analysis by
  // reference.
  s.passages = finish_passages(std::move(analysis.passages));
  return s;
}

}  // namespace vorn::analysis
