/*
 * Checks how sound becomes a chroma vector: frames are transformed, spectral peaks vote for
 * pitches and their subharmonics, and the votes are folded, tuned and gathered into registers.
 * Most tests play synthetic tones through an accumulator, whose finish is its last use, and read
 * the summary it leaves. Others call the vote, tuning and band functions directly with small
 * inputs worked out by hand. Pitch positions count ten bins to a semitone from 55 Hz, so A4 is bin
 * 360, while the fold counts from C and has A at 90.
 */
#include "core/analysis/chroma.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>
#include <numeric>
#include <random>
#include <span>
#include <string>
#include <utility>
#include <vector>

namespace vorn::analysis {
namespace {

// The sample count is cut down to a whole number, so a tone can't come out longer than asked.
std::vector<float> sine(double hz, double seconds, std::uint32_t rate) {
  std::vector<float> out(static_cast<std::size_t>(seconds * rate));
  for (std::size_t i = 0; i < out.size(); ++i) {
    out[i] = static_cast<float>(0.5 * std::sin(2.0 * std::numbers::pi * hz * static_cast<double>(i) / rate));
  }
  return out;
}

// Pushes one sample at a time, which makes this the reference that the block test compares
// against.
ChromaSummary listen(const std::vector<float>& samples, std::uint32_t rate) {
  ChromaAccumulator chroma(rate);
  for (const float s : samples) chroma.push(s);
  return std::move(chroma).finish();
}

double total(std::span<const double> values) { return std::accumulate(values.begin(), values.end(), 0.0); }

// Equal values give the first of them, and an empty span gives 0.
std::size_t loudest(std::span<const double> values) {
  return static_cast<std::size_t>(std::max_element(values.begin(), values.end()) - values.begin());
}

TEST(ChromaAccumulator, FrameSizeIsThePowerOfTwoNearestAThirdOfASecond) {
  // A third of 8000 is 2667, nearer to 2048 than to 4096; a third of 48000 is 16000, next to
  // 16384. A rate of 0 gives the smallest size here, 256, instead of failing.
  const std::vector<std::pair<std::uint32_t, std::uint32_t>> cases = {{44100, 16384}, {48000, 16384}, {22050, 8192},
                                                                      {96000, 32768}, {8000, 2048},   {0, 256}};
  for (const auto& [rate, size] : cases) {
    EXPECT_EQ(ChromaAccumulator(rate).fft_size(), size) << rate << " Hz";
  }
}

TEST(ChromaAccumulator, NothingToHearGivesZeros) {
  // The first and last inputs complete no frame at all. The silence does complete frames, but they
  // hold nothing to vote with.
  const std::vector<std::pair<std::string, std::vector<float>>> cases = {
      {"one sample short of a frame", sine(440.0, 16383.0 / 44100.0, 44100)},
      {"digital silence", std::vector<float>(3 * 44100, 0.0f)},
      {"nothing at all", {}},
  };
  for (const auto& [name, samples] : cases) {
    const ChromaSummary summary = listen(samples, 44100);
    EXPECT_EQ(total(summary.salience), 0.0) << name;
    EXPECT_EQ(total(summary.fold), 0.0) << name;
    for (const auto& segment : summary.segments) EXPECT_EQ(total(segment), 0.0) << name;
    EXPECT_EQ(tuning_offset(summary.fold), 0.0) << name;
    const std::vector<float> vector = chroma_vector(summary);
    EXPECT_EQ(vector.size(), 48u) << name;
    // Scaling to a sum of one must be skipped when the sum is zero, or the vector would hold NaN,
    // which this comparison with 0 rejects.
    EXPECT_TRUE(std::all_of(vector.begin(), vector.end(), [](float v) { return v == 0.0f; })) << name;
  }
}

TEST(ChromaAccumulator, SineVotesForItsPitchAndTheNotesItCouldBeAHarmonicOf) {
  const ChromaSummary summary = listen(sine(440.0, 3.0, 44100), 44100);
  const std::size_t peak = loudest(summary.salience);
  EXPECT_GE(peak, 359u);
  EXPECT_LE(peak, 361u);
  // A4 as the 2nd to 5th harmonic of A3, D3, A2 and F2.
  for (const std::size_t bin : {240u, 170u, 120u, 81u}) {
    // Takes the best of three bins, as a vote may centre a bin to either side. The bins six away
    // lie outside the lobe of five bins that a vote covers.
    const double here = *std::max_element(summary.salience.begin() + bin - 1, summary.salience.begin() + bin + 2);
    EXPECT_GT(here, 0.0) << bin;
    EXPECT_GT(here, summary.salience[bin - 6]) << bin;
    EXPECT_GT(here, summary.salience[bin + 6]) << bin;
    EXPECT_LT(here, summary.salience[peak]) << bin;
  }
  // Bin 300 is six semitones below A4 and no subharmonic of it, so not even a trace of a vote may
  // land there.
  EXPECT_EQ(summary.salience[300], 0.0);
  // Bin 360 counts from A1, which is 90 bins above a C. So it folds to (360 + 90) mod 120 = 90.
  const std::size_t fold_peak = loudest(summary.fold);
  EXPECT_GE(fold_peak, 89u);
  EXPECT_LE(fold_peak, 91u);
}

TEST(ChromaAccumulator, TuningOffsetFollowsDetunedPlaying) {
  struct Case {
    double cents;
    double offset;
  };
  // Ten cents are one bin. The 45-cent case comes close to the half semitone, where the offset
  // would flip to the next note.
  for (const Case c : {Case{0.0, 0.0}, Case{20.0, 2.0}, Case{-30.0, -3.0}, Case{45.0, 4.5}}) {
    const double hz = 440.0 * std::pow(2.0, c.cents / 1200.0);
    const ChromaSummary summary = listen(sine(hz, 3.0, 44100), 44100);
    EXPECT_NEAR(tuning_offset(summary.fold), c.offset, 0.3) << c.cents << " cents";
    const std::vector<float> vector = chroma_vector(summary);
    // The offset is taken off before notes are named: at -30 cents the tone lies at 357, and 357 +
    // 3 is A4 again. Without that step, strong detuning could name a neighbour.
    const auto strongest = std::max_element(vector.begin(), vector.end()) - vector.begin();
    EXPECT_EQ(strongest, 2 * 12 + 9) << c.cents << " cents: A4 lies in the register from C4 to B4";
  }
}

TEST(ChromaAccumulator, SegmentsOfEightSecondsKeepARemainderOfAtLeastHalf) {
  struct Case {
    std::uint32_t rate;
    std::size_t samples;
    std::uint64_t frames;
    std::size_t segments;
  };
  // Frames start half a frame apart, so 20 s at 44.1 kHz make (882000 - 16384) / 8192 + 1 = 106 in
  // whole numbers. That is two segments of 43 and 20 over, which is under half and dropped; 22
  // over are kept as a third.
  const std::vector<Case> cases = {
      {44100, 20 * 44100, 106, 2},          // 43 frames a segment; 20 left over
      {44100, 16384 + 107 * 8192, 108, 3},  // 22 left over
      {8000, 2048 + 93 * 1024, 94, 1},      // 62.5 frames a segment round up to 63; 31 left over
      {8000, 2048 + 94 * 1024, 95, 2},      // 32 left over
  };
  for (const Case& c : cases) {
    ChromaAccumulator chroma(c.rate);
    // Silent samples are enough here, because frames count towards segments whether or not they
    // hold sound.
    for (std::size_t i = 0; i < c.samples; ++i) chroma.push(0.0f);
    EXPECT_EQ(chroma.frames_transformed(), c.frames) << c.rate << " Hz, " << c.samples;
    EXPECT_EQ(std::move(chroma).finish().segments.size(), c.segments) << c.rate << " Hz, " << c.samples;
  }
}

TEST(ChromaAccumulator, SoundAfterEightMinutesIsIgnored) {
  constexpr std::uint32_t kRate = 1000;  // small frames (256) keep eight minutes quick
  struct Case {
    double tone_from;
    bool heard;
  };
  // Both signals run past eight minutes. The first tone starts ten seconds before the limit and is
  // heard; the second starts a second after it and is not.
  for (const Case c : {Case{470.0, true}, Case{481.0, false}}) {
    std::vector<float> samples(static_cast<std::size_t>(c.tone_from * kRate), 0.0f);
    const std::vector<float> tone = sine(220.0, 12.0, kRate);
    samples.insert(samples.end(), tone.begin(), tone.end());
    ChromaAccumulator chroma(kRate);
    for (const float s : samples) chroma.push(s);
    // Frames of 256 start every 128 samples, so 480 s * 1000 / 128 = 3750 is the cap. It has to be
    // read before finish, which uses up the accumulator.
    EXPECT_EQ(chroma.frames_transformed(), 3750u) << c.tone_from;
    EXPECT_EQ(total(std::move(chroma).finish().salience) > 0.0, c.heard) << c.tone_from;
  }
}

TEST(ChromaAccumulator, NonFiniteSamplesCountAsSilence) {
  std::vector<float> with_zeros = sine(330.0, 2.0, 22050);
  std::vector<float> with_junk = with_zeros;
  const float junk[] = {std::numeric_limits<float>::quiet_NaN(), std::numeric_limits<float>::infinity(),
                        -std::numeric_limits<float>::infinity()};
  for (std::size_t i = 0; i < 300; ++i) {
    // The last position is 5000 + 299 * 97 = 34003, inside the 44100 samples. The two signals
    // differ at these positions and nowhere else.
    const std::size_t at = 5000 + i * 97;
    with_zeros[at] = 0.0f;
    with_junk[at] = junk[i % 3];
  }
  const ChromaSummary clean = listen(with_zeros, 22050);
  const ChromaSummary dirty = listen(with_junk, 22050);
  // Without this check, two empty summaries would pass as equal.
  EXPECT_GT(total(clean.salience), 0.0);
  EXPECT_EQ(dirty.salience, clean.salience);
}

TEST(ChromaAccumulator, BlocksOfAnySizeGiveWhatSampleBySampleGives) {
  // Runs end at frame boundaries and where the ring wraps; block sizes that straddle both in every way must not
  // change a bit, nor must junk samples or the eight-minute limit (2048-sample frames at 8 kHz reach it sooner).
  constexpr std::uint32_t kRate = 8000;
  std::vector<float> samples = sine(523.25, 30.0, kRate);
  const std::vector<float> chord = sine(659.25, 30.0, kRate);
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] += chord[i];
  samples[4000] = std::numeric_limits<float>::quiet_NaN();
  samples[9001] = std::numeric_limits<float>::infinity();
  const ChromaSummary one_by_one = listen(samples, kRate);
  // Frames here are 2048 samples and start 1024 apart, so the sizes fall just below, on and just
  // above a boundary, and the last pushes the whole signal at once.
  for (const std::size_t block : {std::size_t{2}, std::size_t{7}, std::size_t{1023}, std::size_t{1024},
                                  std::size_t{1025}, std::size_t{2048}, std::size_t{5000}, samples.size()}) {
    ChromaAccumulator chroma(kRate);
    for (std::size_t at = 0; at < samples.size(); at += block) {
      // The last block may be shorter: 240000 samples in blocks of 7 leave 5.
      chroma.push(std::span(samples).subspan(at, std::min(block, samples.size() - at)));
    }
    const ChromaSummary blocked = std::move(chroma).finish();
    EXPECT_EQ(blocked.salience, one_by_one.salience) << block;
    EXPECT_EQ(blocked.segments, one_by_one.segments) << block;
  }
  // 500 s in a single push would make 3905 frames without the limit, so the cap must also work in
  // the middle of a block.
  ChromaAccumulator past_limit(1000);
  const std::vector<float> long_tone = sine(220.0, 500.0, 1000);
  past_limit.push(long_tone);
  EXPECT_EQ(past_limit.frames_transformed(), 3750u);
}

TEST(ChromaAccumulator, VoteLobesAreTheSquaredCosineAcrossTheirRange) {
  // Covers a vote from half a bin below a bin centre to half a bin above, in steps of 0.0005.
  for (int step = -1000; step <= 1000; ++step) {
    const double from_centre = step / 2000.0;
    const std::array<double, 5> lobes = vote_lobes(from_centre);
    for (int m = -2; m <= 2; ++m) {
      // Entry m + 2 belongs to the distance from_centre + m. A centred vote gives 1 in the middle,
      // about 0.905 one bin away and 0.655 two away. The tolerance of 4e-16 leaves room for
      // rounding and nothing more.
      const double lobe = std::cos(std::numbers::pi / 2.0 * std::fabs(from_centre + m) / 5.0);
      EXPECT_NEAR(lobes[static_cast<std::size_t>(m + 2)], lobe * lobe, 4e-16) << from_centre << " " << m;
    }
  }
}

TEST(ChromaAccumulator, HarmonicPositionsAreThoseOfEachSubharmonicsOwnRatio) {
  // Each position as if the logarithm of every ratio were taken on its own, roundings to 32 bits and all.
  const auto position = [](float hz) {
    // 55 Hz gives 0 and 440 Hz gives 360. Subharmonics below 55 Hz have negative positions, and
    // these are compared as well.
    return (12.0 * std::log2(static_cast<double>(hz / 440.0f)) + 69.0 - 33.0) * 10.0;
  };
  // The fixed seed gives the same peaks on each run, so a failure can be repeated.
  std::mt19937 gen(11);
  std::uniform_real_distribution<float> pick(55.0f, 5000.0f);
  std::vector<float> peaks = {55.0f, 440.0f, 1000.0f, 1320.0f, 4999.9f, 5000.0f};
  for (int i = 0; i < 2000; ++i) peaks.push_back(pick(gen));
  for (const float hz : peaks) {
    // Dividing in 32 bits rounds as the expected value must: 1320 / 3 is 440 and has to land at
    // 360.
    const std::array<float, 5> subharmonics = {hz, hz * 0.5f, hz / 3.0f, hz * 0.25f, hz / 5.0f};
    const std::array<double, 5> positions = harmonic_pitch_positions(hz);
    for (std::size_t h = 0; h < 5; ++h) {
      EXPECT_NEAR(positions[h], position(subharmonics[h]), 1e-12) << hz << " Hz, harmonic " << h + 1;
    }
    // The first harmonic is the peak itself, so it must match to the last bit.
    EXPECT_EQ(positions[0], position(hz)) << hz;
  }
}

TEST(BandChroma, SplitsRegistersAndNamesPitchClassesAfterTuning) {
  struct Case {
    std::string name;
    std::vector<std::pair<std::size_t, double>> energy;  // histogram bin, value
    std::size_t histogram_size;
    double offset;
    bool with_model;
    std::size_t length;
    std::vector<std::pair<std::size_t, double>> expected;  // chroma index, value; all others 0
  };
  // Energy is divided by its total: 1 and 3 become 0.25 and 0.75. Bin 149 rounds to the note C but
  // lies below bin 150, so it counts as a C of the first register at index 0, while 150 opens the
  // second at index 12. Bin 365 is 36.5 semitones up and rounds to Bb; with an offset of 2 it is
  // 36.3 and rounds to A. In a short histogram bin 30 is still C2.
  const std::vector<Case> cases = {
      {"A2 and A4 in the model's registers",
       {{120, 1.0}, {360, 3.0}},
       kPitchBins,
       0.0,
       true,
       48,
       {{9, 0.25}, {2 * 12 + 9, 0.75}}},
      {"two registers split at F4 without a model",
       {{120, 1.0}, {360, 3.0}},
       kPitchBins,
       0.0,
       false,
       24,
       {{9, 0.25}, {12 + 9, 0.75}}},
      {"C3 opens the second register", {{149, 1.0}, {150, 1.0}}, kPitchBins, 0.0, true, 48, {{0, 0.5}, {12, 0.5}}},
      {"half a semitone above A rounds up to Bb", {{365, 2.0}}, kPitchBins, 0.0, true, 48, {{2 * 12 + 10, 1.0}}},
      {"the same bin played 20 cents sharp is A", {{365, 2.0}}, kPitchBins, 2.0, true, 48, {{2 * 12 + 9, 1.0}}},
      {"a prefix of a histogram", {{30, 1.0}}, 200, 0.0, true, 48, {{0, 1.0}}},
      {"no energy", {}, kPitchBins, 0.0, true, 48, {}},
  };
  for (const Case& c : cases) {
    std::vector<double> histogram(c.histogram_size, 0.0);
    for (const auto& [bin, value] : c.energy) histogram[bin] = value;
    // A null model selects the two-register layout, and a model gives the four registers of 48
    // values.
    const std::vector<double> chroma = band_chroma(histogram, c.offset, c.with_model ? key_model() : nullptr);
    ASSERT_EQ(chroma.size(), c.length) << c.name;
    std::vector<double> expected(c.length, 0.0);
    for (const auto& [index, value] : c.expected) expected[index] = value;
    // The expected shares are quarters and halves, which a double holds exactly, so no tolerance
    // is needed.
    EXPECT_EQ(chroma, expected) << c.name;
  }
}

// Fold index modulo 10 is treated as an angle. Bins 92 and 98 sit at 2 and 8, that is +2 and -2,
// and give 0 where a plain mean would give 5. Indexes 93 and 3 agree on 3 though they belong to
// different notes.
TEST(BandChroma, TuningOffsetIsTheCircularMeanWithinTheSemitone) {
  struct Case {
    std::vector<std::pair<std::size_t, double>> energy;  // fold index, value
    double offset;
  };
  const std::vector<Case> cases = {
      {{{90, 1.0}}, 0.0},
      {{{93, 1.0}, {3, 5.0}}, 3.0},
      {{{97, 1.0}}, -3.0},            // 70 cents sharp of A is 30 cents flat of Bb
      {{{92, 1.0}, {98, 1.0}}, 0.0},  // +2 and −2 balance
      {{{1, 1.0}, {2, 1.0}, {3, 1.0}}, 2.0},
      {{}, 0.0},
  };
  for (const Case& c : cases) {
    std::array<double, kFoldBins> fold{};
    for (const auto& [index, value] : c.energy) fold[index] = value;
    EXPECT_NEAR(tuning_offset(fold), c.offset, 1e-9) << c.energy.size() << " values, expected " << c.offset;
  }
}

// E4 is bin 310. Without a model that is below the split at F4, bin 320, so it falls in the lower
// register at index 4; with the model's bands it is in the third register, at 28.
TEST(BandChroma, WithoutAModelTheChromaVectorHasTwoRegisters) {
  const ChromaSummary summary = listen(sine(329.63, 1.5, 22050), 22050);  // E4
  const std::vector<float> plain = chroma_vector(summary, nullptr);
  const std::vector<float> banded = chroma_vector(summary);
  ASSERT_EQ(plain.size(), 24u);
  ASSERT_EQ(banded.size(), 48u);
  // The shares are rounded to floats before they are added up, so the sum is compared with a small
  // tolerance.
  EXPECT_NEAR(std::accumulate(plain.begin(), plain.end(), 0.0), 1.0, 1e-6);
  EXPECT_NEAR(std::accumulate(banded.begin(), banded.end(), 0.0), 1.0, 1e-6);
  EXPECT_EQ(std::max_element(plain.begin(), plain.end()) - plain.begin(), 4);              // below F4
  EXPECT_EQ(std::max_element(banded.begin(), banded.end()) - banded.begin(), 2 * 12 + 4);  // from C4 to B4
}

}  // namespace
}  // namespace vorn::analysis
