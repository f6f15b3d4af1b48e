#include "core/audio/loudness_meter.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <bit>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include <ebur128.h>

#include "core/base/cpu_features.hpp"
#include "tests/support/tones.hpp"
#include "tests/support/vector_path_signals.hpp"

namespace vorn::audio {
namespace {

using vorn::test::faded;
using vorn::test::joined;
using vorn::test::silence;
using vorn::test::sine;
using vorn::test::Tone;

constexpr std::uint32_t kRate = 48000;
constexpr double kLoudnessToleranceLu = 0.1;
constexpr double kTruePeakToleranceDb = 0.2;

double db(double linear) { return 20.0 * std::log10(linear); }

LoudnessMeter meter_of(std::size_t channels, std::uint32_t rate) {
  auto made = LoudnessMeter::create(channels, rate);
  EXPECT_TRUE(made);
  return std::move(*made);
}

// The whole signal in blocks of `block_frames`, as a decoder would hand it over.
LoudnessMeter measured(const std::vector<float>& samples, std::size_t channels, std::uint32_t rate,
                       std::size_t block_frames = 4800) {
  LoudnessMeter meter = meter_of(channels, rate);
  const std::size_t step = block_frames * channels;
  for (std::size_t at = 0; at < samples.size(); at += step) {
    meter.add(std::span(samples).subspan(at, std::min(step, samples.size() - at)));
  }
  return meter;
}

std::vector<float> stereo_sine(double seconds, double dbfs) { return sine(kRate, 2, seconds, {1000.0, dbfs}); }

struct GatedCase {
  std::string what;
  std::vector<float> signal;
  double integrated_lufs;
};

// The integrated-loudness signals of EBU Tech 3341: 1 kHz sines in both channels, with the gates tested by quiet
// stretches that must be left out (absolute gate at -70 LUFS, relative gate 10 LU under the ungated loudness).
TEST(LoudnessMeter, ReadsTheEbuTestSignalsWithinATenthOfALoudnessUnit) {
  const std::vector<GatedCase> cases = {
      {"-23 dBFS for 20 s", stereo_sine(20, -23), -23.0},
      {"-33 dBFS for 20 s", stereo_sine(20, -33), -33.0},
      {"-36, -23, -36 dBFS for 10, 60, 10 s: the quiet ends fall under the relative gate",
       joined({stereo_sine(10, -36), stereo_sine(60, -23), stereo_sine(10, -36)}), -23.0},
      {"-72, -36, -23, -36, -72 dBFS for 10, 10, 60, 10, 10 s: the quietest under the absolute gate",
       joined({stereo_sine(10, -72), stereo_sine(10, -36), stereo_sine(60, -23), stereo_sine(10, -36),
               stereo_sine(10, -72)}),
       -23.0},
      {"-26, -20, -26 dBFS for 20, 20.1, 20 s: every block counts",
       joined({stereo_sine(20, -26), stereo_sine(20.1, -20), stereo_sine(20, -26)}), -23.0},
      {"-23 dBFS with silence around it: silence never counts",
       joined({silence(kRate, 2, 10), stereo_sine(60, -23), silence(kRate, 2, 10)}), -23.0},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LoudnessMeter meter = measured(c.signal, 2, kRate);
    ASSERT_TRUE(meter.integrated_lufs());
    EXPECT_NEAR(*meter.integrated_lufs(), c.integrated_lufs, kLoudnessToleranceLu);
  }
}

TEST(LoudnessMeter, MomentaryAndShortTermFollowTheLastWindows) {
  // Loud for 10 s then 10 dB quieter: after 4 s of the quiet part both windows hold only it.
  LoudnessMeter meter = measured(joined({stereo_sine(10, -20), stereo_sine(4, -30)}), 2, kRate);
  ASSERT_TRUE(meter.momentary_lufs() && meter.short_term_lufs());
  EXPECT_NEAR(*meter.momentary_lufs(), -30.0, kLoudnessToleranceLu);
  EXPECT_NEAR(*meter.short_term_lufs(), -30.0, kLoudnessToleranceLu);

  // 200 ms later the momentary window (400 ms) is half loud, half quiet; the short-term one (3 s) hardly moved.
  meter.add(stereo_sine(0.2, -20));
  const double half = 10.0 * std::log10((std::pow(10.0, -2.0) + std::pow(10.0, -3.0)) / 2.0);
  EXPECT_NEAR(*meter.momentary_lufs(), half, kLoudnessToleranceLu);
  EXPECT_LT(*meter.short_term_lufs(), -27.0);
}

// The loudness-range signals of EBU Tech 3342: 20 s at one level, then 20 s at another.
TEST(LoudnessMeter, ReadsTheLoudnessRangeOfTheEbuTestSignals) {
  struct Case {
    double first_dbfs, second_dbfs, range_lu;
  };
  for (const Case c : {Case{-20, -30, 10}, Case{-20, -15, 5}, Case{-40, -20, 20}}) {
    SCOPED_TRACE(std::to_string(c.first_dbfs) + " then " + std::to_string(c.second_dbfs));
    const LoudnessMeter meter =
        measured(joined({stereo_sine(20, c.first_dbfs), stereo_sine(20, c.second_dbfs)}), 2, kRate);
    ASSERT_TRUE(meter.loudness_range_lu());
    EXPECT_NEAR(*meter.loudness_range_lu(), c.range_lu, kLoudnessToleranceLu);
  }
}

TEST(LoudnessMeter, SilenceGivesNoLoudnessAndNoPeak) {
  const LoudnessMeter meter = measured(silence(kRate, 2, 5), 2, kRate);
  EXPECT_FALSE(meter.momentary_lufs());
  EXPECT_FALSE(meter.short_term_lufs());
  EXPECT_FALSE(meter.integrated_lufs());
  EXPECT_EQ(meter.peak(), PeakLevel{});
}

// The speakers a WAV names tell where its low-frequency channel is: in 2.1 it is the third, which by position alone
// would be a centre and count at full weight.
TEST(LoudnessMeter, LeavesOutTheLowFrequencyChannelWhereTheSpeakersPlaceIt) {
  const auto front = sine(kRate, 1, 10.0, {1000.0, -20.0});
  const auto low = sine(kRate, 1, 10.0, {60.0, -6.0});
  const auto stereo = measured(stereo_sine(10.0, -20.0), 2, kRate).integrated_lufs();
  ASSERT_TRUE(stereo);
  struct Case {
    const char* name;
    std::size_t channels;
    std::size_t low_channel;
    std::uint32_t mask;
    bool as_stereo;
  };
  const Case cases[] = {
      {"2.1 by its speakers", 3, 2, 0x0B, true},      {"three channels without speakers", 3, 2, 0, false},
      {"5.1 by its speakers", 6, 3, 0x3F, true},      {"5.1 by position", 6, 3, 0, true},
      {"5.1 with side surrounds", 6, 3, 0x60F, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    std::vector<float> samples(front.size() * c.channels, 0.0f);
    for (std::size_t f = 0; f < front.size(); ++f) {
      samples[f * c.channels] = front[f];
      samples[f * c.channels + 1] = front[f];
      samples[f * c.channels + c.low_channel] = low[f];
    }
    auto meter = LoudnessMeter::create(c.channels, kRate, c.mask);
    ASSERT_TRUE(meter);
    meter->add(samples);
    const auto lufs = meter->integrated_lufs();
    ASSERT_TRUE(lufs);
    if (c.as_stereo) {
      EXPECT_NEAR(*lufs, *stereo, 0.01);
    } else {
      EXPECT_GT(*lufs, *stereo + 1.0);
    }
  }
}

TEST(LoudnessMeter, RefusesNoChannelsAndNoRate) {
  EXPECT_FALSE(LoudnessMeter::create(0, kRate));
  EXPECT_FALSE(LoudnessMeter::create(2, 0));
  EXPECT_TRUE(LoudnessMeter::create(8, 44100));
}

struct PeakCase {
  std::string what;
  std::uint32_t rate;
  std::vector<Tone> tones;  // summed
};

// The tones summed, faded in and out over 50 ms, as one mono signal; and the crest of the continuous signal they
// describe, found on a grid 256 times finer than the samples.
std::pair<std::vector<float>, double> tones_and_crest(const PeakCase& c, double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * c.rate);
  const auto ramp = static_cast<std::size_t>(0.05 * c.rate);
  const auto value = [&](double t) {
    double x = 0;
    for (const Tone& tone : c.tones) {
      x += vorn::test::from_db(tone.dbfs) * std::sin(2.0 * std::numbers::pi * tone.hz * t / c.rate + tone.phase);
    }
    const double from_end = static_cast<double>(frames - 1) - t;
    const double edge = std::min(t, from_end);
    if (edge < static_cast<double>(ramp)) x *= 0.5 - 0.5 * std::cos(std::numbers::pi * std::max(edge, 0.0) / ramp);
    return x;
  };
  std::vector<float> samples(frames);
  for (std::size_t i = 0; i < frames; ++i) samples[i] = static_cast<float>(value(static_cast<double>(i)));
  double crest = 0;
  constexpr int kFine = 256;
  for (std::size_t i = 0; i + 1 < frames; ++i) {
    for (int k = 0; k < kFine; ++k) crest = std::max(crest, std::fabs(value(i + static_cast<double>(k) / kFine)));
  }
  return {samples, crest};
}

// Between-sample crests near the top of the band, where a meter that oversamples too little or filters too short
// reads low. The first two are the quarter-rate sine at 45 degrees: every sample lands at 0.707 of the crest.
TEST(LoudnessMeter, TruePeakReadsTheCrestBetweenTheSamples) {
  const double eighth = std::numbers::pi / 4.0;
  const std::vector<PeakCase> cases = {
      {"quarter rate at 45 degrees, 44.1 kHz", 44100, {{11025.0, -6.0, eighth}}},
      {"quarter rate at 45 degrees, 48 kHz", 48000, {{12000.0, -6.0, eighth}}},
      {"19.8 kHz at 44.1 kHz", 44100, {{19800.0, -3.0, 0.3}}},
      {"20 kHz at 44.1 kHz", 44100, {{20000.0, -3.0, 1.1}}},
      {"21.6 kHz at 48 kHz", 48000, {{21600.0, -3.0, 2.0}}},
      {"17 and 19 kHz together at 44.1 kHz", 44100, {{17000.0, -6.0, 0.0}, {19000.0, -6.0, 0.7}}},
      {"20 kHz at 96 kHz", 96000, {{20000.0, -1.0, 0.4}}},
      {"40 kHz at 192 kHz", 192000, {{40000.0, -1.0, 0.4}}},
      {"1 kHz at 48 kHz", 48000, {{1000.0, -1.0, 0.2}}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto [samples, crest] = tones_and_crest(c, 0.5);
    const LoudnessMeter meter = measured(samples, 1, c.rate, 1000);
    EXPECT_NEAR(db(meter.peak().true_peak), db(crest), kTruePeakToleranceDb);
    EXPECT_LE(meter.peak().true_peak, crest * 1.01) << "reads no higher than the signal goes";
  }
}

// Signals whose reconstruction between the samples stays below the samples themselves, or equals them.
TEST(LoudnessMeter, TruePeakIsNeverBelowTheSamplePeak) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> noise(-0.9f, 0.9f);
  std::vector<float> white(4800);
  for (float& x : white) x = noise(random);
  std::vector<float> nyquist(4800);
  for (std::size_t i = 0; i < nyquist.size(); ++i) nyquist[i] = i % 2 == 0 ? 0.8f : -0.8f;
  std::vector<float> impulse(4800, 0.0f);
  impulse[2400] = 1.0f;
  const struct {
    std::string what;
    std::vector<float> samples;
  } cases[] = {
      {"full-scale DC", std::vector<float>(4800, 1.0f)},
      {"the highest frequency, alternating samples", nyquist},
      {"one impulse", impulse},
      {"white noise", white},
      {"a step at the end", joined({std::vector<float>(4790, 0.0f), std::vector<float>(10, -1.0f)})},
      {"the quarter-rate sine at its crests", sine(kRate, 1, 0.1, {12000.0, -1.0, std::numbers::pi / 2})},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LoudnessMeter meter = measured(c.samples, 1, kRate, 1000);
    EXPECT_GE(meter.peak().true_peak, meter.peak().sample);
    EXPECT_GE(meter.channel_peak(0).true_peak, meter.channel_peak(0).sample);
    EXPECT_GE(meter.last_peak().true_peak, meter.last_peak().sample);
    const float largest = *std::max_element(c.samples.begin(), c.samples.end(),
                                            [](float a, float b) { return std::fabs(a) < std::fabs(b); });
    EXPECT_DOUBLE_EQ(meter.peak().sample, std::fabs(largest));
  }
}

// The library meter's own true peak (its TRUE_PEAK mode) over every channel, fed the same blocks.
double library_true_peak(const std::vector<float>& samples, std::size_t channels, std::uint32_t rate) {
  ebur128_state* raw = ebur128_init(static_cast<unsigned>(channels), rate, EBUR128_MODE_TRUE_PEAK);
  EXPECT_NE(raw, nullptr);
  if (raw == nullptr) return 0;
  constexpr std::size_t kBlockFrames = 4800;
  for (std::size_t at = 0; at < samples.size(); at += kBlockFrames * channels) {
    const std::size_t frames = std::min(kBlockFrames, (samples.size() - at) / channels);
    EXPECT_EQ(ebur128_add_frames_float(raw, samples.data() + at, frames), EBUR128_SUCCESS);
  }
  double loudest = 0;
  for (std::size_t c = 0; c < channels; ++c) {
    double peak = 0;
    EXPECT_EQ(ebur128_true_peak(raw, static_cast<unsigned>(c), &peak), EBUR128_SUCCESS);
    loudest = std::max(loudest, peak);
  }
  ebur128_destroy(&raw);
  return loudest;
}

std::vector<float> clipped_sine(std::uint32_t rate, std::size_t channels, double hz, float clip) {
  auto s = sine(rate, channels, 0.5, {hz, 6.0, 0.1});
  for (float& x : s) x = std::clamp(x, -clip, clip);
  return s;
}

std::vector<float> full_scale_noise(std::size_t samples, unsigned seed) {
  std::mt19937 random(seed);
  std::uniform_real_distribution<float> noise(-1.0f, 1.0f);
  std::vector<float> out(samples);
  for (float& x : out) x = noise(random);
  return out;
}

// What a grid `factor` times finer than the samples can step over on a sine at `top` times the rate: the crest
// falls at most half a grid step from a point, where the sine has fallen to cos(pi top / factor) of it.
double grid_miss_db(double top, std::uint32_t rate) {
  const double factor = rate < 96000 ? 4.0 : (rate < 192000 ? 2.0 : 1.0);  // the library's, from its header
  return -db(std::cos(std::numbers::pi * top / factor));
}

// Our interpolator oversamples further than the library (8 or 4 times against its 4, 2 or 1), so it reads crests
// the library's coarser grid steps over, by up to what that grid misses at the signal's highest frequency; it
// never reads more than 0.1 dB under the library. White noise holds as much energy at the top of the band as
// anywhere, where the two filters' roll-offs differ: our longer one passes more and may read up to a further
// 1.2 dB above. Signals that move slowly between samples read their sample peak in both, within 0.01 dB.
TEST(LoudnessMeter, TruePeakAgreesWithTheLibraryMetersOwn) {
  constexpr double kUnderDb = 0.1;
  constexpr double kBandEdgeDb = 1.2;
  constexpr double kSlowDb = 0.01;
  constexpr double kSlow = -1;  // in place of an allowance: the signal is slow and reads its sample peak
  std::vector<float> impulse(1000, 0.0f);
  impulse[500] = 1.0f;
  const struct {
    std::string what;
    std::uint32_t rate;
    std::size_t channels;
    std::vector<float> samples;
    double above_db;  // how far over the library ours may read
  } cases[] = {
      {"1 kHz, stereo 48 kHz", 48000, 2, sine(48000, 2, 0.5, {1000.0, -1.0, 0.2}), grid_miss_db(1000.0 / 48000, 48000)},
      {"quarter rate at 45 degrees, mono 44.1 kHz", 44100, 1, sine(44100, 1, 0.5, {11025.0, -6.0, 0.785398}),
       grid_miss_db(0.25, 44100)},
      {"quarter rate at 45 degrees, 5.1 at 48 kHz", 48000, 6, sine(48000, 6, 0.5, {12000.0, -3.0, 0.785398}),
       grid_miss_db(0.25, 48000)},
      {"19.8 kHz, stereo 44.1 kHz", 44100, 2, sine(44100, 2, 0.5, {19800.0, -3.0, 0.3}),
       grid_miss_db(19800.0 / 44100, 44100)},
      {"21.6 kHz, mono 48 kHz", 48000, 1, sine(48000, 1, 0.5, {21600.0, -3.0, 2.0}),
       grid_miss_db(21600.0 / 48000, 48000)},
      {"20 kHz, stereo 96 kHz", 96000, 2, sine(96000, 2, 0.5, {20000.0, -1.0, 0.4}),
       grid_miss_db(20000.0 / 96000, 96000)},
      {"a clipped 1 kHz sine, stereo 48 kHz", 48000, 2, clipped_sine(48000, 2, 1000.0, 0.9f), grid_miss_db(0.5, 48000)},
      {"a clipped 3 kHz sine, mono 96 kHz", 96000, 1, clipped_sine(96000, 1, 3000.0, 0.7f), grid_miss_db(0.5, 96000)},
      {"full-scale white noise, stereo 48 kHz", 48000, 2, full_scale_noise(2 * 48000, 11),
       grid_miss_db(0.5, 48000) + kBandEdgeDb},
      {"full-scale white noise, 5.1 at 44.1 kHz", 44100, 6, full_scale_noise(6 * 22050, 12),
       grid_miss_db(0.5, 44100) + kBandEdgeDb},
      {"one impulse, mono 44.1 kHz", 44100, 1, impulse, grid_miss_db(0.5, 44100)},
      {"ten samples, shorter than either filter, mono 48 kHz", 48000, 1,
       std::vector<float>{0.1f, -0.5f, 0.7f, -0.7f, 0.6f, -0.2f, 0.0f, 0.3f, -0.8f, 0.4f}, grid_miss_db(0.5, 48000)},
      {"DC at half scale, faded in and out, stereo 48 kHz", 48000, 2,
       faded(std::vector<float>(2 * 14400, 0.5f), 2, 48000, 0.05), kSlow},
      {"a 50 Hz sine, mono 44.1 kHz", 44100, 1, sine(44100, 1, 0.5, {50.0, -2.0, 0.0}), kSlow},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LoudnessMeter meter = measured(c.samples, c.channels, c.rate);
    const double ours = meter.peak().true_peak;
    const double theirs = library_true_peak(c.samples, c.channels, c.rate);
    ASSERT_GT(theirs, 0.0);
    EXPECT_GE(db(ours), db(theirs) - kUnderDb);
    if (c.above_db == kSlow) {
      EXPECT_NEAR(db(ours), db(meter.peak().sample), kSlowDb);
      EXPECT_NEAR(db(theirs), db(meter.peak().sample), kSlowDb);
    } else {
      EXPECT_LE(db(ours), db(theirs) + c.above_db + kUnderDb);
    }
  }
  EXPECT_EQ(measured(silence(48000, 2, 0.5), 2, 48000).peak().true_peak, 0.0);
  EXPECT_EQ(library_true_peak(silence(48000, 2, 0.5), 2, 48000), 0.0);
}

// Quiet noise with short quarter-rate bursts at 45 degrees, whose crests lie between the samples, stereo.
std::vector<float> noise_with_bursts(std::uint32_t rate, double seconds) {
  std::vector<float> out = full_scale_noise(2 * static_cast<std::size_t>(seconds * rate), 5);
  for (float& x : out) x *= 0.05f;
  const auto burst = sine(rate, 2, 0.002, {rate / 4.0, -3.0, std::numbers::pi / 4});
  for (std::size_t at = rate / 10 * 2; at + burst.size() <= out.size(); at += rate / 4 * 2 + 6) {
    std::copy(burst.begin(), burst.end(), out.begin() + static_cast<std::ptrdiff_t>(at));
  }
  return out;
}

TEST(LoudnessMeter, BlockSizesDoNotChangeAnyReading) {
  const struct {
    std::string what;
    std::vector<float> signal;
  } cases[] = {
      {"a quarter-rate sine at 45 degrees",
       faded(sine(44100, 2, 4.0, {11025.0, -1.0, std::numbers::pi / 4}), 2, 44100, 0.01)},
      {"quiet noise with bursts crested between the samples", noise_with_bursts(44100, 4.0)},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LoudnessMeter whole = measured(c.signal, 2, 44100, c.signal.size() / 2);
    ASSERT_TRUE(whole.integrated_lufs());
    for (const std::size_t frames : {1, 7, 997, 4410, 16384}) {
      SCOPED_TRACE(frames);
      const LoudnessMeter blocks = measured(c.signal, 2, 44100, frames);
      EXPECT_EQ(blocks.peak(), whole.peak());
      EXPECT_EQ(blocks.integrated_lufs(), whole.integrated_lufs());
    }
  }
}

// Noise under a level that follows `level_at(seconds)` in every channel, each channel its own noise.
template <class Level>
std::vector<float> shaped_noise(std::uint32_t rate, std::size_t channels, double seconds, Level level_at,
                                unsigned seed) {
  std::mt19937 random(seed);
  std::normal_distribution<float> noise(0.0f, 1.0f);
  const auto frames = static_cast<std::size_t>(seconds * rate);
  std::vector<float> out(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    const auto gain = static_cast<float>(level_at(static_cast<double>(i) / rate));
    for (std::size_t c = 0; c < channels; ++c) out[i * channels + c] = gain * noise(random);
  }
  return out;
}

// The meter gates the loudness itself from the library's 100 ms energies, which must give what the library's own
// integrated and range modes give: the same gating blocks, short-term blocks, gates and percentiles. Short signals
// test where the first blocks end, quiet gaps the gates, swells the percentiles, odd blocks the 100 ms splits;
// 11025 Hz is a rate where the meter leaves the gating to the library.
TEST(LoudnessMeter, IntegratedAndRangeAgreeWithTheLibrarysOwnModes) {
  const auto swell = [](double t) { return 0.3 * std::pow(10.0, -2.0 * std::fabs(std::sin(t * 0.7))); };
  const auto gaps = [](double t) { return std::fmod(t, 7.0) < 2.0 ? 0.0 : 0.2 * (1.0 + std::sin(t)); };
  const auto drift = [](double t) { return 0.01 + 0.5 * std::fabs(std::sin(t * 3.1) * std::sin(t * 0.13)); };
  const struct {
    std::string what;
    std::uint32_t rate;
    std::size_t channels;
    std::vector<float> signal;
    std::size_t block_frames;
  } cases[] = {
      {"a steady tone, stereo 48 kHz", 48000, 2, sine(48000, 2, 12.0, {997.0, -18.0}), 4800},
      {"swells, mono 44.1 kHz", 44100, 1, shaped_noise(44100, 1, 41.3, swell, 1), 997},
      {"silent gaps, stereo 44.1 kHz", 44100, 2, shaped_noise(44100, 2, 30.0, gaps, 2), 4096},
      {"drifting level, 5.1 at 48 kHz", 48000, 6, shaped_noise(48000, 6, 25.5, drift, 3), 1152},
      {"swells, stereo 96 kHz", 96000, 2, shaped_noise(96000, 2, 10.0, swell, 4), 7},
      {"2.5 s, under one short-term block", 48000, 2, shaped_noise(48000, 2, 2.5, drift, 5), 4096},
      {"3.05 s, one short-term block", 44100, 2, shaped_noise(44100, 2, 3.05, swell, 6), 4410},
      {"0.45 s, one gating block", 48000, 1, sine(48000, 1, 0.45, {440.0, -12.0}), 100},
      {"0.3 s, no gating block", 48000, 2, sine(48000, 2, 0.3, {440.0, -12.0}), 4096},
      {"silence then a tone", 44100, 2, joined({silence(44100, 2, 5.0), sine(44100, 2, 6.0, {200.0, -30.0})}), 4096},
      {"silence", 48000, 2, silence(48000, 2, 5.0), 4096},
      {"swells, stereo 11025 Hz", 11025, 2, shaped_noise(11025, 2, 30.0, swell, 7), 1000},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const LoudnessMeter meter = measured(c.signal, c.channels, c.rate, c.block_frames);
    ebur128_state* library = ebur128_init(static_cast<unsigned>(c.channels), c.rate, EBUR128_MODE_I | EBUR128_MODE_LRA);
    ASSERT_NE(library, nullptr);
    ASSERT_EQ(ebur128_add_frames_float(library, c.signal.data(), c.signal.size() / c.channels), EBUR128_SUCCESS);
    double integrated = 0;
    double range = 0;
    ASSERT_EQ(ebur128_loudness_global(library, &integrated), EBUR128_SUCCESS);
    ASSERT_EQ(ebur128_loudness_range(library, &range), EBUR128_SUCCESS);
    ebur128_destroy(&library);

    ASSERT_EQ(meter.integrated_lufs().has_value(), std::isfinite(integrated));
    if (meter.integrated_lufs()) {
      EXPECT_NEAR(*meter.integrated_lufs(), integrated, 1e-9);
    }
    ASSERT_TRUE(meter.loudness_range_lu());
    EXPECT_NEAR(*meter.loudness_range_lu(), range, 1e-9);
  }
}

// Read where a 100 ms ends, the momentary and short-term loudness come from the meter's own 100 ms energies, read
// elsewhere from the library; either way they must be the library's readings, from the first block on (its windows
// count the time before the start as silence) and through silence.
TEST(LoudnessMeter, MomentaryAndShortTermAgreeWithTheLibraryAfterEveryBlock) {
  const auto swell = [](double t) { return t > 4.0 && t < 5.5 ? 0.0 : 0.3 * std::pow(10.0, -std::fabs(std::sin(t))); };
  const struct {
    std::uint32_t rate;
    std::size_t channels;
    std::size_t block_frames;
  } cases[] = {{44100, 2, 4410}, {48000, 1, 4800}, {48000, 2, 1234}, {48000, 2, 2400}, {11025, 2, 1102}};
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.rate) + " Hz in blocks of " + std::to_string(c.block_frames));
    const std::vector<float> signal = shaped_noise(c.rate, c.channels, 8.0, swell, 8);
    LoudnessMeter meter = meter_of(c.channels, c.rate);
    ebur128_state* library = ebur128_init(static_cast<unsigned>(c.channels), c.rate, EBUR128_MODE_S);
    ASSERT_NE(library, nullptr);
    const std::size_t step = c.block_frames * c.channels;
    for (std::size_t at = 0; at < signal.size(); at += step) {
      const auto block = std::span(signal).subspan(at, std::min(step, signal.size() - at));
      meter.add(block);
      ASSERT_EQ(ebur128_add_frames_float(library, block.data(), block.size() / c.channels), EBUR128_SUCCESS);
      double momentary = 0;
      double short_term = 0;
      ASSERT_EQ(ebur128_loudness_momentary(library, &momentary), EBUR128_SUCCESS);
      ASSERT_EQ(ebur128_loudness_shortterm(library, &short_term), EBUR128_SUCCESS);
      SCOPED_TRACE(at / c.channels);
      ASSERT_EQ(meter.momentary_lufs().has_value(), std::isfinite(momentary));
      ASSERT_EQ(meter.short_term_lufs().has_value(), std::isfinite(short_term));
      if (meter.momentary_lufs()) {
        EXPECT_NEAR(*meter.momentary_lufs(), momentary, 1e-9);
      }
      if (meter.short_term_lufs()) {
        EXPECT_NEAR(*meter.short_term_lufs(), short_term, 1e-9);
      }
    }
    ebur128_destroy(&library);
  }
}

