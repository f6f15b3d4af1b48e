/*
 * Feeds synthetic signals to the quality meter and checks the facts and the time spans it gives
 * back, from clipping and DC offset to phase, loudness, true peak and limiting. Most tests go
 * through measure(), which creates a meter, pushes the samples block by block as a decoder would,
 * and finishes it; finishing consumes the meter. The small builders put a known trait at a known
 * frame, so the expected counts and times follow by arithmetic. Clipping is marked without being
 * asked for, while true peak, short-term and correlation spans need their limit switched on in
 * Source.
 */
#include "core/check/quality.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <numbers>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/signals.hpp"
#include "tests/support/tones.hpp"

namespace vorn::delivery {
namespace {

using vorn::test::faded;
using vorn::test::interleave;
using vorn::test::joined;
using vorn::test::silence;
using vorn::test::sine;
using vorn::test::Tone;

using Samples = std::vector<float>;

constexpr std::uint32_t kRate = 48000;
constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();

// Describes the stream that measure() plays to the meter. Tests name just the fields they change,
// and designated initialisers must follow the order of declaration, so moving a field here breaks
// those calls.
struct Source {
  std::size_t channels = 1;
  std::uint32_t rate = kRate;
  bool is_float = false;
  SpanLimits limits{};
  std::size_t block_frames = 4096;  // the decoder's block, unrelated to the meter's 100 ms
  std::optional<std::uint16_t> bit_depth{};
};

// Both `channels` and `block_frames` must be above zero, or the loop would never advance.
QualityMeasurement measure(const Samples& samples, const Source& source) {
  QualityMeter meter =
      quality_meter_new(source.channels, source.rate, source.is_float, source.limits, 0, source.bit_depth);
  // Counted in samples, not frames: 4096 stereo frames make a step of 8192, so no frame is split
  // between two pushes.
  const std::size_t step = source.block_frames * source.channels;
  for (std::size_t at = 0; at < samples.size(); at += step) {
    // The last push takes what is left: 48000 mono samples go in as eleven blocks of 4096 and one
    // of 2944.
    quality_meter_push(meter, std::span(samples).subspan(at, std::min(step, samples.size() - at)));
  }
  return quality_meter_finish(std::move(meter));
}

Samples constant(std::size_t frames, float level) { return Samples(frames, level); }

// A quiet mono signal with full-scale runs of the given lengths starting at the given frames.
Samples with_runs(std::size_t frames, std::vector<std::pair<std::size_t, std::size_t>> runs) {
  Samples s = constant(frames, 0.1f);
  for (const auto& [start, length] : runs) {
    // The sign flips at each sample, so a run has to be recognised by magnitude and not by equal
    // values. Each run must fit inside `frames`.
    for (std::size_t i = 0; i < length; ++i) s[start + i] = i % 2 == 0 ? 1.0f : -1.0f;
  }
  return s;
}

// A span opens at the frame where a run reaches its third sample and lasts 10 ms.
std::pair<double, double> clip_mark(std::size_t third_frame) {
  const double t = static_cast<double>(third_frame) / kRate;
  return {t, t + 0.01};
}

// A run's length doesn't stretch its mark: 1000 samples last about 21 ms and still get 10 ms.
// Marks close together share a span while their runs are still counted one by one: a gap of 14400
// frames (0.3 s) joins them, one of 28800 (0.6 s) doesn't.
TEST(QualityMeter, CountsRunsOfThreeFullScaleSamplesAsClipping) {
  const struct {
    std::string what;
    Samples samples;
    std::uint64_t runs;
    std::vector<std::pair<double, double>> spans;
  } cases[] = {
      {"2 samples", with_runs(kRate, {{4800, 2}}), 0, {}},
      {"3 samples", with_runs(kRate, {{4800, 3}}), 1, {clip_mark(4802)}},
      {"1000 samples", with_runs(kRate, {{4800, 1000}}), 1, {clip_mark(4802)}},
      {"0.9999 is full scale",
       joined({constant(4800, 0.1f), constant(3, 0.9999f), constant(4800, 0.1f)}),
       1,
       {clip_mark(4802)}},
      // A lone louder sample keeps the run from being flat at the file's own peak.
      {"just under 0.9999 is not",
       joined({constant(4800, 0.1f), constant(10, 0.9998f), constant(4800, 0.1f), constant(1, 0.99985f)}),
       0,
       {}},
      {"two runs 0.3 s apart join in one span",
       with_runs(kRate, {{4800, 3}, {4800 + 14400, 3}}),
       2,
       {{clip_mark(4802).first, clip_mark(4802 + 14400).second}}},
      {"two runs 0.6 s apart make two spans",
       with_runs(2 * kRate, {{4800, 3}, {4800 + 28800, 3}}),
       2,
       {clip_mark(4802), clip_mark(4802 + 28800)}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto measured = measure(c.samples, {});
    EXPECT_EQ(measured.facts.clipped_runs, c.runs);
    EXPECT_EQ(measured.facts.float_overs, 0u);
    // Must stop the test on a mismatch, as the loop indexes both lists by the same number.
    ASSERT_EQ(measured.spans.size(), c.spans.size());
    for (std::size_t i = 0; i < c.spans.size(); ++i) {
      EXPECT_EQ(measured.spans[i].kind, SpanKind::Clipping);
      EXPECT_NEAR(measured.spans[i].start_secs, c.spans[i].first, 1e-9);
      EXPECT_NEAR(measured.spans[i].end_secs, c.spans[i].second, 1e-9);
      EXPECT_EQ(measured.spans[i].worst, "full scale");
    }
  }
}

// A sine (100 Hz unless told) driven 6 dB into full scale, so that each half cycle is flat, then scaled by `gain_db`.
Samples clipped_sine(double seconds, double gain_db, double hz = 100.0) {
  Samples s = sine(kRate, 1, seconds, {hz, 6.0});
  const auto gain = static_cast<float>(vorn::test::from_db(gain_db));
  // The clamp has to come before the gain: it cuts the flat tops at 1.0, and the gain then moves
  // them, still flat, to the wanted level. At 6 dB over, the sine passes 1.0 from about 30 to 150
  // degrees, so around 160 of the 240 samples in each 100 Hz half cycle are flat.
  for (float& x : s) x = std::clamp(x, -1.0f, 1.0f) * gain;
  return s;
}

// A square wave of `hz` at `db`: flat half cycles that jump onto each other from the other side of zero.
Samples square(double seconds, double hz, double db) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  const auto level = static_cast<float>(vorn::test::from_db(db));
  Samples s(frames);
  // fmod gives the place within the cycle, from 0 up to 1. At 220 Hz a cycle is about 218 frames,
  // roughly 109 on each side of zero.
  for (std::size_t i = 0; i < frames; ++i)
    s[i] = std::fmod(static_cast<double>(i) * hz / kRate, 1.0) < 0.5 ? level : -level;
  return s;
}

// The samples as a file of `bits` integer bits holds them.
Samples quantised(Samples s, int bits) {
  // The number of steps from zero to full scale: 128 for 8 bits, 32768 for 16. Nothing is clamped
  // to the integer range, so callers pass signals that peak below full scale.
  const float steps = std::ldexp(1.0f, bits - 1);
  for (float& x : s) x = std::round(x * steps) / steps;
  return s;
}

// The same after the usual triangular dither of up to a step either way, as most converters add going to `bits`.
Samples dithered(Samples s, int bits, std::uint32_t seed) {
  std::mt19937 random(seed);
  // mt19937 gives 32-bit values, so dividing by 2 to the power of 32 brings them into the range
  // from 0 to 1.
  const auto uniform = [&random] { return static_cast<float>(random()) / 4294967296.0f; };
  const float steps = std::ldexp(1.0f, bits - 1);
  for (float& x : s) x = std::round(x * steps + uniform() - uniform()) / steps;
  return s;
}

TEST(QualityMeter, RunsFlatAtAChannelsOwnPeakAreClippingWhateverTheLevel) {
  // 0.2 s of the 100 Hz sine: 40 half cycles, each one flat top.
  const float half = static_cast<float>(vorn::test::from_db(-6.0));
  // The two rows clipped at full scale differ in wording: the integer file's worst reading is
  // "full scale", the float file's the level "0.0 dBFS". The 1 kHz row expects 400 runs because
  // 0.2 s holds 200 cycles with two tops each.
  const struct {
    std::string what;
    Samples samples;
    bool is_float;
    std::uint64_t runs;
    std::string worst;
    // Left out, the meter isn't told the file's bits; the clean 16- and 24-bit sines must count no
    // run even so.
    std::optional<std::uint16_t> bits = std::nullopt;
  } cases[] = {
      {"clipped, then turned down 6 dB", clipped_sine(0.2, -6.0), false, 40, "-6.0 dBFS"},
      {"clipped, then turned down 20 dB", clipped_sine(0.2, -20.0), false, 40, "-20.0 dBFS"},
      {"the turned-down file in float", clipped_sine(0.2, -6.0), true, 40, "-6.0 dBFS"},
      {"a float file clipped at full scale", clipped_sine(0.2, 0.0), true, 40, "0.0 dBFS"},
      {"clipped at full scale counts each run once", clipped_sine(0.2, 0.0), false, 40, "full scale"},
      {"a clean sine at the same peak", sine(kRate, 1, 0.2, {997.0, -6.0}), false, 0, ""},
      // Quantised smooth peaks repeat their top sample too, but round it off without a corner.
      {"a clean 50 Hz sine at -30 dBFS in 16 bits", quantised(sine(kRate, 1, 0.2, {50.0, -30.0}), 16), false, 0, ""},
      {"a clean 60 Hz sine at -6 dBFS in 16 bits", quantised(sine(kRate, 1, 0.2, {60.0, -6.0}), 16), false, 0, ""},
      {"a clean 20 Hz sine at -50 dBFS in 24 bits", quantised(sine(kRate, 1, 0.5, {20.0, -50.0}), 24), false, 0, ""},
      {"clipped, turned down 6 dB, in 16 bits", quantised(clipped_sine(0.2, -6.0), 16), false, 40, "-6.0 dBFS"},
      {"two samples at the peak", joined({constant(4800, 0.1f), constant(2, half), constant(4800, 0.1f)}), false, 0,
       ""},
      {"flat, but under a louder sample later",
       joined({constant(4800, 0.1f), constant(10, half), constant(4800, 0.1f), constant(1, 0.6f)}), false, 0, ""},
      {"a float file flat beyond full scale has overs",
       joined({constant(4800, 0.1f), constant(10, 1.5f), constant(4800, 0.1f)}), true, 0, ""},
      {"a level under -60 dBFS", constant(9600, 0.0005f), false, 0, ""},
      // A square or pulse wave is flat by nature: it jumps onto each flat half from the other side of zero.
      {"a square wave at -10 dBFS in 16 bits", quantised(square(0.2, 220.0, -10.0), 16), false, 0, "", 16},
      {"a square wave at -12 dBFS in float", square(0.2, 110.0, -12.0), true, 0, ""},
      // Eight bits' steps are coarse enough for a smooth peak to leave its top sample by more than finer files do.
      {"a clean 1 kHz sine at -20 dBFS in 8 bits", quantised(sine(kRate, 1, 0.2, {1000.0, -20.0}), 8), false, 0, "", 8},
      {"a clean 1 kHz sine at -6 dBFS in 8 bits", quantised(sine(kRate, 1, 0.2, {1000.0, -6.0}), 8), false, 0, "", 8},
      {"a dithered 440 Hz sine at -6 dBFS in 8 bits", dithered(sine(kRate, 1, 6.0, {440.0, -6.0}), 8, 7), false, 0, "",
       8},
      {"a 1 kHz sine clipped, turned down 6 dB, in 8 bits", quantised(clipped_sine(0.2, -6.0, 1000.0), 8), false, 400,
       "-6.0 dBFS", 8},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto measured = measure(c.samples, {.is_float = c.is_float, .bit_depth = c.bits});
    EXPECT_EQ(measured.facts.clipped_runs, c.runs);
    if (c.runs == 0) {
      EXPECT_TRUE(measured.spans.empty());
      continue;
    }
    // Runs 5 ms apart make one span, from the first run's third sample.
    ASSERT_EQ(measured.spans.size(), 1u);
    EXPECT_EQ(measured.spans[0].kind, SpanKind::Clipping);
    // At 100 Hz the first top begins about 0.8 ms in and the last about 195.8 ms in, so loose
    // bounds are enough to show that one span covers them all.
    EXPECT_LT(measured.spans[0].start_secs, 0.005);
    EXPECT_GT(measured.spans[0].end_secs, 0.19);
    EXPECT_EQ(measured.spans[0].worst, c.worst);
  }
}

TEST(QualityMeter, FlatTopsAreCountedPerChannelAtEachChannelsOwnPeak) {
  // Left flat at -6 dBFS, right flat at -12 dBFS and with a full-scale run of its own only at the end.
  Samples left = clipped_sine(0.2, -6.0);
  Samples right = clipped_sine(0.2, -12.0);
  const auto measured = measure(interleave(left, right), {.channels = 2});
  // 40 tops in each channel, counted separately although they fall at the same times.
  EXPECT_EQ(measured.facts.clipped_runs, 80u);

  // Three samples are the shortest run that counts, and they lift the right channel's peak from
  // -12 dBFS to full scale.
  right.back() = right[right.size() - 2] = right[right.size() - 3] = 1.0f;
  const auto with_full_scale = measure(interleave(left, right), {.channels = 2});
  // The right channel's peak is now full scale: its one run there counts, its flat tops below it don't.
  EXPECT_EQ(with_full_scale.facts.clipped_runs, 41u);
}

TEST(QualityMeter, ARunIsCountedPerChannelAndAcrossDecodedBlocks) {
  // Left clips for 2 samples, right for the next 2: no channel has a run of 3.
  Samples left = constant(9600, 0.1f);
  Samples right = constant(9600, 0.1f);
  left[100] = left[101] = 1.0f;
  right[102] = right[103] = 1.0f;
  // A run of 3 in the right channel split between two decoded blocks of 4096 frames.
  right[4095] = right[4096] = right[4097] = -1.0f;
  // With the default block size, frame 4095 ends the first push and 4096 opens the second, so the
  // count of a run in progress has to carry over between pushes.
  const auto measured = measure(interleave(left, right), {.channels = 2});
  EXPECT_EQ(measured.facts.clipped_runs, 1u);
}

TEST(QualityMeter, FloatFilesCountOversAndNeverClipping) {
  Samples s =
      joined({constant(4800, 0.2f), constant(10, 1.5f), constant(4800, 0.2f), constant(5, -1.2f), constant(3, 1.0f)});
  s[20] = kInf;
  s[21] = -kInf;
  s[22] = kNaN;
  const auto measured = measure(s, {.is_float = true});
  // Ten samples at 1.5 and five at -1.2. The three at exactly 1.0 are not over, and the infinities
  // and the NaN don't count.
  EXPECT_EQ(measured.facts.float_overs, 15u);
  EXPECT_EQ(measured.facts.clipped_runs, 0u);
  // The peak is given to a tenth of a dB: 20 log10(1.5) is 3.52, so 3.5 is expected. An infinity
  // taken as a sample would show here.
  EXPECT_EQ(measured.facts.sample_peak_dbfs, std::round(200.0 * std::log10(1.5)) / 10.0);
  EXPECT_TRUE(measured.spans.empty());
}

TEST(QualityMeter, DcOffsetIsTheLargestChannelMean) {
  const auto tone = sine(kRate, 1, 1.0, {1000.0, -6.0});
  Samples left = tone;
  Samples right = tone;
  for (float& x : left) x += 0.01f;
  for (float& x : right) x -= 0.03f;
  right[5] = kNaN;  // counts as 0, not as a mean of NaN
  const auto measured = measure(interleave(left, right), {.channels = 2});
  // The means are about +1 % and -3 %, so the larger one is chosen by size and given without its
  // sign. The tone itself adds nothing, as one second holds 1000 whole cycles.
  EXPECT_NEAR(measured.facts.dc_offset_pct, 3.0, 0.01);
  EXPECT_TRUE(std::isfinite(measured.facts.dc_offset_pct));
}

// Six seconds are enough for the short-term and limiting readings that other tests get, so what is
// missing here is missing because of the silence and not the length. The limits are switched on to
// show that silence crosses none of them.
TEST(QualityMeter, DigitalSilenceHasNoLevels) {
  const auto measured =
      measure(silence(kRate, 2, 6.0), {.channels = 2, .limits = {true, -1.0, true, -20.0, true, 0.0}});
  const QualityFacts& f = measured.facts;
  EXPECT_TRUE(f.silent);
  EXPECT_TRUE(f.blank);
  EXPECT_FALSE(f.sample_peak_dbfs);
  EXPECT_FALSE(f.first_sound_secs);
  EXPECT_FALSE(f.short_term_max_lufs);
  EXPECT_FALSE(f.momentary_max_lufs);
  EXPECT_FALSE(f.loudness_range_lu);
  EXPECT_FALSE(f.plr_db);
  EXPECT_FALSE(f.looks_limited);
  EXPECT_FALSE(f.correlation);
  EXPECT_FALSE(f.min_window_correlation);
  EXPECT_EQ(f.dual_mono, false) << "identical channels of nothing are not dual mono";
  EXPECT_EQ(f.dc_offset_pct, 0.0);
  EXPECT_FALSE(measured.lufs);
  EXPECT_FALSE(measured.true_peak_dbtp);
  EXPECT_TRUE(measured.spans.empty());
}

TEST(QualityMeter, QuietButNotZeroIsSilentWithoutBeingBlank) {
  const auto measured = measure(constant(kRate, 0.0005f), {});
  EXPECT_TRUE(measured.facts.silent);
  EXPECT_FALSE(measured.facts.blank);
  EXPECT_EQ(measured.facts.sample_peak_dbfs, -66.0);
  EXPECT_FALSE(measured.facts.first_sound_secs);
}

TEST(QualityMeter, AnEmptyStreamIsBlank) {
  const auto measured = quality_meter_finish(quality_meter_new(2, kRate, false, {}));
  EXPECT_TRUE(measured.facts.silent);
  EXPECT_TRUE(measured.facts.blank);
  // A mean over no frames has to read 0 instead of dividing by zero.
  EXPECT_EQ(measured.facts.dc_offset_pct, 0.0);
  EXPECT_EQ(measured.facts.dual_mono, false);
  EXPECT_FALSE(measured.lufs);
}

TEST(QualityMeter, TellsDualMonoFromStereo) {
  const auto tone = sine(kRate, 1, 2.0, {440.0, -12.0});
  Samples nearly = tone;
  // Every third sample is moved by 0.00009, just inside the 0.0001 that still passes for the same
  // signal.
  for (std::size_t i = 0; i < nearly.size(); i += 3) nearly[i] += 0.00009f;
  Samples one_differs = tone;
  // One frame out of 96000 is enough to make the file stereo: the largest difference decides, not
  // the average.
  one_differs[kRate] += 0.01f;
  // The tone stands at about 0.22 at frame 1000, so a NaN read as 0 there is far more than 0.0001
  // away.
  Samples nan_in_one = tone;
  nan_in_one[1000] = kNaN;  // counts as 0 against the other channel's sample
  const struct {
    std::string what;
    Samples right;
    bool dual_mono;
  } cases[] = {
      {"the same samples", tone, true},
      {"never more than 0.0001 apart", nearly, true},
      {"one sample 0.01 apart", one_differs, false},
      {"a NaN against a sample", nan_in_one, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto measured = measure(interleave(tone, c.right), {.channels = 2});
    EXPECT_EQ(measured.facts.dual_mono, c.dual_mono);
    EXPECT_FALSE(measured.facts.silent);
  }
}

TEST(QualityMeter, ReadsCorrelationAndMarksAntiPhase) {
  const auto tone = sine(kRate, 1, 3.0, {440.0, -12.0});
  Samples inverted = tone;
  for (float& x : inverted) x = -x;
  // A window has to fall below 0 to be marked, so the in-phase pair gives no span and the inverted
  // one does.
  const SpanLimits phase_limit{.correlation_on = true, .correlation_limit = 0.0};

  const auto same = measure(interleave(tone, tone), {.channels = 2, .limits = phase_limit});
  EXPECT_EQ(same.facts.correlation, 1.0);
  EXPECT_EQ(same.facts.min_window_correlation, 1.0);
  EXPECT_TRUE(same.spans.empty());

  const auto anti = measure(interleave(tone, inverted), {.channels = 2, .limits = phase_limit});
  EXPECT_EQ(anti.facts.correlation, -1.0);
  EXPECT_EQ(anti.facts.min_window_correlation, -1.0);
  EXPECT_EQ(anti.facts.dual_mono, false);
  ASSERT_EQ(anti.spans.size(), 1u) << "three one-second windows in a row make one span";
  EXPECT_EQ(anti.spans[0].kind, SpanKind::OutOfPhase);
  EXPECT_NEAR(anti.spans[0].start_secs, 0.0, 1e-9);
  EXPECT_NEAR(anti.spans[0].end_secs, 3.0, 1e-9);
  EXPECT_EQ(anti.spans[0].worst, "correlation -1.00");

  // A second in phase at -45 dBFS, then two in anti-phase at -52 dBFS: the quiet windows fall under the gate of
  // the window readings but still weigh in the whole file's correlation.
  const Samples loud = sine(kRate, 1, 1.0, {440.0, -45.0});
  const Samples quiet_left = joined({loud, sine(kRate, 1, 2.0, {440.0, -52.0})});
  const Samples quiet_right = joined({loud, sine(kRate, 1, 2.0, {440.0, -52.0, std::numbers::pi})});
  const auto quiet = measure(interleave(quiet_left, quiet_right), {.channels = 2, .limits = phase_limit});
  EXPECT_EQ(quiet.facts.min_window_correlation, 1.0);
  EXPECT_TRUE(quiet.spans.empty());
  // By power, the loud second weighs 3.16 in phase and the two quiet ones together 1.26 against
  // it, so the whole file reads about (3.16 - 1.26) / (3.16 + 1.26) = 0.43.
  ASSERT_TRUE(quiet.facts.correlation);
  EXPECT_LT(*quiet.facts.correlation, 0.9);
  EXPECT_GT(*quiet.facts.correlation, 0.0);
}

TEST(QualityMeter, OtherThanTwoChannelsHasNoStereoReadings) {
  for (const std::size_t channels : {1, 3, 6}) {
    SCOPED_TRACE(channels);
    Samples s = sine(kRate, channels, 2.0, {440.0, -12.0});
    // With one channel the stride is 1, so this flips every sample but the first, which changes
    // nothing for the readings checked here.
    for (std::size_t i = 1; i < s.size(); i += channels) s[i] = -s[i];  // anti-phase in the second channel
    const auto measured =
        measure(s, {.channels = channels, .limits = {.correlation_on = true, .correlation_limit = 0.5}});
    EXPECT_FALSE(measured.facts.dual_mono);
    EXPECT_FALSE(measured.facts.correlation);
    EXPECT_FALSE(measured.facts.min_window_correlation);
    EXPECT_TRUE(measured.spans.empty());
  }
}

TEST(QualityMeter, ShortTermOversOpenOnlyAfterThreeSeconds) {
  const SpanLimits limit{.short_term_on = true, .short_term_limit_lufs = -20.0};
  // The short-term window is 3 s long. After 2.9 s there is already a maximum above the limit, but
  // no full window yet, so nothing may be marked.
  const auto early = measure(sine(kRate, 1, 2.9, {1000.0, -6.0}), {.limits = limit});
  ASSERT_TRUE(early.facts.short_term_max_lufs);
  EXPECT_GT(*early.facts.short_term_max_lufs, -20.0);
  EXPECT_TRUE(early.spans.empty());

  const auto late = measure(
      joined({silence(kRate, 1, 4.0), sine(kRate, 1, 3.0, {1000.0, -6.0}), silence(kRate, 1, 4.0)}), {.limits = limit});
  ASSERT_EQ(late.spans.size(), 1u);
  EXPECT_EQ(late.spans[0].kind, SpanKind::ShortTermOver);
  // The silence in front fills the window before the tone begins at 4 s. The tone then has to take
  // up part of the window before the reading passes the limit, so the span opens a little later.
  EXPECT_GT(late.spans[0].start_secs, 4.0);
  EXPECT_EQ(late.spans[0].worst, fmt::format("{:.1f} LUFS", *late.facts.short_term_max_lufs));
}

// The highest-frequency signal: its reconstruction never rises above its samples, so its true peak is its level.
Samples alternating(std::size_t frames, float level) {
  Samples s(frames);
  for (std::size_t i = 0; i < frames; ++i) s[i] = i % 2 == 0 ? level : -level;
  return s;
}

// The highest true peak level among the 100 ms blocks of a mono signal, as the quality meter's loudness meter
// reads it.
double loudest_block_dbtp(const Samples& samples) {
  auto meter = audio::LoudnessMeter::create(1, kRate);
  EXPECT_TRUE(meter);
  // A start far below any real level; a block without a peak gives minus infinity, which std::max
  // passes over.
  double loudest = -1000.0;
  for (std::size_t at = 0; at < samples.size(); at += kRate / 10) {
    meter->add(std::span(samples).subspan(at, std::min<std::size_t>(kRate / 10, samples.size() - at)));
    loudest = std::max(loudest, 20.0 * std::log10(meter->last_peak().true_peak));
  }
  return loudest;
}

// Being over is a strict comparison with a tiny allowance, so the case at the threshold takes the
// measured peak itself; the nominal -1 dB is too rough for that. The burst sounds from 1.02 to
// 1.08 s and is faded at both ends, which keeps it clear of the block's edges.
TEST(QualityMeter, TruePeakOversAreStrictlyAboveTheThreshold) {
  // A burst inside the block from 1.0 to 1.1 s.
  const Samples s = joined(
      {silence(kRate, 1, 1.02), faded(sine(kRate, 1, 0.06, {997.0, -1.0}), 1, kRate, 0.01), silence(kRate, 1, 1.02)});
  const double peak = loudest_block_dbtp(s);
  EXPECT_NEAR(peak, -1.0, 0.1);
  const struct {
    std::string what;
    double threshold;
    bool over;
  } cases[] = {
      {"at the threshold", peak, false},
      {"within the comparison's allowance", peak - 0.5e-9, false},
      {"0.05 dB above", peak - 0.05, true},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto measured = measure(s, {.limits = {.true_peak_on = true, .true_peak_threshold_dbtp = c.threshold}});
    ASSERT_EQ(measured.spans.size(), c.over ? 1u : 0u);
    if (!c.over) continue;
    EXPECT_EQ(measured.spans[0].kind, SpanKind::TruePeakOver);
    // The span covers the whole block that holds the peak, not the 60 ms of the burst.
    EXPECT_NEAR(measured.spans[0].start_secs, 1.0, 1e-9);
    EXPECT_NEAR(measured.spans[0].end_secs, 1.1, 1e-9);
    EXPECT_EQ(measured.spans[0].worst, fmt::format("{:.1f} dBTP", std::round(peak * 10.0) / 10.0));
  }
}

TEST(QualityMeter, KeepsAtMostTwoHundredSpansOfAKind) {
  constexpr std::uint32_t kLowRate = 8000;
  Samples s = constant(250 * 5600, 0.1f);  // a spike every 0.7 s
  // At 8000 Hz a block is 800 frames, so each spike sits in the middle of one and the next comes
  // seven blocks later, too far to join. 0.95 is above -3 dBTP but under full scale, so no
  // clipping span mixes in.
  for (std::size_t k = 0; k < 250; ++k) s[k * 5600 + 400] = 0.95f;
  const auto measured =
      measure(s, {.rate = kLowRate, .limits = {.true_peak_on = true, .true_peak_threshold_dbtp = -3.0}});
  // 250 separate overs go in, and the list stops at 200.
  EXPECT_EQ(measured.spans.size(), 200u);
  for (const Span& span : measured.spans) EXPECT_EQ(span.kind, SpanKind::TruePeakOver);
}

TEST(QualityMeter, AShortLastBlockEndsItsSpanAtTheEndOfTheFile) {
  // 1.05 s: ten whole blocks and one of 50 ms that holds the over.
  const Samples s = joined({constant(50400 - 100, 0.1f), alternating(100, 0.9f)});
  const auto measured = measure(s, {.limits = {.true_peak_on = true, .true_peak_threshold_dbtp = -3.0}});
  ASSERT_EQ(measured.spans.size(), 1u);
  EXPECT_NEAR(measured.spans[0].end_secs, 1.05, 1e-9);
  // The span keeps a block's full 100 ms and is counted back from the end of the file: 1.05 - 0.1
  // = 0.95 s, although the short last block starts at 1.0 s.
  EXPECT_NEAR(measured.spans[0].start_secs, 0.95, 1e-9);
}

TEST(QualityMeter, SpansOfAllKindsComeOutInTimeOrder) {
  Samples tone = sine(kRate, 1, 4.0, {440.0, -12.0});
  Samples inverted = tone;
  for (float& x : inverted) x = -x;
  // The fifth second is the same in both channels, so it is in phase and the out-of-phase span
  // stops at 4 s, ahead of the clipping.
  Samples left = joined({tone, constant(kRate, 0.1f)});
  Samples right = joined({inverted, constant(kRate, 0.1f)});
  for (std::size_t i = 0; i < 3; ++i) left[4 * kRate + 2400 + i] = 1.0f;  // clipping at 4.05 s
  const auto measured =
      measure(interleave(left, right), {.channels = 2, .limits = {.correlation_on = true, .correlation_limit = 0.0}});
  ASSERT_EQ(measured.spans.size(), 2u);
  EXPECT_EQ(measured.spans[0].kind, SpanKind::OutOfPhase);
  EXPECT_EQ(measured.spans[1].kind, SpanKind::Clipping);
}

// A 100 Hz tone held against a ceiling, as a limiter leaves it, or left to breathe.
Samples held_at_ceiling(double seconds) {
  Samples s = sine(kRate, 1, seconds, {100.0, 0.0});
  for (float& x : s) x = std::clamp(x, -0.5f, 0.5f);
  return s;
}

// Judging starts at 50 blocks of 100 ms, and a part block at the end counts: 4.95 s is 49 whole
// blocks and one of 50 ms, while 4.9 s is 49 and gets false.
TEST(QualityMeter, GuessesLimitingFromThePeaksOfFiveSecondsOrMore) {
  Samples swelling = sine(kRate, 1, 10.0, {100.0, -6.0});
  // A straight ramp from nothing to the full level spreads the block peaks widely, the opposite of
  // a held ceiling.
  for (std::size_t i = 0; i < swelling.size(); ++i) swelling[i] *= static_cast<float>(i) / swelling.size();
  const struct {
    std::string what;
    Samples samples;
    bool limited;
  } cases[] = {
      {"held at the ceiling for 10 s", held_at_ceiling(10.0), true},
      {"held for 4.95 s: 50 blocks", held_at_ceiling(4.95), true},
      {"held for 4.9 s: 49 blocks, too short to judge", held_at_ceiling(4.9), false},
      {"swelling from silence", swelling, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.what);
    const auto measured = measure(c.samples, {});
    ASSERT_TRUE(measured.lufs && measured.true_peak_dbtp);
    EXPECT_EQ(measured.facts.looks_limited, c.limited);
    ASSERT_TRUE(measured.facts.plr_db);
    EXPECT_NEAR(*measured.facts.plr_db, *measured.true_peak_dbtp - *measured.lufs, 1e-9);
  }
}

TEST(QualityMeter, GivesLoudnessFirstSoundAndPeaksOfATone) {
  const auto s = joined({silence(kRate, 2, 0.5), sine(kRate, 2, 20.0, {1000.0, -23.0})});
  const auto measured = measure(s, {.channels = 2});
  ASSERT_TRUE(measured.lufs && measured.true_peak_dbtp);
  // A 1 kHz sine at -23 dBFS in both channels reads -23 LUFS. The half second of silence in front
  // doesn't pull it down, because gating leaves silent blocks out.
  EXPECT_NEAR(*measured.lufs, -23.0, 0.1);
  EXPECT_NEAR(*measured.true_peak_dbtp, -23.0, 0.1);
  EXPECT_EQ(measured.facts.sample_peak_dbfs, -23.0);
  // 0.5 s of silence is 24000 frames, so the first sample that isn't zero is frame 24001.
  EXPECT_EQ(measured.facts.first_sound_secs, 24001.0 / kRate) << "the tone's first sample is 0, its second 0.009";
  EXPECT_NEAR(*measured.facts.momentary_max_lufs, -23.0, 0.1);
  EXPECT_NEAR(*measured.facts.short_term_max_lufs, -23.0, 0.1);
  EXPECT_NEAR(*measured.facts.loudness_range_lu, 0.0, 0.1);
  EXPECT_EQ(measured.facts.dual_mono, true);
  EXPECT_FALSE(measured.facts.silent);
}

TEST(QualityMeter, WithoutARateOnlyTheSampleStatisticsAreMeasured) {
  // Limits are switched on as well, yet without a rate there are no time windows to hold against
  // them, so the clipping span is the only one expected.
  const auto measured = measure(with_runs(kRate, {{100, 3}}), {.rate = 0, .limits = {true, -3.0, true, -30.0}});
  EXPECT_FALSE(measured.lufs);
  EXPECT_FALSE(measured.true_peak_dbtp);
  EXPECT_FALSE(measured.facts.short_term_max_lufs);
  EXPECT_FALSE(measured.facts.loudness_range_lu);
  EXPECT_FALSE(measured.facts.looks_limited);
  EXPECT_EQ(measured.facts.clipped_runs, 1u);
  EXPECT_EQ(measured.facts.sample_peak_dbfs, 0.0);
  ASSERT_EQ(measured.spans.size(), 1u);
  // The run starts at frame 100, and its third sample is 102.
  EXPECT_EQ(measured.spans[0].start_secs, 102.0) << "an unknown rate counts frames as seconds";
}

TEST(QualityMeter, TheTruePeakIsNeverBelowTheSamplePeak) {
  for (const auto& samples : {alternating(kRate, 0.7f), constant(kRate, 0.9f), held_at_ceiling(1.0)}) {
    const auto measured = measure(samples, {});
    ASSERT_TRUE(measured.true_peak_dbtp && measured.facts.sample_peak_dbfs);
    EXPECT_GE(*measured.true_peak_dbtp, *measured.facts.sample_peak_dbfs);
  }
  const auto between =
      measure(faded(sine(44100, 1, 1.0, {11025.0, -3.0, std::numbers::pi / 4}), 1, 44100, 0.05), {.rate = 44100});
  // A quarter of the rate puts four samples in each cycle, and the 45 degree phase places them all
  // at 0.707 of the top. The samples thus peak 3 dB under the -3 dB wave between them, which the
  // true peak has to recover.
  EXPECT_NEAR(*between.true_peak_dbtp, -3.0, 0.2);
  EXPECT_NEAR(*between.facts.sample_peak_dbfs, -6.0, 0.1);
}

// The meter has to regroup what it is pushed into its own blocks, so the results must match
// exactly and not just closely.
TEST(QualityMeter, DecodedBlockSizesDoNotChangeTheMeasurement) {
  Samples tone = sine(kRate, 1, 6.0, {440.0, -3.0});
  // The tones are 5 Hz apart, so over a one-second window they drift through five full turns and
  // their correlation averages out near 0, under the limit of 0.5.
  Samples other = sine(kRate, 1, 6.0, {445.0, -3.0, 1.0});
  for (std::size_t i = 0; i < 3; ++i) tone[100000 + i] = 1.0f;
  const Samples s = interleave(tone, other);
  const Source whole{.channels = 2, .limits = {true, -6.0, true, -30.0, true, 0.5}, .block_frames = s.size()};
  const auto reference = measure(s, whole);
  // Guards the comparison below: matching two empty lists of spans would show nothing.
  ASSERT_FALSE(reference.spans.empty());
  // One frame at a time, a size that falls out of step with the 4800-frame blocks, exactly one
  // such block, and more than three of them at once.
  for (const std::size_t frames : {1, 333, 4800, 16384}) {
    SCOPED_TRACE(frames);
    Source split = whole;
    split.block_frames = frames;
    const auto measured = measure(s, split);
    EXPECT_EQ(measured.facts, reference.facts);
    EXPECT_EQ(measured.lufs, reference.lufs);
    EXPECT_EQ(measured.true_peak_dbtp, reference.true_peak_dbtp);
    EXPECT_EQ(measured.spans, reference.spans);
  }
}

TEST(QualityMeter, SamplesThatAreNotFiniteNeverReachAReading) {
  Samples s = sine(kRate, 2, 6.0, {1000.0, -10.0});
  // The stride is odd, so the hits alternate between even and odd places: the left channel gets
  // the NaNs and the right one the infinities.
  for (std::size_t i = 7; i < s.size(); i += 1001) s[i] = i % 2 == 0 ? kNaN : kInf;
  const auto measured = measure(s, {.channels = 2, .is_float = true, .limits = {true, -3.0, true, -30.0, true, 0.5}});
  const QualityFacts& f = measured.facts;
  // An infinity is not an over, even in a float file.
  EXPECT_EQ(f.float_overs, 0u);
  EXPECT_EQ(f.sample_peak_dbfs, -10.0);
  for (const auto& reading : {f.correlation, f.min_window_correlation, f.short_term_max_lufs, f.momentary_max_lufs,
                              f.loudness_range_lu, f.plr_db, measured.lufs, measured.true_peak_dbtp}) {
    // A missing reading would fail too: spoilt samples may not cost the file its measurements.
    ASSERT_TRUE(reading);
    EXPECT_TRUE(std::isfinite(*reading));
  }
  EXPECT_TRUE(std::isfinite(f.dc_offset_pct));
  EXPECT_LT(f.dc_offset_pct, 0.1);
}

}  // namespace
}  // namespace vorn::delivery
