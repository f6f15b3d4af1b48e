/*
 * Measures a sound block by block while it is decoded and turns the sums into one SoundFeatures at
 * the end. The accumulator carries all state between calls, so blocks must arrive in order. Each
 * block is mixed to mono and feeds a 10 ms energy envelope, 4096-sample spectra, the chroma and,
 * when a beat model is present, a copy at the beat rate. Finishing consumes the accumulator in a
 * fixed order: tone, tempo and key come first, the tagger's scores then inform the instrument
 * guess, and that guess can decide whether the beat model runs.
 */
#include "core/analysis/sound_features.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <limits>
#include <mutex>
#include <numbers>
#include <string>
#include <unordered_map>

#include "core/analysis/beats.hpp"
#include "core/analysis/classify.hpp"
#include "core/analysis/logarithms.hpp"
#include "core/analysis/mono_mix.hpp"
#include "core/analysis/samples.hpp"
#include "core/analysis/summary.hpp"
#include "core/analysis/tagger.hpp"
#include "core/analysis/tempo.hpp"

namespace vorn::analysis {

namespace {

constexpr std::uint32_t kBeatRate = kBeatSampleRate;
// Weight of the previous sample in the envelope's difference: a constant signal keeps 3 % of its
// amplitude, so the envelope favours quick changes over steady low notes.
constexpr float kPreEmphasis = 0.97f;
// Added to a hop's mean before the logarithm, so digital silence gives about -23 instead of minus
// infinity.
constexpr float kLogFloor = 1e-10f;
constexpr float kSilentLogEnergy = -13.815511f;  // ln 1e-6: a 10 ms frame above it carries sound
constexpr float kPowerToDb = 4.3429451f;         // 10 ÷ ln 10
constexpr std::size_t kHopsPerSecond = 100;
constexpr std::uint64_t kLeastSamplesForShortSpectrum = 256;
// At four 10 ms hops per byte, 3000 bytes cover the first 120 s.
constexpr std::size_t kOnsetStripLimit = 3000;
constexpr std::size_t kOnsetHopsPerByte = 4;
// A first candidate scoring below this is mentioned in the reason only and does not become the
// guess.
constexpr double kGuessFloor = 0.12;
constexpr float kLeastTonal = 0.02f;
constexpr double kNoisyFlatness = 0.45;
constexpr double kNoiseWindow = 1e-5;                // frames within 50 dB of the loudest decide the noisiness
constexpr std::size_t kBeatMinHops = 600;            // 6 s
constexpr std::size_t kLoopMinHops = 150;            // 1.5 s
constexpr std::size_t kLoopMaxHops = 6000;           // 60 s
constexpr std::uint64_t kLoopTileSamples = 529'200;  // 24 s at 22050 Hz
constexpr std::uint64_t kExcerptSeconds = 29;
constexpr float kLeastPunchForBeats = 6.0f;
constexpr std::size_t kMoodFirst = 276;
constexpr std::size_t kMoodCount = 7;
constexpr std::size_t kHeardLimit = 5;

// The shares of energy are 64-bit sums over 32-bit powers.
double power_of(std::complex<float> x) {
  const float re = x.real();
  const float im = x.imag();
  return static_cast<double>(re * re + im * im);
}

// Sixteen bands of equal width in log frequency from 30 Hz up to 16 kHz; 440 Hz gives 16 × 2.686 ÷
// 6.279 = 6.84, so band 6. The negated range test sends NaN to kNoToneBand as well, and the cap at
// 15 absorbs rounding just below 16 kHz.
std::uint8_t tone_band_of(float f) {
  constexpr double kSpan = 6.2791467;  // ln(16000 ÷ 30)
  if (!(f >= 30.0f && f < 16000.0f)) return kNoToneBand;
  const double band = std::trunc(16.0 * std::log(static_cast<double>(f) / 30.0) / kSpan);
  return static_cast<std::uint8_t>(std::min(15.0, band));
}

// The scale sets the decimals kept: at 10, -12.34 becomes -12.3.
double round_to(double v, double scale) { return std::round(v * scale) / scale; }

void transform_frame(SoundFeatureAccumulator& a) {
  const std::size_t n = std::min(a.frame.size(), kFeatureFftSize);
  for (std::size_t i = 0; i < n; ++i) a.windowed[i] = a.frame[i] * a.window[i];
  // The buffer still holds the previous frame, so whatever a short frame does not cover must be
  // zeroed before the transform.
  std::fill(a.windowed.begin() + static_cast<std::ptrdiff_t>(n), a.windowed.end(), 0.0f);
  a.fft->forward(a.windowed, a.spectrum);
}

// One 4096-sample spectrum of `frame`: the energy shares, the band energies, the high band's ring, the pitch-class
// peaks and the noisiness.
void compute_spectrum(SoundFeatureAccumulator& a) {
  transform_frame(a);
  a.high_ring.add(a.spectrum);
  const float u = a.rate / static_cast<float>(kFeatureFftSize);
  const ToneBandTable& bands = *a.band_of_bin;
  LogSum log_sum;
  double power_sum = 0;
  std::uint64_t counted = 0;
  // The running sums are carried in locals so that they stay in registers across the bins (the compiler cannot
  // tell the fields apart from the spectrum); they add the same values in the same order as the fields did.
  double total = a.total_energy;
  double centroid = a.centroid_sum;
  double low = a.low_energy;
  double voice = a.voice_energy;
  double high = a.high_energy;
  std::array<double, kToneBands> band_energy = a.band_energy;
  // Starts at 1 to leave out the constant offset in bin 0, which would otherwise count as low
  // energy.
  for (std::size_t k = 1; k < kFeatureFftSize / 2; ++k) {
    const float f = static_cast<float>(k) * u;
    const double p = power_of(a.spectrum[k]);
    total += p;
    centroid += static_cast<double>(f) * p;
    // Energy from 120 to 250 Hz and from 3500 to 5000 Hz enters the total alone, so the three
    // shares need not add up to 1.
    if (f < 120.0f) {
      low += p;
    } else if (f >= 250.0f && f < 3500.0f) {
      voice += p;
    } else if (f > 5000.0f) {
      high += p;
    }
    if (const std::uint8_t b = bands[k]; b != kNoToneBand) band_energy[b] += p;
    if (f > 40.0f && f < 12000.0f) {
      // The small offset keeps the logarithm finite for an empty bin. It is added to both sums so
      // that their ratio stays consistent, and is taken out again where the frame's power is
      // stored.
      log_sum.add(p + 1e-12);
      power_sum += p + 1e-12;
      ++counted;
    }
  }
  a.total_energy = total;
  a.centroid_sum = centroid;
  a.low_energy = low;
  a.voice_energy = voice;
  a.high_energy = high;
  a.band_energy = band_energy;

  // Each bin's magnitude is taken once, though it is looked at as a peak and as either neighbour.
  std::array<float, kFeatureFftSize / 2> magnitude;
  std::size_t measured_to = 0;  // magnitude[k] holds |X_k| for every k the loop below has reached, up to this
  // The bounds keep both neighbours inside bins 1 to 2047, the part of the array that can be
  // filled.
  for (std::size_t w = 2; w <= kFeatureFftSize / 2 - 2; ++w) {
    const float centre = static_cast<float>(w) * u;
    if (centre < 100.0f || centre >= 2500.0f) continue;
    // Computes only bins not yet measured: after w = 10 has filled 9 to 11, w = 11 adds just bin
    // 12.
    for (std::size_t k = std::max(measured_to, w - 1); k <= w + 1; ++k) magnitude[k] = std::abs(a.spectrum[k]);
    measured_to = w + 2;
    const float m = magnitude[w];
    const float l = magnitude[w - 1];
    const float r = magnitude[w + 1];
    // Strict on the left and loose on the right, so two equal bins at a summit count as one peak,
    // at the lower bin.
    if (!(m > 1e-6f && m > l && m >= r)) continue;
    const double la = std::log(static_cast<double>(l) + 1e-12);
    const double lb = std::log(static_cast<double>(m) + 1e-12);
    const double lc = std::log(static_cast<double>(r) + 1e-12);
    const double d = la - 2.0 * lb + lc;
    double f = static_cast<double>(w) * u;
    // Places the peak between bins with a parabola through the three log magnitudes. With 0, 1 and
    // 0.5 the curvature is -1.5 and the shift 0.17 bin towards the louder right neighbour. A
    // nearly flat top keeps the bin's centre, which avoids dividing by almost zero.
    if (std::abs(d) > 1e-9) f = (static_cast<double>(w) + std::clamp(0.5 * (la - lc) / d, -0.5, 0.5)) * u;
    const double note = 12.0 * std::log2(f / 440.0) + 69.0;
    const double nearest = std::round(note);
    // Peaks 0.4 semitone or more off the nearest note are dropped as ambiguous: 450 Hz is 0.39
    // above A and counts, 452 Hz is 0.47 above and does not.
    if (std::abs(note - nearest) >= 0.4) continue;
    long long pc = static_cast<long long>(nearest) % 12;
    if (pc < 0) pc += 12;
    // Sums magnitudes rather than powers, so one loud partial outweighs the others less.
    a.pitch_class_energy[static_cast<std::size_t>(pc)] += static_cast<double>(m);
  }

  if (counted > 0) {
    const double c = static_cast<double>(counted);
    // Geometric mean over arithmetic mean: near 1 for an even, noise-like spectrum and near 0 when
    // a few bins hold the energy. Powers 1 and 4 give 2 ÷ 2.5 = 0.8.
    const double flatness = std::exp(log_sum.sum() / c) / (power_sum / c);
    if (power_sum > 1e-9) {
      a.noisiness_sum += flatness;
      ++a.noisiness_frames;
    }
    // Stored with the frame's flatness so that sounds_noisy can later disregard frames far quieter
    // than the loudest, which is not known until the end.
    const double power = power_sum - c * 1e-12;
    if (power > 0) a.frame_noise.emplace_back(static_cast<float>(flatness), power);
  }
  ++a.frames_done;
}

// The block's mono samples into the 10 ms energy envelope and, while spectra are still wanted, into the
// 4096-sample frames. The two share no state, so each takes the whole block in turn.
void push_mono(SoundFeatureAccumulator& a, std::span<const float> mono) {
  // A hop at a time, with the running sums in locals rather than in the accumulator, which every store through a
  // float pointer could otherwise alias.
  float previous = a.previous_sample;
  for (std::size_t at = 0; at < mono.size();) {
    // Stops at the end of the hop or of the block, whichever comes first. The count is below the
    // hop length here, so the run is at least one sample and the loop advances.
    const std::size_t run = static_cast<std::size_t>(std::min<std::uint64_t>(a.hop - a.hop_count, mono.size() - at));
    double sum = a.hop_sum;
    for (const float x : mono.subspan(at, run)) {
      const float e = x - kPreEmphasis * previous;
      previous = x;
      sum += static_cast<double>(e * e);
    }
    a.hop_sum = sum;
    a.hop_count += run;
    at += run;
    if (a.hop_count < a.hop) continue;
    // Once the envelope is full, hops are still counted and reset, so the loop keeps running
    // without storing more.
    if (a.onset_strength.size() < SoundFeatureAccumulator::kMaxHops) {
      const float mean = static_cast<float>(a.hop_sum / static_cast<double>(a.hop_count));
      const float l = std::log(mean + kLogFloor);
      // An onset is a rise in log energy; a fall counts as 0. A tenfold rise in mean power gives
      // about 2.3.
      a.onset_strength.push_back(std::max(l - a.previous_log_energy, 0.0f));
      a.log_energy.push_back(l);
      a.previous_log_energy = l;
    }
    a.hop_count = 0;
    a.hop_sum = 0;
  }
  // Carried into the next block so that the difference at its first sample does not depend on
  // where the blocks were cut.
  a.previous_sample = previous;
  a.low_pitch.push(mono);
  std::size_t at = 0;
  while (at < mono.size() && a.frames_done < SoundFeatureAccumulator::kMaxSpectra) {
    // Frames follow one another without overlap, and an unfinished one waits in the accumulator
    // for the next block.
    const std::size_t run = std::min(kFeatureFftSize - a.frame.size(), mono.size() - at);
    a.frame.insert(a.frame.end(), mono.begin() + static_cast<std::ptrdiff_t>(at),
                   mono.begin() + static_cast<std::ptrdiff_t>(at + run));
    at += run;
    if (a.frame.size() == kFeatureFftSize) {
      compute_spectrum(a);
      a.frame.clear();
    }
  }
}

// The block's mono mix into the beat model's copy, while it wants more.
void push_beat_audio(SoundFeatureAccumulator& a, std::span<const float> mono) {
  // The limit is tested before appending, so the last block can overshoot it; listen_for_beats
  // cuts the copy back.
  if (a.beat_audio && a.beat_audio->size() < SoundFeatureAccumulator::kBeatLimit) {
    if (a.beat_resampler) {
      a.beat_resampler->push(mono, *a.beat_audio);
    } else {
      a.beat_audio->insert(a.beat_audio->end(), mono.begin(), mono.end());
    }
  }
}

// `active` is the share of hops above the silence level, 0 to 1; `punch_db` is how far the loud
// hops stand above the median one.
struct ActivityAndPunch {
  float active = 0;
  float punch_db = 0;
};

ActivityAndPunch activity_and_punch(std::span<const float> log_energy) {
  std::vector<float> active;
  for (const float v : log_energy) {
    if (v > kSilentLogEnergy) active.push_back(v);
  }
  ActivityAndPunch out;
  out.active = static_cast<float>(active.size()) / static_cast<float>(std::max<std::size_t>(1, log_energy.size()));
  // Fewer than ten active hops are too few for percentiles, and the punch stays 0. With 101 hops
  // the two picks are entries 97 and 50 of the sorted levels.
  if (active.size() >= 10) {
    std::ranges::sort(active, [](float x, float y) { return std::strong_order(x, y) < 0; });
    const auto k = static_cast<float>(active.size() - 1);
    const float top = active[static_cast<std::size_t>(0.97f * k)];
    const float middle = active[static_cast<std::size_t>(0.5f * k)];
    out.punch_db = (top - middle) * kPowerToDb;
  }
  return out;
}

float tonal_share(const std::array<double, 12>& pitch_classes) {
  double sum = 0;
  double largest = 0;
  for (const double v : pitch_classes) {
    sum += v;
    largest = std::max(largest, v);
  }
  if (!(sum > 1e-12)) return 0;
  // Rescaled so that an even spread over twelve classes gives 0 and a single class gives 1; a
  // largest share of one half gives 0.45.
  return static_cast<float>((largest / sum - 1.0 / 12.0) / (11.0 / 12.0));
}

bool sounds_noisy(std::span<const std::pair<float, double>> frame_noise) {
  if (frame_noise.empty()) return false;
  double loudest = 0;
  for (const auto& [flatness, power] : frame_noise) loudest = std::max(loudest, power);
  double flatness_sum = 0;
  std::size_t counted = 0;
  for (const auto& [flatness, power] : frame_noise) {
    // Quiet frames, such as a fading tail, are left out of the average. The loudest frame passes
    // its own test, so a non-empty list has something to average.
    if (power >= loudest * kNoiseWindow) {
      flatness_sum += static_cast<double>(flatness);
      ++counted;
    }
  }
  return counted > 0 && flatness_sum / static_cast<double>(counted) > kNoisyFlatness;
}

// Each band's share of the energy in dB, floored at -60 and rounded to a tenth: half the energy
// gives -3.0. Silence gives an empty list, so no total near zero is divided by.
std::vector<float> tone_levels(const std::array<double, kToneBands>& band_energy) {
  double total = 0;
  for (const double v : band_energy) total += v;
  if (!(total > 1e-12)) return {};
  std::vector<float> tone;
  tone.reserve(kToneBands);
  for (const double v : band_energy) {
    const double db = std::max(10.0 * std::log10(std::max(v / total, 1e-6)), -60.0);
    tone.push_back(static_cast<float>(round_to(db, 10.0)));
  }
  return tone;
}

std::vector<std::uint8_t> onset_strip(std::span<const float> onset_strength) {
  const std::size_t bytes =
      std::min((onset_strength.size() + kOnsetHopsPerByte - 1) / kOnsetHopsPerByte, kOnsetStripLimit);
  std::vector<std::uint8_t> strip(bytes);
  for (std::size_t j = 0; j < bytes; ++j) {
    const std::size_t first = j * kOnsetHopsPerByte;
    const std::size_t last = std::min(first + kOnsetHopsPerByte, onset_strength.size());
    float largest = 0;
    for (std::size_t i = first; i < last; ++i) largest = std::max(largest, onset_strength[i]);
    strip[j] = static_cast<std::uint8_t>(std::clamp(std::round(25.0 * static_cast<double>(largest)), 0.0, 255.0));
  }
  return strip;
}

// First of two gates. IfDrums reads the instrument guess, so this must run after classification; a
// sound without a guess is refused.
bool beat_model_allowed(BeatMode mode, const std::optional<lexicon::Classification>& guess, std::size_t hops) {
  switch (mode) {
    case BeatMode::Always: return true;
    case BeatMode::IfDrums: return guess && guess->group == lexicon::TrackGroup::Drums;
    case BeatMode::Never: return false;
    case BeatMode::Loop: return hops >= kLoopMinHops && hops <= kLoopMaxHops;
  }
  return false;
}

// Second gate. Loop skips the 6 s minimum because its own length range was already checked, while
// IfDrums also asks for punch. Never shares that case but arrives with `allowed` false.
bool beat_model_runs(BeatMode mode, bool allowed, std::size_t hops, float punch_db) {
  switch (mode) {
    case BeatMode::Always: return allowed && hops >= kBeatMinHops;
    case BeatMode::Loop: return allowed;
    case BeatMode::IfDrums:
    case BeatMode::Never: return allowed && hops >= kBeatMinHops && punch_db >= kLeastPunchForBeats;
  }
  return false;
}

// The beat model over the loudest 29 s of the copy: it fills `beats` and `beats_from` and may replace the
// tempo. A model that fails on this file changes nothing.
void listen_for_beats(const BeatModel& model, SoundFeatureAccumulator& a, std::vector<float> copy,
                      SoundFeatures& features) {
  const std::uint64_t limit = SoundFeatureAccumulator::kBeatLimit;
  // A copy already at the limit needs nothing more from the resampler, since the next line would
  // cut it off.
  if (copy.size() < limit && a.beat_resampler) a.beat_resampler->render(copy, true);
  if (copy.size() > limit) copy.resize(limit);
  // A short loop is repeated whole until it fills at least 24 s, so its end runs into its own
  // start as in playback. A 2 s loop of 44100 samples becomes 12 copies.
  if (a.beat_mode == BeatMode::Loop && !copy.empty() && copy.size() < kLoopTileSamples) {
    const std::size_t one = copy.size();
    const std::size_t copies = (kLoopTileSamples + one - 1) / one;
    copy.reserve(one * copies);
    for (std::size_t c = 1; c < copies; ++c)
      copy.insert(copy.end(), copy.begin(), copy.begin() + static_cast<std::ptrdiff_t>(one));
  }
  const Excerpt excerpt = loudest_excerpt(copy, kExcerptSeconds);
  const std::vector<float> spectrogram = beat_spectrogram(model.front_end(), excerpt.samples);
  auto activations = beat_activations(model, spectrogram);
  // Returns before any feature is written, so the onset tempo stays and `beats` remains empty.
  if (!activations) return;
  features.beats_from = static_cast<std::uint16_t>(
      std::min<std::uint64_t>(excerpt.start_second, std::numeric_limits<std::uint16_t>::max()));
  // The onset tempo is replaced only when the activations yield one.
  if (auto tempo = tempo_from_beat_activations(activations->beat)) features.tempo = std::move(tempo);
  features.beats.reserve(activations->beat.size());
  for (const float value : activations->beat) {
    // Activations are unbounded scores; the logistic function maps them to 0 to 1, so 0 is stored
    // as 128.
    const double probability = 1.0 / (1.0 + std::exp(-static_cast<double>(value)));
    features.beats.push_back(static_cast<std::uint8_t>(std::clamp(std::round(255.0 * probability), 0.0, 255.0)));
  }
}

}  // namespace

std::string unclear_sound_reason(lexicon::TrackGroup nearest) {
  return "Not clear enough to name; nearest is " + std::string(lexicon::track_group_display_name(nearest));
}

// One table per sample rate, built on first use and shared read-only by later accumulators. The
// lock covers the build too, so concurrent callers for one rate get the same table. The map holds
// on to its tables until the program ends.
std::shared_ptr<const ToneBandTable> tone_band_table(std::uint32_t sample_rate) {
  static std::mutex mutex;
  static std::unordered_map<std::uint32_t, std::shared_ptr<const ToneBandTable>> tables;
  const std::lock_guard lock(mutex);
  auto& slot = tables[sample_rate];
  if (!slot) {
    auto table = std::make_shared<ToneBandTable>();
    const float rate = static_cast<float>(std::max<std::uint32_t>(1, sample_rate));
    for (std::size_t i = 0; i < table->size(); ++i) {
      (*table)[i] = tone_band_of(static_cast<float>(i) * rate / static_cast<float>(kFeatureFftSize));
    }
    slot = std::move(table);
  }
  return slot;
}

SoundFeatureAccumulator sound_features_new(std::uint32_t sample_rate, BeatMode beat_mode) {
  SoundFeatureAccumulator a;
  a.analysis = spectral_analysis_new(sample_rate);
  a.fft = audio::cached_real_fft_plan(kFeatureFftSize, audio::FftDirection::Forward);
  a.window.resize(kFeatureFftSize);
  for (std::size_t i = 0; i < kFeatureFftSize; ++i) {
    // A Hann window dividing by the length rather than by the length less one: it starts at 0,
    // peaks at 1 in the middle and would return to 0 one sample past its end.
    a.window[i] = static_cast<float>(
        0.5 - 0.5 * std::cos(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(kFeatureFftSize)));
  }
  a.windowed.resize(kFeatureFftSize);
  a.spectrum.resize(a.fft->bins());
  a.frame.reserve(kFeatureFftSize);
  a.beat_mode = beat_mode;
  // Without a model, or in mode Never, the copy stays unset; push_beat_audio then does nothing and
  // finishing skips the beat step.
  if (beat_mode != BeatMode::Never && beat_model()) {
    a.beat_audio.emplace();
    if (sample_rate != kBeatRate) a.beat_resampler.emplace(std::max<std::uint32_t>(1, sample_rate), kBeatRate, 1);
  }
  a.chroma.emplace(sample_rate);
  a.band_of_bin = tone_band_table(sample_rate);
  a.low_pitch = LowPitchTracker(sample_rate);
  a.high_ring = HighRingMeter(sample_rate, kFeatureFftSize);
  a.sample_rate = sample_rate;
  a.rate = static_cast<float>(std::max<std::uint32_t>(1, sample_rate));
  // Rounded to whole samples: 441 at 44100 Hz, 221 at 22050 Hz. The minimum of 1 matters for rates
  // below 50 Hz, as a hop of 0 would stall push_mono.
  a.hop = std::max<std::uint64_t>(1, static_cast<std::uint64_t>(std::round(a.rate / 100.0f)));
  return a;
}

void sound_features_push(SoundFeatureAccumulator& a, std::span<const float> samples, std::uint64_t channels) {
  // The spectral analysis mixes the block to mono once; everything else hears that mix.
  spectral_analysis_push(a.analysis, samples, channels);
  // A view of the analysis's own buffer, so it is used up here before another push can change it.
  const std::span<const float> mono(a.analysis.mono);
  push_mono(a, mono);
  a.chroma->push(mono);
  push_beat_audio(a, mono);
}

// This and the next two functions divide the work of a push: the frames of the spectral analysis
// here, then envelopes, levels and the beat copy, then the chroma. The latter two mix into
// separate mono buffers, so neither disturbs the other's mix.
void sound_features_push_spectra(SoundFeatureAccumulator& a, std::span<const float> samples, std::uint64_t channels) {
  spectral_analysis_push_frames(a.analysis, samples, channels);
}

void sound_features_push_levels(SoundFeatureAccumulator& a, std::span<const float> samples, std::uint64_t channels) {
  mix_to_mono(samples, channels, a.mono);
  spectral_analysis_push_envelopes(a.analysis, a.mono);
  push_mono(a, a.mono);
  push_beat_audio(a, a.mono);
}

void sound_features_push_chroma(SoundFeatureAccumulator& a, std::span<const float> samples, std::uint64_t channels) {
  mix_to_mono(samples, channels, a.chroma_mono);
  a.chroma->push(a.chroma_mono);
}

// Takes the accumulator by value because its parts are moved out as they are used up; the passage
// limit caps how many loud passages the tagger hears.
SoundFeatures sound_features_finish(SoundFeatureAccumulator a, std::uint64_t passage_limit) {
  SoundFeatures features;
  const ActivityAndPunch activity = activity_and_punch(a.log_energy);
  const float tonal = tonal_share(a.pitch_class_energy);
  const float noisiness =
      a.noisiness_frames > 0 ? static_cast<float>(a.noisiness_sum / static_cast<double>(a.noisiness_frames)) : 0.0f;

  // A sound shorter than one spectrum still gets a tone from one zero-padded spectrum; nothing else counts it.
  if (a.frames_done == 0 && a.frame.size() >= kLeastSamplesForShortSpectrum) {
    transform_frame(a);
    a.high_ring.add(a.spectrum);
    for (std::size_t k = 1; k < kFeatureFftSize / 2; ++k) {
      if (const std::uint8_t b = (*a.band_of_bin)[k]; b != kNoToneBand) a.band_energy[b] += power_of(a.spectrum[k]);
    }
  }
  features.tone = tone_levels(a.band_energy);
  features.low_pitch = a.low_pitch.finish();
  features.high_ring = a.high_ring.finish();

  const ChromaSummary chroma = std::move(*a.chroma).finish();
  a.chroma.reset();
  features.tempo = tempo_from_onsets(a.onset_strength, static_cast<float>(kHopsPerSecond), activity.punch_db);
  // A key is sought only when pitch classes stand out and the louder frames are not noise-like.
  // The chroma vector is filled only together with a key.
  if (tonal >= kLeastTonal && !sounds_noisy(a.frame_noise)) {
    features.key = estimate_key(chroma);
    if (features.key) features.chroma = chroma_vector(chroma);
  }
  features.onsets = onset_strip(a.onset_strength);

  SoundSummary summary = spectral_analysis_finish(std::move(a.analysis));
  std::vector<LoudPassage> passages = std::move(summary.passages);
  summary.passages.clear();
  // Loudest first, so the limit below drops the quietest. The strict total order stays valid even
  // for a NaN level, and equal levels keep their order.
  std::ranges::stable_sort(
      passages, [](const LoudPassage& x, const LoudPassage& y) { return std::strong_order(x.rms, y.rms) > 0; });
  if (passages.size() > passage_limit) passages.resize(static_cast<std::size_t>(passage_limit));
  if (!passages.empty()) {
    if (const auto tagger = tagger_model()) {
      features.tag_scores = sound_tagger_scores(*tagger, passages, a.sample_rate);
      // An empty result is turned into no result, so the later checks of `tag_scores` stand for
      // real scores.
      if (features.tag_scores && features.tag_scores->empty()) features.tag_scores.reset();
    }
  }
  passages = {};

  std::optional<std::span<const float>> scores;
  // A view into `features.tag_scores`, which must not change before classification is done.
  // Classification also runs without scores.
  if (features.tag_scores) scores = std::span<const float>(*features.tag_scores);
  if (const auto guess = classify_instrument(summary, scores)) {
    const bool named = !guess->candidates.empty() && guess->candidates.front().score >= kGuessFloor;
    if (named) {
      features.guess = lexicon::Classification{.group = guess->group,
                                               .instrument = std::nullopt,
                                               .confidence = guess->confidence,
                                               .source = lexicon::LabelSource::Audio,
                                               .matched = std::nullopt};
      features.reason = guess->reason;
    } else {
      const lexicon::TrackGroup nearest = guess->candidates.empty() ? guess->group : guess->candidates.front().group;
      features.reason = unclear_sound_reason(nearest);
    }
  }

  const std::size_t hops = a.onset_strength.size();
  // Must follow the guess above, which IfDrums depends on.
  const bool allowed = beat_model_allowed(a.beat_mode, features.guess, hops);
  std::optional<std::vector<float>> copy = std::move(a.beat_audio);
  // A moved-from optional still counts as holding a value, hence the explicit reset.
  a.beat_audio.reset();
  if (copy && beat_model_runs(a.beat_mode, allowed, hops, activity.punch_db)) {
    if (const auto model = beat_model()) listen_for_beats(*model, a, std::move(*copy), features);
  }

  if (features.tag_scores) {
    const std::vector<float>& tags = *features.tag_scores;
    // The last mood index is 282, so shorter score lists leave the mood cues empty instead of
    // reading past the end.
    if (tags.size() >= kMoodFirst + kMoodCount) {
      for (std::size_t i = kMoodFirst; i < kMoodFirst + kMoodCount; ++i) {
        features.mood_cues.push_back(static_cast<float>(round_to(static_cast<double>(tags[i]), 10000.0)));
      }
    }
    features.heard = heard_sounds(tags, kHeardLimit);
    for (HeardSound& heard : features.heard) heard.score = static_cast<float>(round_to(heard.score, 100.0));
    features.ear = ear_from_tags(tags);
  }

  // The floor keeps silence from dividing by zero, so its shares come out as 0. They are also 0
  // for a sound too short for a full spectrum, whose padded one feeds the tone but not these sums.
  const double total = std::max(a.total_energy, 1e-12);
  features.profile = SoundProfile{
      .low = static_cast<float>(a.low_energy / total),
      .voice = static_cast<float>(a.voice_energy / total),
      .high = static_cast<float>(a.high_energy / total),
      .centroid_hz = static_cast<float>(a.centroid_sum / total),
      .noisiness = noisiness,
      .punch_db = activity.punch_db,
      .active = activity.active,
      .tonal = tonal,
      .width = summary.width,
  };
  return features;
}

}  // namespace vorn::analysis