// The interpolator looks ahead; the points between the last samples are read as if silence followed them.
// Every peak reading, after each block and at the end, as the bits of its value.
std::vector<std::uint64_t> peak_bits(const std::vector<float>& samples, std::size_t channels, std::uint32_t rate,
                                     std::size_t block_frames) {
  LoudnessMeter meter = meter_of(channels, rate);
  std::vector<std::uint64_t> bits;
  const auto keep = [&](const PeakLevel& p) {
    bits.push_back(std::bit_cast<std::uint64_t>(p.sample));
    bits.push_back(std::bit_cast<std::uint64_t>(p.true_peak));
  };
  const std::size_t step = block_frames * channels;
  for (std::size_t at = 0; at < samples.size(); at += step) {
    meter.add(std::span(samples).subspan(at, std::min(step, samples.size() - at)));
    keep(meter.last_peak());
  }
  for (std::size_t c = 0; c < channels; ++c) keep(meter.channel_peak(c));
  keep(meter.peak());
  return bits;
}

// The true peak's vector path against the portable path the CPU switch forces, bit for bit, at both
// oversampling factors, in one block and in blocks that end between vectors.
TEST(LoudnessMeter, TruePeakGivesTheSameBitsOnTheVectorAndThePortablePath) {
  for (const std::uint32_t rate : {48000u, 96000u}) {
    for (std::size_t channels : {1u, 2u, 3u}) {
      for (const std::size_t frames : test::kVectorPathLengths) {
        for (const auto& signal : test::vector_path_signals(frames, channels, rate)) {
          for (const std::size_t block : {std::max<std::size_t>(frames, 1), std::size_t{13}}) {
            const auto vector = peak_bits(signal.samples, channels, rate, block);
            std::vector<std::uint64_t> portable;
            {
              const ScopedPortableCpu forced;
              portable = peak_bits(signal.samples, channels, rate, block);
            }
            EXPECT_EQ(vector, portable) << signal.name << ", " << frames << " frames x" << channels << " at " << rate
                                        << " Hz, blocks of " << block;
          }
        }
      }
    }
  }
}

