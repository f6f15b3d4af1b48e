#include "core/check/book_meter.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <cstdint>
#include <limits>
#include <optional>
#include <random>
#include <string>
#include <vector>

#include "tests/support/delivery_folder.hpp"

namespace vorn::delivery {
namespace {

using Samples = std::vector<float>;

constexpr double kRate = 8000;  // 400 frames, exactly 50 ms, to a block

// A stretch of a narration, in whole 50 ms blocks: exact zeros when `db` is absent, otherwise samples of random
// sign and constant magnitude, whose every block has exactly the power of `db` — room tone when quiet, a stand-in
// for a spoken word when loud.
struct Stretch {
  std::size_t blocks;
  std::optional<double> db;
};
constexpr std::optional<double> kZeros = std::nullopt;

// Levels whose samples are powers of two, so block powers and their sums are exact and equal stretches of room
// tone tie exactly in the noise-floor search.
const double kRoom = 20 * std::log10(0x1p-10);  // -60.2 dB
const double kWord = 20 * std::log10(0x1p-3);   // -18.1 dB

std::uint64_t frames_per_block(double rate) { return static_cast<std::uint64_t>(std::round(rate * 0.05)); }

Samples narration(const std::vector<Stretch>& stretches, double rate = kRate) {
  std::mt19937 random(7);
  Samples out;
  for (const Stretch& s : stretches) {
    const float magnitude = s.db ? static_cast<float>(std::pow(10.0, *s.db / 20)) : 0.0F;
    for (std::uint64_t i = 0; i < s.blocks * frames_per_block(rate); ++i)
      out.push_back((random() & 1U) != 0 ? magnitude : -magnitude);
  }
  return out;
}

// Pushes in decoder-sized pieces of whole frames, as the decoding pass does.
BookFacts measure(const Samples& samples, std::size_t channels = 1, double rate = kRate,
                  std::optional<double> pause_limit = std::nullopt) {
  BookMeter meter = new_book_meter(channels, rate, pause_limit);
  const std::size_t piece = 4096 * std::max<std::size_t>(channels, 1);
  for (std::size_t at = 0; at < samples.size(); at += piece)
    book_meter_push(meter, std::span<const float>(samples).subspan(at, std::min(piece, samples.size() - at)));
  return book_meter_finish(std::move(meter));
}

void expect_spans(const std::vector<Span>& got, const std::vector<Span>& want) {
  ASSERT_EQ(got.size(), want.size());
  for (std::size_t i = 0; i < want.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_EQ(got[i].kind, want[i].kind);
    EXPECT_NEAR(got[i].start_secs, want[i].start_secs, 1e-9);
    EXPECT_NEAR(got[i].end_secs, want[i].end_secs, 1e-9);
    EXPECT_EQ(got[i].worst, want[i].worst);
  }
}

TEST(BookMeter, MeasuresANarrationWithRoomTonePausesAndATrailOfZeros) {
  // 1.5 s room tone, 1 s word, 0.5 s pause, 1 s word, 2 s pause, 0.5 s word, 1 s room tone, 0.5 s of zeros.
  const Samples samples = narration(
      {{30, kRoom}, {20, kWord}, {10, kRoom}, {20, kWord}, {40, kRoom}, {10, kWord}, {20, kRoom}, {10, kZeros}});
  BookFacts facts = measure(samples, 1, kRate, 1.0);

  const std::vector<Span> spans = std::move(facts.spans);
  facts.spans.clear();
  EXPECT_EQ(facts, (BookFacts{.rms_db = -23.1,
                              .peak_db = -18.1,
                              .noise_floor_db = -60.2,
                              .noise_floor_at_secs = 0.0,  // every stretch of room tone ties; the first wins
                              .digital_silence_secs = 0.5,
                              .head_secs = 1.5,
                              .tail_secs = 1.5,
                              .head_digital = false,
                              .tail_digital = true,
                              .longest_pause_secs = 2.0,
                              .longest_pause_at_secs = 4.0,
                              .speech_threshold_db = -40.2}));
  // The silence is found first but the list is by start.
  expect_spans(spans, {{SpanKind::LongPause, 4.0, 6.0, "2.0 s pause"},
                       {SpanKind::DigitalSilence, 7.5, 8.0, "0.5 s of exact zeros"}});
}

TEST(BookMeter, AFileOfZerosHasOnlyDigitalSilence) {
  EXPECT_EQ(measure(Samples(8000, 0.0F)),
            (BookFacts{.digital_silence_secs = 1.0,
                       .speech_threshold_db = -50.0,
                       .spans = {{SpanKind::DigitalSilence, 0.0, 1.0, "1.0 s of exact zeros"}}}));
  Samples negative_zeros(8000, -0.0F);
  EXPECT_EQ(measure(negative_zeros).digital_silence_secs, 1.0);
}

TEST(BookMeter, AnEmptyMeterGivesNoLevelsAndTheLowestThreshold) {
  EXPECT_EQ(book_meter_finish(new_book_meter(2, 44100, 3.0)),
            (BookFacts{.digital_silence_secs = 0.0, .speech_threshold_db = -50.0}));
  // A file without a known rate still finishes.
  EXPECT_EQ(book_meter_finish(new_book_meter(0, 0, std::nullopt)),
            (BookFacts{.digital_silence_secs = 0.0, .speech_threshold_db = -50.0}));
}

TEST(BookMeter, ReadsRmsAndPeakOverEveryChannel) {
  struct Case {
    Samples samples;
    std::size_t channels;
    double rms, peak;
  };
  const std::vector<Case> cases = {
      {test::sine(1.0, 8000, 1, 997, 0.5), 1, -9.0, -6.0},
      {test::sine(1.0, 8000, 2, 997, 0.1), 2, -23.0, -20.0},
      {narration({{20, -33.3}}), 1, -33.3, -33.3},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.channels);
    const BookFacts facts = measure(c.samples, c.channels);
    EXPECT_EQ(facts.rms_db, c.rms);
    EXPECT_EQ(facts.peak_db, c.peak);
  }
}

TEST(BookMeter, AShortGroupAtTheEndOfAPushIsAFrameOfItsOwn) {
  // Pushed three samples at a time: as stereo each push is a frame (0.5, 0.5) and a frame (0) of one sample, a
  // mean power of 0.125; read as one stream of stereo frames, or as mono, the power would be 1/6.
  struct Case {
    std::size_t channels;
    double rms;
  };
  for (const Case c : {Case{2, -9.0}, Case{0, -7.8}, Case{1, -7.8}}) {
    SCOPED_TRACE(c.channels);
    BookMeter meter = new_book_meter(c.channels, kRate, std::nullopt);
    const float push[] = {0.5F, 0.5F, 0.0F};
    for (int i = 0; i < 8000; ++i) book_meter_push(meter, push);
    EXPECT_EQ(book_meter_finish(std::move(meter)).rms_db, c.rms);
  }
}

TEST(BookMeter, ARemainderUnderHalfABlockCountsInTheLevelButIsNoBlock) {
  constexpr double rate = 44100;  // 2,205 frames to a block
  // Four blocks of zeros are short of the 0.25 s that digital silence needs; the remainder makes the fifth only
  // when it is at least half a block.
  struct Case {
    std::size_t remainder;
    double silence_secs;
  };
  for (const Case c : {Case{1102, 0.0}, Case{1103, 0.3}}) {
    SCOPED_TRACE(c.remainder);
    const BookFacts facts = measure(Samples(4 * 2205 + c.remainder, 0.0F), 1, rate);
    EXPECT_EQ(facts.digital_silence_secs, c.silence_secs);
    EXPECT_EQ(facts.spans.size(), c.silence_secs > 0 ? 1U : 0U);
  }
  // A dropped remainder of zeros still lowers the overall level: one block at -20 dB, then 1,102 frames of zeros.
  Samples tone = narration({{1, -20}}, rate);
  tone.resize(tone.size() + 1102, 0.0F);
  EXPECT_EQ(measure(tone, 1, rate).rms_db, -21.8);
}

TEST(BookMeter, DigitalSilenceNeedsAQuarterSecondOfWholeZeroBlocks) {
  struct Case {
    double rate;
    std::size_t zero_blocks;
    bool stretch;
  };
  // At 11,025 Hz a block is 551 frames, a little under 50 ms, so five blocks fall short of 0.25 s.
  const std::vector<Case> cases = {{8000, 4, false}, {8000, 5, true}, {11025, 5, false}, {11025, 6, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(testing::Message() << c.rate << " Hz, " << c.zero_blocks << " blocks");
    const BookFacts facts = measure(narration({{10, -40}, {c.zero_blocks, kZeros}, {10, -40}}, c.rate), 1, c.rate);
    const double block = static_cast<double>(frames_per_block(c.rate)) / c.rate;
    if (!c.stretch) {
      EXPECT_EQ(facts.digital_silence_secs, 0.0);
      EXPECT_TRUE(facts.spans.empty());
      continue;
    }
    const double secs = static_cast<double>(c.zero_blocks) * block;
    EXPECT_EQ(facts.digital_silence_secs, std::round(secs * 10) / 10);
    expect_spans(facts.spans, {{SpanKind::DigitalSilence, 10 * block, (10 + c.zero_blocks) * block,
                                fmt::format("{:.1f} s of exact zeros", secs)}});
  }
}

TEST(BookMeter, TheNoiseFloorIsTheQuietestHalfSecondFreeOfZeros) {
  struct Case {
    const char* name;
    std::vector<Stretch> stretches;
    std::optional<double> floor_db, at_secs;
  };
  const std::vector<Case> cases = {
      {"two equal quiet stretches: the earlier",
       {{20, kWord}, {10, kRoom}, {20, kWord}, {10, kRoom}, {5, kWord}},
       -60.2,
       1.0},
      // The zeros are too short for digital silence yet keep every window holding one out; with them the window
      // at 1.0 s would read -62.2 dB.
      {"a short run of zeros in the quietest part",
       {{20, -30}, {6, -60}, {4, kZeros}, {5, -60}, {10, -50}, {20, -30}},
       -52.6,
       1.5},
      {"shorter than half a second: one window of it all", {{6, -50}}, -50.0, 0.0},
      {"a zero block in every window", {{8, -60}, {1, kZeros}, {8, -60}, {1, kZeros}, {8, -60}}, {}, {}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BookFacts facts = measure(narration(c.stretches));
    EXPECT_EQ(facts.noise_floor_db, c.floor_db);
    EXPECT_EQ(facts.noise_floor_at_secs, c.at_secs);
    EXPECT_EQ(facts.speech_threshold_db,
              c.floor_db ? std::round(std::clamp(*c.floor_db + 20, -50.0, -35.0) * 10) / 10 : -50.0);
  }
}

TEST(BookMeter, TheSpeechThresholdIsTwentyDbOverTheFloorWithinLimits) {
  struct Case {
    double floor_db, threshold_db;
  };
  for (const Case c : {Case{-75, -50}, Case{-60, -40}, Case{-40, -35}}) {
    SCOPED_TRACE(c.floor_db);
    const BookFacts facts = measure(narration({{20, c.floor_db}}));
    EXPECT_EQ(facts.noise_floor_db, c.floor_db);
    EXPECT_EQ(facts.speech_threshold_db, c.threshold_db);
    EXPECT_FALSE(facts.head_secs);  // room tone alone is never speech
  }
}

TEST(BookMeter, ABlockIsSpeechOnlyAboveTheThreshold) {
  struct Case {
    double word_db;
    bool speech;
  };
  // A floor of -60 dB puts the threshold at -40; a single word block sits 1 s in, 1 s before the end.
  for (const Case c : {Case{-40.0, false}, Case{-39.9, true}}) {
    SCOPED_TRACE(c.word_db);
    const BookFacts facts = measure(narration({{20, -60}, {1, c.word_db}, {20, -60}}));
    ASSERT_EQ(facts.speech_threshold_db, -40.0);
    if (!c.speech) {
      EXPECT_FALSE(facts.head_secs);
      EXPECT_FALSE(facts.tail_secs);
      EXPECT_FALSE(facts.longest_pause_secs);
      continue;
    }
    EXPECT_EQ(facts.head_secs, 1.0);
    EXPECT_EQ(facts.tail_secs, 1.0);
    EXPECT_EQ(facts.longest_pause_secs, 0.0);  // one word has no gap
    EXPECT_FALSE(facts.longest_pause_at_secs);
  }
}

TEST(BookMeter, TellsWhetherTheHeadOrTailHoldsDigitalSilence) {
  struct Case {
    const char* name;
    std::vector<Stretch> stretches;
    double head, tail;
    bool head_digital, tail_digital;
  };
  const std::vector<Case> cases = {
      {"zeros at the end", {{30, -60}, {20, -20}, {10, -60}, {10, kZeros}}, 1.5, 1.0, false, true},
      {"zeros at the start", {{6, kZeros}, {14, -60}, {20, -20}, {20, -60}}, 1.0, 1.0, true, false},
      {"zeros too short to be silence", {{4, kZeros}, {16, -60}, {20, -20}, {20, -60}}, 1.0, 1.0, false, false},
      {"speech from end to end", {{20, -20}}, 0.0, 0.0, false, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const BookFacts facts = measure(narration(c.stretches));
    EXPECT_EQ(facts.head_secs, c.head);
    EXPECT_EQ(facts.tail_secs, c.tail);
    EXPECT_EQ(facts.head_digital, c.head_digital);
    EXPECT_EQ(facts.tail_digital, c.tail_digital);
  }
}

TEST(BookMeter, OnlyAPauseLongerThanTheLimitBecomesASpan) {
  struct Case {
    std::optional<double> limit;
    bool span;
  };
  // Words at 0.5 s and 3.5 s around a 2 s pause; 1.95 s is one block shorter.
  for (const Case c : {Case{std::nullopt, false}, Case{2.0, false}, Case{1.95, true}}) {
    SCOPED_TRACE(c.limit.value_or(-1));
    const BookFacts facts =
        measure(narration({{10, -60}, {10, -20}, {40, -60}, {10, -20}, {10, -60}}), 1, kRate, c.limit);
    EXPECT_EQ(facts.longest_pause_secs, 2.0);
    EXPECT_EQ(facts.longest_pause_at_secs, 1.0);
    if (c.span) expect_spans(facts.spans, {{SpanKind::LongPause, 1.0, 3.0, "2.0 s pause"}});
    else EXPECT_TRUE(facts.spans.empty());
  }
}

TEST(BookMeter, KeepsTheEarlierOfTwoLongestPauses) {
  const BookFacts facts =
      measure(narration({{10, -20}, {20, -60}, {10, -20}, {10, -60}, {10, -20}, {20, -60}, {10, -20}}));
  EXPECT_EQ(facts.longest_pause_secs, 1.0);
  EXPECT_EQ(facts.longest_pause_at_secs, 0.5);
}

TEST(BookMeter, KeepsAtMostAHundredSpansYetMeasuresEveryPause) {
  // 101 stretches of 0.3 s of zeros between words: every half-second window holds zeros, so there is no floor and
  // the threshold is -50 dB; the stretches are pauses too, longer than the limit, but the list is already full.
  std::vector<Stretch> stretches;
  for (int i = 0; i < 101; ++i) {
    stretches.push_back({2, -20});
    stretches.push_back({6, kZeros});
  }
  stretches.push_back({2, -20});
  const BookFacts facts = measure(narration(stretches), 1, kRate, 0.1);
  ASSERT_EQ(facts.spans.size(), 100U);
  for (const Span& span : facts.spans) EXPECT_EQ(span.kind, SpanKind::DigitalSilence);
  EXPECT_NEAR(facts.spans.back().start_secs, (99 * 8 + 2) * 0.05, 1e-9);
  EXPECT_NEAR(facts.digital_silence_secs, 101 * 0.3, 1e-9);  // the total counts every stretch
  EXPECT_FALSE(facts.noise_floor_db);
  EXPECT_EQ(facts.longest_pause_secs, 0.3);
  EXPECT_EQ(facts.longest_pause_at_secs, 0.1);
}

TEST(BookMeter, ANanSampleIsNoPeakAndNoZero) {
  constexpr float nan = std::numeric_limits<float>::quiet_NaN();
  Samples zeros(21 * 400, 0.0F);
  zeros[0] = nan;
  BookFacts facts = measure(zeros);
  EXPECT_FALSE(facts.peak_db);
  expect_spans(facts.spans, {{SpanKind::DigitalSilence, 0.05, 1.05, "1.0 s of exact zeros"}});  // not block 0

  zeros[1] = -0.5F;
  EXPECT_EQ(measure(zeros).peak_db, -6.0);
}

}  // namespace
}  // namespace vorn::delivery
