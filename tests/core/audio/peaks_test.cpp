/*
 * Feeds generated float samples to the SampleStats accumulator and checks the waveform outline and
 * the AudioStats it returns. The measure helper runs the whole sequence: create, set the rate,
 * push in pieces, finish. Per-sample figures such as peak, overs and silence are tested first,
 * then the outline, the loudest stretch and the envelope, which are worked out from blocks of 256
 * frames. Many signals are therefore built block by block, so that the expected values can be
 * calculated by hand.
 */
#include "core/audio/peaks.hpp"

#include <gtest/gtest.h>

#include "tests/support/signals.hpp"

#include <cmath>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

namespace vorn::audio {
namespace {

using Samples = std::vector<float>;

constexpr float kNaN = std::numeric_limits<float>::quiet_NaN();
constexpr float kInf = std::numeric_limits<float>::infinity();
// Has to equal the accumulator's own block size, since the outline counts and envelope lengths
// expected below are multiples of it.
constexpr std::size_t kBlock = 256;

Samples repeat(float value, std::size_t count) { return Samples(count, value); }

Samples join(std::initializer_list<Samples> parts) {
  Samples all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

// +level and -level in turn: peak `level`, mean 0 over an even count.
Samples square(float level, std::size_t frames) {
  Samples s(frames);
  for (std::size_t i = 0; i < frames; ++i) {
    // Even frames are positive, so an odd frame count would leave a small positive mean.
    s[i] = i % 2 == 0 ? level : -level;
  }
  return s;
}

using vorn::test::interleave;

// A mono signal of whole blocks, each block constant at its level, so that each block's RMS is its level.
Samples block_levels(const std::vector<float>& levels) {
  Samples s;
  for (const float level : levels) {
    s.insert(s.end(), kBlock, level);
  }
  return s;
}

// Levels per block, not samples; block_levels turns the result into sound.
std::vector<float> times(std::size_t count, float level) { return std::vector<float>(count, level); }

std::vector<float> concat(std::initializer_list<std::vector<float>> parts) { return join(parts); }

struct Measured {
  Waveform waveform;
  AudioStats stats;
};

// With no rate given, the envelope's sustain is expected to be 0. The default push of 1000 frames
// is not a multiple of 256, so ordinary calls already split blocks between pushes.
Measured measure(const Samples& samples, std::size_t channels, bool is_float, std::optional<std::uint32_t> rate = {},
                 std::size_t points = 800, std::size_t frames_per_push = 1000) {
  SampleStats acc = sample_stats_new(channels, is_float);
  acc.rate = rate;
  // Without the lower bound of 1, a channel count of 0 would make the step 0 and the loop below
  // would never end.
  const std::size_t step = frames_per_push * std::max<std::size_t>(channels, 1);
  const std::span<const float> all(samples);
  // An empty signal makes no push at all, so the "no frames" case finishes a fresh accumulator.
  for (std::size_t at = 0; at < all.size(); at += step) {
    sample_stats_push(acc, all.subspan(at, std::min(step, all.size() - at)));
  }
  // The accumulator is moved from here and must not be used again.
  auto [waveform, stats] = sample_stats_finish(std::move(acc), points);
  return {std::move(waveform), std::move(stats)};
}

TEST(SampleStats, MeasuresGeneratedSignals) {
  struct Case {
    std::string name;
    std::size_t channels;
    bool is_float;
    Samples samples;
    std::uint64_t frames;
    float peak;
    // True when no sample reaches 0.001 in size; 0.0009 throughout is silent, a single 0.001 is
    // not.
    bool silent;
    // Counts samples beyond 1.0 in size, in float sources only: 1.5 and -2.0 count, 1.0 does not.
    std::uint64_t float_overs;
    // Counts runs of at least three full-scale samples within one channel of an integer source.
    // Two in a row are not enough, even if both channels clip together and the interleaved data
    // shows four.
    std::uint64_t clipped_runs;
    // Compares the two channels bit by bit before any clean-up, so 0.0 against -0.0, or NaN
    // against 0, makes them differ. Mono and three-channel signals give false.
    bool identical;
    // Stereo only: one channel stays below 0.001 while the other reaches 0.01.
    bool one_sided;
    // The largest absolute channel mean: 0.25 on the left and -0.4 on the right give 0.4.
    double dc_offset;
    // Frames before the first audible one; trail counts those after the last. In the first row
    // they are 300 + 50 and 200 + 100. A silent signal reports its full length for both.
    std::uint64_t lead;
    std::uint64_t trail;
  };
  // Two clipped runs, of four and of three samples; 0.99995 already counts as full scale for an
  // integer source.
  const Samples clip_example = {0.99995f, 0.99995f, 0.99995f, 0.99995f, 0.5f, 1.0f, 1.0f, 1.0f};
  const std::vector<Case> cases = {
      {"mono square between quiet edges", 1, false,
       join({repeat(0, 300), repeat(0.0009f, 50), square(0.5f, 1000), repeat(0.0005f, 200), repeat(0, 100)}), 1650,
       0.5f, false, 0, 0, false, false, (50 * 0.0009 + 200 * 0.0005) / 1650, 350, 300},
      {"audible from 0.001 on", 1, false, join({repeat(0, 10), {0.001f}, repeat(0, 5), {-0.001f}, repeat(0, 4)}), 21,
       0.001f, false, 0, 0, false, false, 0, 10, 4},
      {"everything below 0.001 is silence", 1, false, repeat(0.0009f, 30), 30, 0.0009f, true, 0, 0, false, false,
       0.0009, 30, 30},
      {"stereo DC offset", 2, true, interleave(repeat(0.25f, 512), repeat(-0.4f, 512)), 512, 0.4f, false, 0, 0, false,
       false, 0.4, 0, 0},
      {"right channel copies left", 2, false, interleave(square(0.3f, 700), square(0.3f, 700)), 700, 0.3f, false, 0, 0,
       true, false, 0, 0, 0},
      {"stereo zeros", 2, false, repeat(0, 1200), 600, 0, true, 0, 0, false, false, 0, 600, 600},
      {"signed zeros are different bits", 2, true, interleave({0.5f, 0.0f}, {0.5f, -0.0f}), 2, 0.5f, false, 0, 0, false,
       false, 0.25, 0, 1},
      {"NaN against zero differs before it counts as 0", 2, true, interleave({kNaN, 0.5f}, {0.0f, 0.5f}), 2, 0.5f,
       false, 0, 0, false, false, 0.25, 1, 0},
      {"right channel nearly empty", 2, false, interleave(square(0.5f, 400), repeat(0.0005f, 400)), 400, 0.5f, false, 0,
       0, false, true, 0.0005, 0, 0},
      {"left empty, right reaching 0.01", 2, true, interleave(repeat(0, 100), repeat(0.01f, 100)), 100, 0.01f, false, 0,
       0, false, true, 0.01, 0, 0},
      {"left empty, right short of 0.01", 2, true, interleave(repeat(0, 100), repeat(0.0099f, 100)), 100, 0.0099f,
       false, 0, 0, false, false, 0.0099, 0, 0},
      {"three channels, one copy and one empty", 3, false, join({repeat(0.5f, 2), {0.0f}, repeat(0.5f, 2), {0.0f}}), 2,
       0.5f, false, 0, 0, false, false, 0.5, 0, 0},
      {"three channels, the second empty", 3, false, join({{0.5f, 0.0f, 0.5f}, {0.5f, 0.0f, 0.5f}}), 2, 0.5f, false, 0,
       0, false, false, 0.5, 0, 0},
      {"integer clip runs", 2, false, interleave(clip_example, {-1.0f, -1.0f, -1.0f, 0.2f, 0.2f, 0.2f, 0.2f, 0.2f}), 8,
       1.0f, false, 0, 3, false, false, (4 * 0.99995 + 0.5 + 3) / 8, 0, 0},
      {"clip runs are counted per channel", 2, false,
       interleave({1.0f, 1.0f, 0.5f, 1.0f, 1.0f, 0.5f}, {1.0f, 1.0f, 0.5f, 1.0f, 1.0f, 0.5f}), 6, 1.0f, false, 0, 0,
       true, false, 5.0 / 6, 0, 0},
      {"clip values in a float source", 1, true, clip_example, 8, 1.0f, false, 0, 0, false, false,
       (4 * 0.99995 + 0.5 + 3) / 8, 0, 0},
      {"float overs", 1, true, {1.5f, -2.0f, 1.0f, -1.0f, 0.5f}, 5, 2.0f, false, 2, 0, false, false, 0, 0, 0},
      {"no overs from an integer source", 1, false, {1.5f, -2.0f}, 2, 2.0f, false, 0, 0, false, false, 0.25, 0, 0},
      {"non-finite samples count as 0",
       1,
       true,
       {kNaN, 0.25f, kInf, -kInf},
       4,
       0.25f,
       false,
       0,
       0,
       false,
       false,
       0.0625,
       1,
       2},
      {"no frames", 2, true, {}, 0, 0, true, 0, 0, false, false, 0, 0, 0},
      {"trailing partial frame ignored",
       2,
       false,
       {0.5f, 0.5f, 0.5f, 0.5f, 0.9f},
       2,
       0.5f,
       false,
       0,
       0,
       true,
       false,
       0.5,
       0,
       0},
      {"channel count 0 read as 1", 0, false, {0.0f, 0.3f, 0.0f}, 3, 0.3f, false, 0, 0, false, false, 0.1, 1, 1},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const AudioStats stats = measure(c.samples, c.channels, c.is_float).stats;
    EXPECT_EQ(stats.frames_read, c.frames);
    // Compared exactly because the peak is the size of an actual sample, while the DC offset below
    // is a computed mean and needs a tolerance.
    EXPECT_EQ(stats.peak, c.peak);
    EXPECT_EQ(stats.silent, c.silent);
    EXPECT_EQ(stats.float_overs, c.float_overs);
    EXPECT_EQ(stats.clipped_runs, c.clipped_runs);
    EXPECT_EQ(stats.identical_channels, c.identical);
    EXPECT_EQ(stats.one_sided, c.one_sided);
    EXPECT_NEAR(stats.dc_offset, c.dc_offset, 1e-6);
    EXPECT_EQ(stats.lead_silence_frames, c.lead);
    EXPECT_EQ(stats.trail_silence_frames, c.trail);
  }
}

TEST(SampleStats, ResultsDoNotDependOnHowBlocksArePushed) {
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> dist(-1.2f, 1.2f);
  // 5000 stereo frames are 19 full blocks and a short one of 136, and values up to 1.2 bring in
  // float overs.
  Samples signal(2 * 5000);
  for (auto& v : signal) {
    v = dist(gen);
  }
  // If this NaN reached a result, the comparisons below would fail, as NaN does not equal itself.
  signal[1234] = kNaN;
  const Measured whole = measure(signal, 2, true, 44100, 800, 5000);
  // One frame at a time, then one less than a block, exactly a block and one more, to catch state
  // lost at a block boundary.
  for (const std::size_t frames_per_push : {1, 255, 256, 257, 1000}) {
    SCOPED_TRACE(frames_per_push);
    const Measured pushed = measure(signal, 2, true, 44100, 800, frames_per_push);
    EXPECT_EQ(pushed.stats, whole.stats);
    EXPECT_EQ(pushed.waveform, whole.waveform);
  }
}

TEST(SampleStatsOutline, HasAtMostThePointsAskedAndOnePerBlockForShortFiles) {
  struct Case {
    std::size_t frames;
    std::size_t points;
    // Blocks are counted with the short last one included, then grouped by the smallest whole
    // number that keeps within the points asked for. One frame past 1000 blocks makes 1001, so two
    // per point gives 501; 5 blocks for 3 points also go in pairs, the last point holding one.
    std::size_t expected;
  };
  const std::vector<Case> cases = {
      {0, 800, 0},             // an empty file has no outline
      {100, 800, 1},           // one short block
      {kBlock * 10, 800, 10},  // one point per block
      {kBlock * 800, 800, 800},
      {kBlock * 1000, 800, 500},  // two blocks a point
      {kBlock * 1000 + 1, 800, 501},
      {kBlock * 5, 3, 3},
      {kBlock * 10, 0, 1},  // at least one point is asked for
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(std::to_string(c.frames) + " frames, " + std::to_string(c.points) + " points");
    const Waveform waveform = measure(repeat(0.1f, c.frames), 1, false, {}, c.points).waveform;
    EXPECT_EQ(waveform.mins.size(), c.expected);
    EXPECT_EQ(waveform.maxs.size(), c.expected);
  }
}

TEST(SampleStatsOutline, PointsHoldBlockExtremesRoundedToThousandths) {
  // Block 0 swings a little both ways, block 1 reaches 0.5, block 2 stays positive, block 3 negative.
  const Samples signal = join({{0.0625f, -0.1234f},
                               repeat(0, kBlock - 2),
                               {-0.0625f, 0.5f},
                               repeat(0, kBlock - 2),
                               repeat(0.25f, kBlock - 1),
                               {0.75f},
                               repeat(-0.3f, kBlock - 1),
                               {-0.4f}});
  const Waveform per_block = measure(signal, 1, true, {}, 4).waveform;
  // 62.5 rounds away from zero to 63; a block that never crosses 0 still reaches it, since both start there.
  EXPECT_EQ(per_block.mins, (std::vector<float>{-0.123f, -0.063f, 0.0f, -0.4f}));
  EXPECT_EQ(per_block.maxs, (std::vector<float>{0.063f, 0.5f, 0.75f, 0.0f}));

  // Four blocks in two points: the first takes the lowest and highest of blocks 0 and 1, the
  // second those of blocks 2 and 3.
  const Waveform pairs = measure(signal, 1, true, {}, 2).waveform;
  EXPECT_EQ(pairs.mins, (std::vector<float>{-0.123f, -0.4f}));
  EXPECT_EQ(pairs.maxs, (std::vector<float>{0.5f, 0.75f}));

  // One outline covers both channels: the minimum comes from the right and the maximum from the
  // left.
  const Waveform stereo = measure(interleave(repeat(0.2f, 100), repeat(-0.7f, 100)), 2, false, {}, 800).waveform;
  EXPECT_EQ(stereo.mins, std::vector<float>{-0.7f});
  EXPECT_EQ(stereo.maxs, std::vector<float>{0.2f});
}

// A float file far beyond full scale keeps its extremes as numbers: scaled to thousandths they would
// overflow, and the record would carry nothing (JSON null) for its loudest points.
TEST(SampleStatsOutline, ExtremesBeyondFloatThousandthsStayNumbers) {
  // 514 frames make three blocks, the last with just two samples, and both huge values fall in the
  // second. Even 1e36 times 1000 is beyond the float maximum of about 3.4e38.
  const Waveform waveform =
      measure(join({repeat(0.1f, kBlock), {1e36f, -3.4e38f}, repeat(0.1f, kBlock)}), 1, true, {}, 3).waveform;
  EXPECT_EQ(waveform.maxs, (std::vector<float>{0.1f, 1e36f, 0.1f}));
  EXPECT_EQ(waveform.mins, (std::vector<float>{0.0f, -3.4e38f, 0.0f}));
}

TEST(SampleStats, LoudestRmsIsThatOfTheLoudestEightBlocks) {
  struct Case {
    std::string name;
    std::size_t channels;
    Samples samples;
    // The root of the mean square over a window of eight blocks. A burst of four blocks fills half
    // of it, so the rest counts at 0.1. In the last row ten frames at 1.0 weigh as ten frames,
    // giving about 0.124; counted as a full block they would give about 0.37.
    double expected;
  };
  const std::vector<Case> cases = {
      {"100 frames: one short block", 1, repeat(0.5f, 100), 0.5},
      {"over all channels", 2, interleave(repeat(0.6f, 100), repeat(0.8f, 100)), std::sqrt(0.5)},
      {"burst filling the window", 1, block_levels(concat({times(16, 0.1f), times(8, 0.5f), times(16, 0.1f)})), 0.5},
      {"burst shorter than the window", 1, block_levels(concat({times(16, 0.1f), times(4, 0.5f), times(16, 0.1f)})),
       std::sqrt((4 * 0.25 + 4 * 0.01) / 8)},
      {"short last block weighs by its frames", 1, join({block_levels(times(8, 0.1f)), repeat(1.0f, 10)}),
       std::sqrt((7 * 256 * 0.01 + 10) / (7 * 256 + 10))},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_NEAR(measure(c.samples, c.channels, false).stats.loudest_rms, c.expected, 1e-6);
  }
}

TEST(SampleStats, EnvelopeOfBlockLevels) {
  struct Case {
    std::string name;
    std::vector<float> levels;
    std::optional<std::uint32_t> rate;
    // Attack, decay and tail in frames, then sustain in dB. In the first row the peak is block 3:
    // the attack starts at block 1 (0.04), the decay ends at block 6 (0.09) and the tail at block
    // 8 (0.009). A level that never falls far enough runs to the end of the file.
    std::optional<Envelope> expected;
  };
  // At 25600 Hz a block lasts 10 ms, so the sustain covers blocks 15 to 39 after the peak. At
  // 44100 Hz, 150 and 400 ms are 25.8 and 68.9 blocks; both round down, giving blocks 25 to 67,
  // one at 0.6 and 42 at 0.2. Silence in the window, or a file that ends before it, gives -60.
  const std::vector<Case> cases = {
      {"attack, decay and tail",
       {0.02f, 0.04f, 0.5f, 1.0f, 0.8f, 0.3f, 0.09f, 0.05f, 0.009f, 0.0f},
       {},
       Envelope{2 * 256, 3 * 256, 5 * 256, 0}},
      {"loudest block first, never falling", {1.0f, 0.5f, 0.2f}, {}, Envelope{0, 3 * 256, 3 * 256, 0}},
      {"first of two equal peaks", {0.5f, 1.0f, 1.0f, 0.05f}, {}, Envelope{256, 2 * 256, 3 * 256, 0}},
      {"too quiet", {0.0005f, 0.0009f}, {}, std::nullopt},
      {"no blocks", {}, 44100, std::nullopt},
      {"sustain 150 to 400 ms after the peak", concat({{1.0f}, times(14, 0.5f), times(25, 0.2f), times(10, 0.9f)}),
       25600, Envelope{0, 50 * 256, 50 * 256, static_cast<float>(20 * std::log10(0.2))}},
      {"sustain window in whole blocks", concat({{1.0f}, times(24, 0.9f), {0.6f}, times(42, 0.2f), times(10, 0.9f)}),
       44100, Envelope{0, 78 * 256, 78 * 256, static_cast<float>(20 * std::log10(std::sqrt((0.36 + 42 * 0.04) / 43)))}},
      {"silence after the peak", concat({{1.0f}, times(39, 0.0f)}), 25600, Envelope{0, 256, 256, -60}},
      {"file ends before the sustain", {0.2f, 1.0f, 0.5f}, 25600, Envelope{256, 2 * 256, 2 * 256, -60}},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    const auto envelope = measure(block_levels(c.levels), 1, false, c.rate).stats.envelope;
    ASSERT_EQ(envelope.has_value(), c.expected.has_value());
    // Both sides are empty at this point, so there is nothing to compare.
    if (!envelope) {
      continue;
    }
    EXPECT_EQ(envelope->attack_frames, c.expected->attack_frames);
    EXPECT_EQ(envelope->decay_frames, c.expected->decay_frames);
    EXPECT_EQ(envelope->tail_frames, c.expected->tail_frames);
    EXPECT_NEAR(envelope->sustain_db, c.expected->sustain_db, 1e-4);
  }
}

TEST(SampleStats, EnvelopeSeesOnlyTheFirst4096Blocks) {
  // With 4095 quiet blocks the loud one is the 4096th and still counts. With one more it lies
  // outside, and what remains is too quiet for an envelope.
  for (const std::size_t quiet_blocks : {4095, 4096}) {
    SCOPED_TRACE(quiet_blocks);
    const AudioStats stats = measure(block_levels(concat({times(quiet_blocks, 0.0005f), {1.0f}})), 1, false).stats;
    // The peak has no such limit and finds the loud block in both cases.
    EXPECT_EQ(stats.peak, 1.0f);
    EXPECT_EQ(stats.envelope.has_value(), quiet_blocks == 4095);
  }
}

}  // namespace
}  // namespace vorn::audio