TEST(LoudnessMeter, ThePeakIncludesTheLastSamplesOfTheStream) {
  const auto burst = sine(kRate, 1, 0.01, {12000.0, -1.0, std::numbers::pi / 4});
  const LoudnessMeter ending = measured(joined({silence(kRate, 1, 0.5), burst}), 1, kRate);
  const LoudnessMeter followed = measured(joined({silence(kRate, 1, 0.5), burst, silence(kRate, 1, 0.1)}), 1, kRate);
  EXPECT_NEAR(ending.peak().true_peak, followed.peak().true_peak, 1e-6);
  EXPECT_GT(ending.peak().true_peak, ending.peak().sample * 1.2) << "the crests between the samples were read";
}

TEST(LoudnessMeter, PeaksAreTheLoudestChannelsAndTheLastBlocks) {
  // Left quiet throughout, right loud in the first block only.
  std::vector<float> first = joined({});
  for (std::size_t i = 0; i < 4800; ++i) first.insert(first.end(), {0.1f, i == 100 ? -0.9f : 0.2f});
  std::vector<float> second;
  for (std::size_t i = 0; i < 4800; ++i) second.insert(second.end(), {i == 50 ? 0.3f : 0.1f, 0.2f});
  LoudnessMeter meter = meter_of(2, kRate);
  meter.add(first);
  EXPECT_NEAR(meter.last_peak().sample, 0.9, 1e-6);
  meter.add(second);
  EXPECT_NEAR(meter.last_peak().sample, 0.3, 1e-6);
  EXPECT_NEAR(meter.channel_peak(0).sample, 0.3, 1e-6);
  EXPECT_NEAR(meter.channel_peak(1).sample, 0.9, 1e-6);
  EXPECT_NEAR(meter.peak().sample, 0.9, 1e-6);
  EXPECT_EQ(meter.channel_peak(2), PeakLevel{}) << "a channel the meter doesn't have";
}

