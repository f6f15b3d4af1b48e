#include "core/analysis/summary.hpp"

#include <gtest/gtest.h>

#include "tests/support/signals.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <span>
#include <string>
#include <vector>

namespace vorn::analysis {
namespace {

using Samples = std::vector<float>;

constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kHop = 441;  // one 10 ms level frame at 44.1 kHz

Samples sine(float hz, float amplitude, std::size_t count, float rate = kRate) {
  Samples s(count);
  for (std::size_t i = 0; i < count; ++i) {
    s[i] = amplitude * static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return s;
}

Samples noise(float amplitude, std::size_t count, unsigned seed) {
  std::mt19937 gen(seed);
  std::uniform_real_distribution<float> dist(-amplitude, amplitude);
  Samples s(count);
  for (auto& v : s) {
    v = dist(gen);
  }
  return s;
}

Samples silence(std::size_t count) { return Samples(count, 0.0f); }

Samples join(std::initializer_list<Samples> parts) {
  Samples all;
  for (const auto& part : parts) {
    all.insert(all.end(), part.begin(), part.end());
  }
  return all;
}

using vorn::test::interleave;

SpectralAnalysis analysed(const Samples& samples, std::uint32_t rate = kRate, std::uint64_t channels = 1) {
  auto analysis = spectral_analysis_new(rate);
  spectral_analysis_push(analysis, samples, channels);
  return analysis;
}

SoundSummary summary_of(const Samples& samples, std::uint32_t rate = kRate, std::uint64_t channels = 1) {
  return spectral_analysis_finish(analysed(samples, rate, channels));
}

// ---------------------------------------------------------------------------------------------------------------
// Loud passages

// One passage of `length` samples at a constant level; the sign tells apart passages of equal level.
struct Segment {
  float level;
  std::size_t length;
};

struct PassageCase {
  std::string name;
  std::vector<Segment> segments;      // fed in order to a keeper of 40-sample passages
  std::vector<float> expected_first;  // first sample of each passage handed on, in order
  std::vector<std::size_t> expected_size;
};

class PassageKeeperTest : public testing::TestWithParam<PassageCase> {};

TEST_P(PassageKeeperTest, KeepsTheLoudestPassagesInKeptOrder) {
  const auto& c = GetParam();
  auto keeper = passage_keeper_new(40);
  for (const auto& segment : c.segments) {
    for (std::size_t i = 0; i < segment.length; ++i) {
      passage_keeper_push(keeper, segment.level);
    }
  }
  EXPECT_LE(keeper.kept.size(), 3u);
  const auto passages = finish_passages(std::move(keeper));
  ASSERT_EQ(passages.size(), c.expected_first.size());
  for (std::size_t i = 0; i < passages.size(); ++i) {
    EXPECT_EQ(passages[i].samples.front(), c.expected_first[i]) << i;
    EXPECT_EQ(passages[i].samples.size(), c.expected_size[i]) << i;
    EXPECT_FLOAT_EQ(passages[i].rms, std::fabs(c.expected_first[i])) << i;
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PassageKeeperTest,
    testing::Values(
        PassageCase{
            "QuietestIsReplaced", {{0.5f, 40}, {0.2f, 40}, {0.4f, 40}, {0.3f, 40}}, {0.5f, 0.3f, 0.4f}, {40, 40, 40}},
        PassageCase{"EqualLevelDoesNotReplace",
                    {{0.5f, 40}, {0.2f, 40}, {0.4f, 40}, {-0.2f, 40}},
                    {0.5f, 0.2f, 0.4f},
                    {40, 40, 40}},
        PassageCase{"QuieterThanAQuarterIsLeftOut", {{1.0f, 40}, {0.3f, 40}, {0.2f, 40}}, {1.0f, 0.3f}, {40, 40}},
        PassageCase{
            "QuarterPassageTailCompetes", {{0.3f, 40}, {0.4f, 40}, {0.9f, 10}}, {0.3f, 0.4f, 0.9f}, {40, 40, 10}},
        PassageCase{"ShorterTailIsDropped", {{0.3f, 40}, {0.4f, 40}, {0.9f, 9}}, {0.3f, 0.4f}, {40, 40}},
        PassageCase{"ShortOnlyPassageCounts", {{0.3f, 3}}, {0.3f}, {3}},
        PassageCase{"SilenceGivesNothing", {{0.0f, 40}, {0.0f, 40}, {0.0f, 20}}, {}, {}},
        PassageCase{"NothingFedGivesNothing", {}, {}, {}}),
    [](const auto& info) { return info.param.name; });

TEST(PassageKeeper, HoldsAtMostFourPassagesOfSamplesWhateverTheLength) {
  auto keeper = passage_keeper_new(100);
  const auto signal = noise(0.5f, 10'050, 7);
  for (const float v : signal) {
    passage_keeper_push(keeper, v);
  }
  ASSERT_EQ(keeper.kept.size(), 3u);
  for (const auto& passage : keeper.kept) {
    EXPECT_EQ(passage.samples.size(), 100u);
  }
  EXPECT_EQ(keeper.current.size(), 50u);
}

TEST(PassageKeeper, BlocksKeepWhatSampleBySampleKeeps) {
  const auto signal = noise(0.5f, 1'037, 9);
  for (const std::uint64_t length : {std::uint64_t{0}, std::uint64_t{1}, std::uint64_t{100}, std::uint64_t{2000}}) {
    auto one_by_one = passage_keeper_new(length);
    for (const float v : signal) {
      passage_keeper_push(one_by_one, v);
    }
    // Blocks shorter than, as long as and longer than a passage, ending inside passages and at their ends.
    for (const std::size_t block :
         {std::size_t{1}, std::size_t{37}, std::size_t{100}, std::size_t{250}, signal.size()}) {
      auto blocked = passage_keeper_new(length);
      for (std::size_t at = 0; at < signal.size(); at += block) {
        passage_keeper_push(blocked, std::span(signal).subspan(at, std::min(block, signal.size() - at)));
      }
      EXPECT_EQ(blocked.current, one_by_one.current) << length << ", " << block;
      EXPECT_EQ(blocked.sum_squares, one_by_one.sum_squares) << length << ", " << block;
      ASSERT_EQ(blocked.kept.size(), one_by_one.kept.size()) << length << ", " << block;
      for (std::size_t i = 0; i < blocked.kept.size(); ++i) {
        EXPECT_EQ(blocked.kept[i].rms, one_by_one.kept[i].rms) << length << ", " << block;
        EXPECT_EQ(blocked.kept[i].samples, one_by_one.kept[i].samples) << length << ", " << block;
      }
    }
  }
}

// ---------------------------------------------------------------------------------------------------------------
// Spectral analysis

struct SettingsCase {
  std::uint32_t rate;
  std::uint64_t frame_size, flatness_lo, flatness_hi, min_lag, max_lag, level_hop, onset_frame_size, onset_offset,
      passage_length;
};

class SpectralSettingsTest : public testing::TestWithParam<SettingsCase> {};

TEST_P(SpectralSettingsTest, FollowFromTheSampleRate) {
  const auto& c = GetParam();
  const auto a = spectral_analysis_new(c.rate);
  EXPECT_EQ(a.frame_size, c.frame_size);
  EXPECT_EQ(a.flatness_lo, c.flatness_lo);
  EXPECT_EQ(a.flatness_hi, c.flatness_hi);
  EXPECT_EQ(a.min_lag, c.min_lag);
  EXPECT_EQ(a.max_lag, c.max_lag);
  EXPECT_EQ(a.level_hop, c.level_hop);
  EXPECT_EQ(a.onset_frame_size, c.onset_frame_size);
  EXPECT_EQ(a.onset_offset, c.onset_offset);
  EXPECT_EQ(a.passages.passage_length, c.passage_length);
}

INSTANTIATE_TEST_SUITE_P(Rates, SpectralSettingsTest,
                         testing::Values(SettingsCase{44100, 4096, 6, 928, 44, 1160, 441, 1024, 1, 441000},
                                         SettingsCase{48000, 4096, 6, 853, 48, 1263, 480, 1024, 1, 480000},
                                         SettingsCase{22050, 2048, 6, 928, 22, 580, 221, 512, 1, 220500},
                                         SettingsCase{96000, 8192, 6, 853, 96, 2526, 960, 2048, 1, 960000},
                                         SettingsCase{8000, 1024, 8, 512, 8, 210, 80, 256, 1, 80000},
                                         // Rate 0 is taken as 1.
                                         SettingsCase{0, 1024, 512, 512, 2, 2, 1, 256, 128, 10}));

TEST(SpectralAnalysis, BandsAreOctavesFrom30HzTo16kHzWithBWeighting) {
  // At 32,768 Hz the frame is 4096 samples and each bin exactly 8 Hz wide.
  const auto a = spectral_analysis_new(32768);
  ASSERT_EQ(a.frame_size, 4096u);
  struct Bin {
    std::size_t hz;
    std::uint8_t band;
  };
  for (const Bin& b : {Bin{0, 255}, Bin{24, 255}, Bin{32, 0}, Bin{56, 0}, Bin{64, 1}, Bin{120, 2}, Bin{248, 2},
                       Bin{992, 4}, Bin{1000, 5}, Bin{8000, 8}, Bin{15992, 8}, Bin{16000, 255}}) {
    EXPECT_EQ(a.band_of_bin[b.hz / 8], b.band) << b.hz << " Hz";
  }
  // The published B-weighting response, in dB, to its rounding of 0.1 dB.
  struct Gain {
    std::size_t hz;
    double db;
  };
  for (const Gain& g : {Gain{200, -2.0}, Gain{1000, 0.0}, Gain{2000, -0.1}, Gain{4000, -0.7}, Gain{8000, -2.9}}) {
    EXPECT_NEAR(10.0 * std::log10(a.band_weight[g.hz / 8]), g.db, 0.1) << g.hz << " Hz";
  }
  EXPECT_EQ(a.band_weight[0], 0.0f);
}

TEST(SpectralAnalysis, StreamsStartWhereTheirWindowsFill) {
  struct Case {
    std::size_t samples;
    std::size_t frames;
    std::size_t level_frames;
    std::size_t onset_values;  // envelope length, leading zeros included
  };
  // N = 4096, M = 1024, level hop 441, onset offset 1 at 44.1 kHz.
  for (const Case& c :
       {Case{440, 0, 0, 0}, Case{441, 0, 1, 0}, Case{1024 + 440, 0, 3, 0}, Case{1024 + 441, 0, 3, 3},
        Case{4095, 0, 9, 8}, Case{4096, 1, 9, 8}, Case{4096 + 2047, 1, 13, 13}, Case{4096 + 2048, 2, 13, 13}}) {
    const auto a = analysed(noise(0.5f, c.samples, 3));
    EXPECT_EQ(a.frames.size(), c.frames) << c.samples;
    EXPECT_EQ(a.level.size(), c.level_frames) << c.samples;
    ASSERT_EQ(a.onset.size(), c.onset_values) << c.samples;
    if (!a.onset.empty()) {
      // The first onset frame only primes the previous spectrum: its slot and the ones before it stay 0.
      EXPECT_EQ(a.onset[0], 0.0f);
      EXPECT_EQ(a.onset[1], 0.0f);
      EXPECT_GT(a.onset[2], 0.0f);
    }
  }
}

TEST(SpectralAnalysis, LevelFramesAreMeanSquaresWithAFloor) {
  // Constant ±0.5 over whole 10 ms frames, then silence.
  Samples s = join({Samples(kHop, 0.5f), Samples(kHop, -0.5f), silence(kHop)});
  const auto a = analysed(s);
  ASSERT_EQ(a.level.size(), 3u);
  EXPECT_FLOAT_EQ(a.level[0], 0.25f);
  EXPECT_FLOAT_EQ(a.level[1], 0.25f);
  EXPECT_FLOAT_EQ(a.level[2], 1e-10f);
}

TEST(SpectralAnalysis, BlockBoundariesDropPartialFramesOnly) {
  const auto left = noise(0.8f, 12'000, 11);
  const auto right = sine(300.0f, 0.5f, 12'000);
  const auto whole = interleave(left, right);

  // The same frames in blocks of varying length, each block followed by a stray value that is not a whole frame.
  auto pieces = spectral_analysis_new(kRate);
  std::size_t at = 0;
  for (std::size_t block_frames = 1; at < whole.size(); block_frames = block_frames * 3 + 1) {
    const std::size_t values = std::min(2 * block_frames, whole.size() - at);
    Samples block(whole.begin() + static_cast<std::ptrdiff_t>(at),
                  whole.begin() + static_cast<std::ptrdiff_t>(at + values));
    block.push_back(9.0f);
    spectral_analysis_push(pieces, block, 2);
    at += values;
  }
  const auto once = analysed(whole, kRate, 2);

  EXPECT_EQ(pieces.frames, once.frames);
  EXPECT_EQ(pieces.level, once.level);
  EXPECT_EQ(pieces.onset, once.onset);
  EXPECT_EQ(pieces.mid_energy, once.mid_energy);
  EXPECT_EQ(pieces.side_energy, once.side_energy);
  EXPECT_EQ(pieces.passages.current, once.passages.current);
  EXPECT_FALSE(once.frames.empty());
}

TEST(SpectralAnalysis, NonFiniteSamplesCountAsSilence) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  const float inf = std::numeric_limits<float>::infinity();
  auto dirty = noise(0.5f, 6000, 5);
  auto clean = dirty;
  for (std::size_t i = 0; i < dirty.size(); i += 7) {
    dirty[i] = i % 3 == 0 ? nan : (i % 3 == 1 ? inf : -inf);
    clean[i] = 0.0f;
  }
  const auto a = analysed(dirty, kRate, 2);
  const auto b = analysed(clean, kRate, 2);
  EXPECT_EQ(a.frames, b.frames);
  EXPECT_EQ(a.level, b.level);
  EXPECT_EQ(a.onset, b.onset);
  EXPECT_EQ(a.mid_energy, b.mid_energy);
  EXPECT_EQ(a.side_energy, b.side_energy);
}

TEST(SpectralAnalysis, SilentFrameHasNoPitchAndFlatSpectrum) {
  const auto a = analysed(silence(4096));
  ASSERT_EQ(a.frames.size(), 1u);
  const auto& f = a.frames[0];
  EXPECT_EQ(f.power, 0.0f);
  EXPECT_NEAR(f.flatness, 1.0f, 1e-5f);
  EXPECT_EQ(f.periodicity, 0.0f);
  EXPECT_EQ(f.pitch_hz, 0.0f);
}

TEST(SpectralAnalysis, FindsThePitchOfTones) {
  struct Case {
    std::uint32_t rate;
    float hz;
  };
  for (const Case& c : {Case{44100, 440.0f}, Case{44100, 55.0f}, Case{44100, 130.8f}, Case{44100, 987.8f},
                        Case{48000, 440.0f}, Case{8000, 200.0f}}) {
    const auto a = analysed(sine(c.hz, 0.5f, c.rate / 2, static_cast<float>(c.rate)), c.rate);
    ASSERT_GE(a.frames.size(), 3u);
    for (const auto& f : a.frames) {
      EXPECT_GT(f.periodicity, 0.95f) << c.hz;
      EXPECT_NEAR(f.pitch_hz, c.hz, c.hz * 0.003f) << c.rate << " Hz rate";
      EXPECT_LT(f.flatness, 0.05f) << c.hz;
    }
  }
}

TEST(SpectralAnalysis, NoiseIsFlatAndAperiodic) {
  const auto a = analysed(noise(0.5f, 44100, 9));
  ASSERT_GT(a.frames.size(), 10u);
  for (const auto& f : a.frames) {
    EXPECT_GT(f.flatness, 0.4f);
    EXPECT_LT(f.periodicity, 0.5f);
  }
}

TEST(SpectralAnalysis, BandEnergiesFollowTheTone) {
  struct Case {
    float hz;
    std::size_t band;
  };
  for (const Case& c : {Case{45, 0}, Case{90, 1}, Case{180, 2}, Case{350, 3}, Case{700, 4}, Case{1400, 5},
                        Case{2800, 6}, Case{5600, 7}, Case{11000, 8}}) {
    const auto a = analysed(sine(c.hz, 0.5f, 8192));
    ASSERT_EQ(a.frames.size(), 3u);
    const auto& f = a.frames[2];
    float total = 0;
    for (const float e : f.band_energy) {
      total += e;
    }
    EXPECT_GT(f.band_energy[c.band], 0.95f * total) << c.hz;
  }
}

TEST(SpectralAnalysis, FramesStopAtTheirCapButPassagesKeepFlowing) {
  // At 8 kHz frames come every 512 samples: 6000 frames are done after 1024 + 5999 × 512 samples.
  const std::size_t samples = 1024 + 5999 * 512 + 5000;
  const auto a = analysed(sine(200.0f, 0.5f, samples, 8000.0f), 8000);
  EXPECT_EQ(a.frames.size(), SpectralAnalysis::kMaxFrames);
  EXPECT_EQ(a.level.size(), samples / 80);
  EXPECT_EQ(a.passages.kept.size(), 3u);

  // At rate 1 a level frame is one sample: the level envelope fills after 60,000 samples and the onset ring stops
  // with it.
  const auto slow = analysed(noise(0.5f, 70'000, 4), 0);
  EXPECT_EQ(slow.level.size(), SpectralAnalysis::kMaxLevelFrames);
  EXPECT_EQ(slow.onset_written, SpectralAnalysis::kMaxLevelFrames);
  EXPECT_EQ(slow.ring_written, 70'000u);
}

// ---------------------------------------------------------------------------------------------------------------
// Sound summary from real signals

SoundSummary without_passages(SoundSummary s) {
  s.passages.clear();
  return s;
}

TEST(SoundSummary, WidthFromMidAndSideEnergy) {
  struct Case {
    std::string name;
    float right_factor;  // right = left × factor
    float width;
  };
  const auto left = sine(440.0f, 0.5f, 8820);
  for (const Case& c : {Case{"Same", 1.0f, 0.0f}, Case{"Opposite", -1.0f, 1.0f}, Case{"LeftOnly", 0.0f, 1.0f},
                        Case{"Half", 0.5f, 1.0f / 9.0f}}) {
    Samples right(left.size());
    for (std::size_t i = 0; i < left.size(); ++i) {
      right[i] = left[i] * c.right_factor;
    }
    EXPECT_NEAR(summary_of(interleave(left, right), kRate, 2).width, c.width, 1e-5f) << c.name;
  }
  // Only two-channel files have a width.
  EXPECT_EQ(summary_of(join({left, left, noise(0.5f, 8820, 1)}), kRate, 3).width, 0.0f);
  EXPECT_EQ(summary_of(silence(8820), kRate, 2).width, 0.0f);
}

TEST(SoundSummary, TooShortOrTooQuietGivesZerosButWidthAndPassages) {
  const auto loud_short = interleave(noise(0.8f, 4000, 2), silence(4000));  // under one 4096-sample frame
  const auto s = summary_of(loud_short, kRate, 2);
  SoundSummary only_width;
  only_width.width = 1.0f;
  EXPECT_EQ(without_passages(s), only_width);
  EXPECT_EQ(s.passages.size(), 1u);

  // -80 dBFS: the loudest frame's power is below (N ÷ 4)² × 1e-7.
  const auto quiet = summary_of(sine(440.0f, 1e-4f, 44100));
  EXPECT_EQ(without_passages(quiet), SoundSummary{});
  EXPECT_EQ(quiet.passages.size(), 1u);

  EXPECT_EQ(summary_of(silence(44100)), SoundSummary{});
}

TEST(SoundSummary, SteadyToneIsTonalAndSteady) {
  const auto s = summary_of(sine(440.0f, 0.5f, 2 * kRate));
  EXPECT_GT(s.tonal_share, 0.97f);
  EXPECT_NEAR(s.median_pitch, 69.0f, 0.05f);
  EXPECT_NEAR(s.pitch_spread, 0.0f, 0.05f);
  EXPECT_GT(s.steady_share, 0.97f);
  EXPECT_GT(s.band_shares[3], 0.95f);  // 250–500 Hz
  EXPECT_LT(s.flatness, 0.05f);
  EXPECT_EQ(s.active_share, 1.0f);
  EXPECT_NEAR(s.level_spread_db, 0.0f, 0.5f);
  EXPECT_EQ(s.pauses_per_minute, 0.0f);
}

TEST(SoundSummary, GlidingToneCountsGlides) {
  // One octave up over two seconds: about half a semitone per 46 ms frame hop.
  const std::size_t count = 2 * kRate;
  Samples s(count);
  double phase = 0;
  for (std::size_t i = 0; i < count; ++i) {
    const double hz = 220.0 * std::pow(2.0, static_cast<double>(i) / static_cast<double>(count));
    phase += 2.0 * std::numbers::pi * hz / kRate;
    s[i] = 0.5f * static_cast<float>(std::sin(phase));
  }
  const auto summary = summary_of(s);
  EXPECT_GT(summary.tonal_share, 0.9f);
  EXPECT_GT(summary.glide_share, 0.9f);
  EXPECT_NEAR(summary.pitch_spread, 0.8f * 12.0f, 0.5f);
  EXPECT_NEAR(summary.median_pitch, 63.0f, 0.3f);  // halfway, at 311 Hz
}

TEST(SoundSummary, PausesOfAQuarterSecondOrMoreCount) {
  struct Case {
    std::size_t gap_frames;  // 10 ms level frames of silence between two one-second tones
    float pauses_per_minute;
  };
  for (const Case& c : {Case{30, 60.0f / 2.3f}, Case{25, 60.0f / 2.25f}, Case{24, 0.0f}, Case{20, 0.0f}}) {
    const auto tone = sine(440.0f, 0.5f, kRate);
    const auto s = summary_of(join({tone, silence(c.gap_frames * kHop), tone}));
    EXPECT_NEAR(s.pauses_per_minute, c.pauses_per_minute, 1e-4f) << c.gap_frames;
    EXPECT_NEAR(s.active_share, 200.0f / static_cast<float>(200 + c.gap_frames), 1e-6f) << c.gap_frames;
  }
}

// Decaying tone bursts, one every 400 ms after half a second of silence.
Samples hits(const std::vector<float>& pitches, float decay_seconds) {
  Samples s = silence(kRate / 2);
  for (const float hz : pitches) {
    const std::size_t length = kRate * 2 / 5;
    for (std::size_t i = 0; i < length; ++i) {
      const double t = static_cast<double>(i) / kRate;
      s.push_back(0.8f * static_cast<float>(std::exp(-t / decay_seconds) * std::sin(2.0 * std::numbers::pi * hz * t)));
    }
  }
  return s;
}

TEST(SoundSummary, DecayingHitsAreOnsets) {
  const auto s = summary_of(hits(std::vector<float>(10, 220.0f), 0.1f));
  EXPECT_EQ(s.onset_count, 10u);
  // 200–230 ms after an attack a 100 ms decay has fallen about 18.7 dB below the loudest 10 ms frame.
  EXPECT_NEAR(s.attack_drop_db, 18.7f, 1.5f);
  EXPECT_NEAR(s.onset_rate, 10.0f / 4.0f, 0.1f);
  EXPECT_EQ(s.pitch_variety, 0.0f);
  // The hits meet the frame grid at different points, which moves only the faint bands a little.
  EXPECT_LT(s.timbre_variation, 0.3f);
}

TEST(SoundSummary, HitsOfDifferentPitchesAreVaried) {
  const auto s = summary_of(hits({110.0f, 220.0f, 440.0f, 880.0f, 110.0f, 220.0f, 440.0f, 880.0f}, 0.1f));
  EXPECT_EQ(s.onset_count, 8u);
  EXPECT_NEAR(s.pitch_variety, 0.75f, 1e-6f);
  EXPECT_GT(s.timbre_variation, 0.6f);
}

// ---------------------------------------------------------------------------------------------------------------
// Sound summary from chosen envelopes and frames

constexpr float kQuiet = 1e-7f;  // -70 dB: inactive below a -20 dB loudest frame
constexpr float kLoud = 1e-2f;   // -20 dB

SpectralFrame frame_with(float power, std::size_t band, float periodicity = 0.0f, float pitch_hz = 0.0f) {
  SpectralFrame f;
  f.power = power;
  f.band_energy[band] = power;
  f.periodicity = periodicity;
  f.pitch_hz = pitch_hz;
  return f;
}

// An analysis at 44.1 kHz (frames of 4096, hop 2048, level hop 441) holding `frames` loud frames and a level
// envelope of `level_frames` quiet frames, loud from `p − 1` to `p + 10` around each peak p; the onset envelope
// is 1 with 10 at each peak.
SpectralAnalysis with_peaks(const std::vector<std::size_t>& peaks, std::size_t level_frames, std::size_t onset_values,
                            std::size_t frames = 400) {
  auto a = spectral_analysis_new(kRate);
  a.frames.assign(frames, frame_with(1000.0f, 4));
  a.level.assign(level_frames, kQuiet);
  a.onset.assign(onset_values, 1.0f);
  for (const std::size_t p : peaks) {
    for (std::size_t i = p - 1; i <= p + 10 && i < level_frames; ++i) {
      a.level[i] = kLoud;
    }
    a.onset[p] = 10.0f;
  }
  return a;
}

TEST(SoundSummary, OnsetsNeedEightEnvelopeValuesAndFiftyMillisecondsBetween) {
  struct Case {
    std::string name;
    std::vector<std::size_t> peaks;
    std::size_t onset_values;
    std::uint64_t onsets;
  };
  for (const Case& c :
       {Case{"SevenValues", {4}, 7, 0}, Case{"EightValues", {4}, 8, 1},
        Case{"FortyMillisecondsApart", {100, 104}, 300, 1}, Case{"FiftyMillisecondsApart", {100, 105}, 300, 2},
        Case{"EdgesAreNotSearched", {2, 297}, 300, 0}}) {
    const auto s = spectral_analysis_finish(with_peaks(c.peaks, 300, c.onset_values));
    EXPECT_EQ(s.onset_count, c.onsets) << c.name;
  }
}

TEST(SoundSummary, OnsetsNeedSoundAndARisingLevel) {
  auto no_rise = with_peaks({100}, 300, 300);
  std::fill(no_rise.level.begin(), no_rise.level.end(), kLoud);
  EXPECT_EQ(spectral_analysis_finish(std::move(no_rise)).onset_count, 0u);

  // The level may rise without being active where the flux peaks: the peak must be near active sound.
  auto far = with_peaks({100}, 300, 300);
  std::fill(far.level.begin() + 90, far.level.begin() + 120, kQuiet);
  std::fill(far.level.begin() + 250, far.level.end(), kLoud);
  EXPECT_EQ(spectral_analysis_finish(std::move(far)).onset_count, 0u);

  // A steady flux without peaks stands out from nothing.
  auto flat = with_peaks({}, 300, 300);
  std::fill(flat.level.begin() + 100, flat.level.end(), kLoud);
  EXPECT_EQ(spectral_analysis_finish(std::move(flat)).onset_count, 0u);
}

TEST(SoundSummary, AttackDropNeedsTwentyFourLevelFramesAfterTheOnset) {
  // Loud (-20 dB) from 99 to 110 and quiet (-60 dB) after: the drop is 40 dB, the cap.
  EXPECT_NEAR(spectral_analysis_finish(with_peaks({100}, 124, 124)).attack_drop_db, 40.0f, 1e-4f);
  EXPECT_EQ(spectral_analysis_finish(with_peaks({100}, 123, 123)).attack_drop_db, 0.0f);

  auto shallow = with_peaks({100}, 124, 124);
  std::fill(shallow.level.begin() + 111, shallow.level.end(), 1e-4f);  // -40 dB
  EXPECT_NEAR(spectral_analysis_finish(std::move(shallow)).attack_drop_db, 20.0f, 1e-4f);
}

// Onsets at level frames 100, 200, … whose following spectral frames carry the given pitches.
SpectralAnalysis onsets_with_pitches(const std::vector<float>& pitches_hz) {
  std::vector<std::size_t> peaks;
  for (std::size_t j = 0; j < pitches_hz.size(); ++j) {
    peaks.push_back(100 * (j + 1));
  }
  const std::size_t level_frames = 100 * (pitches_hz.size() + 1);
  auto a = with_peaks(peaks, level_frames, level_frames, 0);
  const std::size_t frame_count = level_frames * kHop / 2048;
  for (std::size_t f = 0; f < frame_count; ++f) {
    // The onset whose frames these are (0 before the first): onset j's frames start at (100 j × 441) div 2048.
    std::size_t onset = 0;
    while (onset < pitches_hz.size() && (onset + 1) * 100 * kHop / 2048 <= f) {
      ++onset;
    }
    const float hz = onset == 0 ? 0.0f : pitches_hz[onset - 1];
    a.frames.push_back(frame_with(1000.0f, onset % 9, onset == 0 ? 0.0f : 0.9f, hz));
  }
  return a;
}

TEST(SoundSummary, PitchVarietyCountsOnsetsOutsideTheCommonSemitone) {
  const float semitone = std::pow(2.0f, 1.0f / 12.0f);
  struct Case {
    std::string name;
    std::vector<float> pitches;
    float variety;
  };
  for (const Case& c :
       {Case{"Same", {440, 440, 440, 440}, 0.0f},
        Case{"WithinASemitone", {440, 440 * std::pow(semitone, 0.95f), 440, 440 / std::pow(semitone, 0.9f)}, 0.0f},
        Case{"Octaves", {110, 220, 440, 880}, 0.75f}, Case{"OneOfFiveApart", {440, 440, 300, 440, 440}, 0.2f},
        Case{"TooFew", {110, 220, 440}, 0.0f}}) {
    const auto s = spectral_analysis_finish(onsets_with_pitches(c.pitches));
    EXPECT_EQ(s.onset_count, c.pitches.size()) << c.name;
    EXPECT_NEAR(s.pitch_variety, c.variety, 1e-6f) << c.name;
  }
}

TEST(SoundSummary, TimbreVariationIsTheSpreadOfOnsetBandBalances) {
  // Each onset's frames hold all their energy in a band of their own (bands 1 to 4).
  const auto s = spectral_analysis_finish(onsets_with_pitches({440, 440, 440, 440}));
  // Components 1..4 hold log10(1 + 1e-4) at one onset and log10(1e-4) at the three others.
  const double high = std::log10(1.0 + 1e-4);
  const double low = -4.0;
  const double mean = (high + 3 * low) / 4;
  const double deviation = std::sqrt((std::pow(high - mean, 2) + 3 * std::pow(low - mean, 2)) / 4);
  EXPECT_NEAR(s.timbre_variation, 4 * deviation / 9, 1e-4);

  const auto three = spectral_analysis_finish(onsets_with_pitches({440, 440, 440}));
  EXPECT_EQ(three.timbre_variation, 0.0f);
}

TEST(SoundSummary, BandSharesComeFromFramesWithin30dBOfTheLoudest) {
  auto a = spectral_analysis_new(kRate);
  // Loudest in bands 2 and 6; frames at -33 dB (band 7) and -37 dB (band 5) are active but not loud.
  a.frames = {frame_with(1000.0f, 2), frame_with(0.5f, 7), frame_with(1000.0f, 6), frame_with(0.2f, 5)};
  const auto s = spectral_analysis_finish(std::move(a));
  EXPECT_FLOAT_EQ(s.band_shares[2], 0.5f);
  EXPECT_FLOAT_EQ(s.band_shares[6], 0.5f);
  EXPECT_EQ(s.band_shares[7], 0.0f);
  EXPECT_EQ(s.band_shares[5], 0.0f);
}

TEST(SoundSummary, PitchStepsBetweenConsecutiveTonalFrames) {
  auto pitched = [](float semitones, float periodicity = 0.9f) {
    return frame_with(1000.0f, 4, periodicity, 440.0f * std::pow(2.0f, semitones / 12.0f));
  };
  auto a = spectral_analysis_new(kRate);
  a.frames = {pitched(0), pitched(0.05f), pitched(0.5f), pitched(1.6f), pitched(1.6f, 0.75f), pitched(5)};
  const auto s = spectral_analysis_finish(std::move(a));
  // Steps: 0.05 steady, 0.45 glide, 1.1 jump; the frame at exactly 0.75 is not tonal and breaks the chain.
  EXPECT_FLOAT_EQ(s.steady_share, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(s.glide_share, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(s.jump_share, 1.0f / 3.0f);
  EXPECT_FLOAT_EQ(s.tonal_share, 5.0f / 6.0f);
  EXPECT_NEAR(s.median_pitch, 69.5f, 1e-4f);  // of 69, 69.05, 69.5, 70.6, 74
  // Interpolated: the 90th percentile 70.6 + 0.6 × 3.4, the 10th 69 + 0.4 × 0.05.
  EXPECT_NEAR(s.pitch_spread, 72.64f - 69.02f, 1e-3f);
}

TEST(SoundSummary, LevelSpreadAndActivityFromTheLevelEnvelope) {
  auto a = spectral_analysis_new(kRate);
  a.frames = {frame_with(1000.0f, 4)};
  // 100 frames rising from -40 dB to -20.2 dB in 0.2 dB steps, then 100 frames of silence (1e-10: -100 dB).
  for (int i = 0; i < 100; ++i) {
    a.level.push_back(std::pow(10.0f, (-40.0f + 0.2f * static_cast<float>(i)) / 10.0f));
  }
  a.level.resize(200, 1e-10f);
  const auto s = spectral_analysis_finish(std::move(a));
  EXPECT_FLOAT_EQ(s.active_share, 0.5f);
  // Index percentiles of 100 sorted values: s[96] − s[49].
  EXPECT_NEAR(s.level_spread_db, 0.2f * (96 - 49), 1e-3f);
}

}  // namespace
}  // namespace vorn::analysis