TEST(LoudnessMeter, SamplesThatAreNotFiniteCountAsSilence) {
  constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
  constexpr float kInf = std::numeric_limits<float>::infinity();
  auto dirty = stereo_sine(5, -20);
  auto clean = dirty;
  for (std::size_t i = 1000; i < dirty.size(); i += 7919) {
    dirty[i] = i % 3 == 0 ? kNaN : (i % 3 == 1 ? kInf : -kInf);
    clean[i] = 0.0f;
  }
  const LoudnessMeter a = measured(dirty, 2, kRate);
  const LoudnessMeter b = measured(clean, 2, kRate);
  ASSERT_TRUE(a.integrated_lufs() && a.short_term_lufs() && a.momentary_lufs() && a.loudness_range_lu());
  EXPECT_EQ(a.integrated_lufs(), b.integrated_lufs());
  EXPECT_EQ(a.short_term_lufs(), b.short_term_lufs());
  EXPECT_EQ(a.loudness_range_lu(), b.loudness_range_lu());
  EXPECT_EQ(a.peak(), b.peak());
  EXPECT_TRUE(std::isfinite(a.peak().true_peak));

  const LoudnessMeter nothing = measured(std::vector<float>(9600, kNaN), 2, kRate);
  EXPECT_FALSE(nothing.integrated_lufs());
  EXPECT_FALSE(nothing.momentary_lufs());
  EXPECT_EQ(nothing.peak(), PeakLevel{});

  // Finite but far beyond full scale: the reconstruction overflows a float, the reading must not.
  const LoudnessMeter huge = measured(std::vector<float>{3e38f, -3e38f, 3e38f, -3e38f, 3e38f, 3e38f}, 1, kRate);
  EXPECT_TRUE(std::isfinite(huge.peak().true_peak));
  EXPECT_GE(huge.peak().true_peak, 3e38);
}

TEST(LoudnessMeter, AnUnfinishedLastFrameIsLeftOut) {
  LoudnessMeter meter = meter_of(2, kRate);
  meter.add(std::vector<float>{0.5f, 0.25f, 0.9f});
  EXPECT_NEAR(meter.peak().sample, 0.5, 1e-6);
}

}  // namespace
}  // namespace vorn::audio
