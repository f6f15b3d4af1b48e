/*
 * Tests the comparison of recordings by their envelopes, lists of one byte per 40 ms, layer by
 * layer: chunk maxima, correlation at a lag, the offset between two envelopes, and the stems of a
 * session that are out of time with the rest. The inputs are made here: pattern draws an envelope
 * from a seed and shifted moves a copy, so the right offset is known beforehand as the shift times
 * 0.04 s. A positive shift or offset means later.
 */
#include "core/review/align.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <limits>
#include <random>
#include <string>
#include <vector>

namespace vorn::review {
namespace {

using Envelope = std::vector<std::uint8_t>;

// A sparse attack pattern: quiet values of 0..9 with an attack of 60..255 in about one value of six.
Envelope pattern(std::size_t length, unsigned seed) {
  // The same length and seed give the same envelope again. The values depend on the standard
  // library's distributions, so tests built on them should check bounds on a score, not its exact
  // number.
  std::mt19937 gen(seed);
  std::uniform_int_distribution<int> quiet(0, 9);
  std::uniform_int_distribution<int> loud(60, 255);
  std::bernoulli_distribution attack(1.0 / 6.0);
  Envelope e(length);
  for (auto& v : e) {
    v = static_cast<std::uint8_t>(attack(gen) ? loud(gen) : quiet(gen));
  }
  return e;
}

// The same envelope `values` later (positive) or earlier (negative), same length, padded with zeros.
Envelope shifted(const Envelope& e, long values) {
  Envelope out(e.size(), 0);
  for (std::size_t i = 0; i < e.size(); ++i) {
    // Signed arithmetic lets an index before the start come out negative and be skipped. With
    // values = 10, out[10] takes e[0] and the last ten values of e are dropped.
    const long j = static_cast<long>(i) - values;
    if (j >= 0 && j < static_cast<long>(e.size())) {
      out[i] = e[static_cast<std::size_t>(j)];
    }
  }
  return out;
}

std::vector<float> floats(const Envelope& e) { return {e.begin(), e.end()}; }

TEST(ChunkMaxima, LargestOfEachChunkFromZero) {
  const float nan = std::numeric_limits<float>::quiet_NaN();
  struct Case {
    std::string name;
    std::vector<float> values;
    std::uint64_t size;
    std::vector<float> maxima;
  };
  // A maximum never falls below 0, so a chunk of just negative values or NaN gives 0. In
  // ShortLastChunk the first five values give 5, and the 6 and 0 left over give 6.
  for (const Case& c : {Case{"Empty", {}, 5, {}}, Case{"ShortLastChunk", {1, 5, 2, 3, 4, 6, 0}, 5, {5, 6}},
                        Case{"NeverNegative", {-1, -2, -3, 2}, 2, {0, 2}}, Case{"NaNSkipped", {nan, 3, nan}, 2, {3, 0}},
                        Case{"SizeZeroIsOne", {1, 2}, 0, {1, 2}}}) {
    EXPECT_EQ(chunk_maxima(c.values, c.size), c.maxima) << c.name;
  }
}

TEST(EnvelopeCorrelation, PearsonOverTheOverlapAtALag) {
  const auto a = floats(pattern(200, 1));
  std::vector<float> negated(a.size());
  std::vector<float> scaled(a.size());
  for (std::size_t i = 0; i < a.size(); ++i) {
    negated[i] = -a[i];
    scaled[i] = 3.0f * a[i] + 7.0f;
  }
  EXPECT_NEAR(envelope_correlation(a, a, 0), 1.0f, 1e-6f);
  EXPECT_NEAR(envelope_correlation(a, negated, 0), -1.0f, 1e-6f);
  EXPECT_NEAR(envelope_correlation(a, scaled, 0), 1.0f, 1e-6f);
  EXPECT_LT(std::fabs(envelope_correlation(a, floats(pattern(200, 2)), 0)), 0.3f);

  // A positive lag pairs a later point of the first with an earlier point of the second.
  const auto late = floats(shifted(pattern(200, 1), 10));
  // late[i + 10] is a[i], so a lag of 10 pairs equal values over the 190 that overlap. With the
  // sign turned, the paired values lie 20 apart and the match is lost.
  EXPECT_NEAR(envelope_correlation(late, a, 10), 1.0f, 1e-6f);
  EXPECT_NEAR(envelope_correlation(a, late, -10), 1.0f, 1e-6f);
  EXPECT_LT(envelope_correlation(late, a, -10), 0.3f);

  // The longer list is cut to the shorter's length.
  auto longer = a;
  longer.insert(longer.end(), 100, 255.0f);
  EXPECT_NEAR(envelope_correlation(longer, a, 0), 1.0f, 1e-6f);
}

TEST(EnvelopeCorrelation, NeedsFiftyPairsAndVariation) {
  const auto a = floats(pattern(100, 3));
  // Of 100 values a lag of 50 leaves exactly 50 pairs, the fewest accepted; 51 leaves 49 and the
  // answer is 0.
  EXPECT_NEAR(envelope_correlation(a, a, 50), envelope_correlation(a, a, -50), 1e-6f);
  EXPECT_NE(envelope_correlation(a, a, 50), 0.0f);
  EXPECT_EQ(envelope_correlation(a, a, 51), 0.0f);
  EXPECT_EQ(envelope_correlation(a, a, -51), 0.0f);
  // This lag has no positive counterpart in 64 bits, so it has to be ruled out without negating
  // it.
  EXPECT_EQ(envelope_correlation(a, a, std::numeric_limits<std::int64_t>::min()), 0.0f);
  // A constant list has no variance to divide by, and the answer is 0, not NaN.
  const std::vector<float> flat(100, 40.0f);
  EXPECT_EQ(envelope_correlation(a, flat, 0), 0.0f);
  EXPECT_EQ(envelope_correlation(flat, a, 0), 0.0f);
}

// A usable envelope has at least eight values of 40 or more. One list here has seven at 255 and
// one at 39, which doesn't count; the other has just eight at 40. A true result says that a
// comparison was made, not that the two match.
TEST(AttacksLineUp, OnlyUsableEnvelopesAreCompared) {
  Envelope seven(300, 0);
  Envelope eight(300, 0);
  for (std::size_t i = 0; i < 8; ++i) {
    eight[20 * i + 5] = 40;
    if (i < 7) {
      seven[20 * i + 5] = 255;
    }
  }
  seven[250] = 39;
  const auto good = pattern(300, 4);
  EXPECT_FALSE(attacks_line_up(seven, good));
  EXPECT_FALSE(attacks_line_up(good, seven));
  EXPECT_TRUE(attacks_line_up(eight, good));
}

TEST(AttacksLineUp, FindsTheOffsetOfTheSameRecording) {
  const auto e = pattern(750, 5);  // 30 s
  struct Case {
    long shift;  // of the first against the second, in 40 ms values
    float offset_secs;
  };
  // A shift of -47 gives -47 × 0.04 = -1.88 s. Shifts such as 3 and -47 need the offset resolved
  // to a single value, not to a coarser step.
  for (const Case& c :
       {Case{0, 0.0f}, Case{10, 0.4f}, Case{-10, -0.4f}, Case{3, 0.12f}, Case{-47, -1.88f}, Case{230, 9.2f}}) {
    const auto match = attacks_line_up(shifted(e, c.shift), e);
    ASSERT_TRUE(match) << c.shift;
    EXPECT_FLOAT_EQ(match->offset_secs, c.offset_secs) << c.shift;
    EXPECT_GT(match->score, 0.95f) << c.shift;
    EXPECT_LE(match->score, 1.0f) << c.shift;
  }
  const auto same = attacks_line_up(e, e);
  ASSERT_TRUE(same);
  EXPECT_EQ(same->offset_secs, 0.0f);
  EXPECT_NEAR(same->score, 1.0f, 1e-6f);
}

TEST(AttacksLineUp, WeakCoarseMatchKeepsNoOffset) {
  // Different recordings: a shift exists at which some attacks meet, but nothing lines up.
  const auto match = attacks_line_up(pattern(750, 6), shifted(pattern(750, 7), 20));
  ASSERT_TRUE(match);
  EXPECT_LT(match->score, 0.5f);
  EXPECT_GE(match->score, 0.0f);
  // Two recordings in time also give an offset of 0, so read it together with the score: near 1
  // there, under 0.5 here.
  EXPECT_EQ(match->offset_secs, 0.0f);
}

// A session of stems sharing one attack pattern, each with its own quiet noise on top.
struct Stem {
  std::string id;
  long shift;
  bool drums;
};

std::vector<StemOffset> offsets_of(const std::vector<Stem>& stems, std::size_t length = 500) {
  const auto common = pattern(length, 8);
  std::vector<Envelope> envelopes;
  unsigned seed = 100;
  for (const auto& stem : stems) {
    auto e = shifted(common, stem.shift);
    const auto own = pattern(length, ++seed);
    for (std::size_t i = 0; i < e.size(); ++i) {
      // Half of the shared value and a quarter of the stem's own reach 127 + 63 = 190 at most, so
      // the shared attacks outweigh the rest.
      e[i] = static_cast<std::uint8_t>(std::min(255, e[i] / 2 + own[i] / 4));
    }
    envelopes.push_back(std::move(e));
  }
  std::vector<StemEnvelope> input;
  for (std::size_t i = 0; i < stems.size(); ++i) {
    input.push_back({stems[i].id, envelopes[i], stems[i].drums});
  }
  return stem_timing_offsets(input);
}

TEST(StemTimingOffsets, NamesTheStemThatIsOff) {
  const auto late = offsets_of({{"kick", 0, true}, {"snare", 0, true}, {"bass", 0, false}, {"keys", 10, false}});
  ASSERT_EQ(late.size(), 1u);
  EXPECT_EQ(late[0].id, "keys");
  EXPECT_FLOAT_EQ(late[0].offset_secs, 0.4f);
  EXPECT_GT(late[0].gain, 0.25f);

  const auto early = offsets_of({{"a", 0, false}, {"b", -30, false}, {"c", 0, false}});
  ASSERT_EQ(early.size(), 1u);
  EXPECT_EQ(early[0].id, "b");
  EXPECT_FLOAT_EQ(early[0].offset_secs, -1.2f);
}

TEST(StemTimingOffsets, ReportsOnlyClearShiftsOfAMinority) {
  struct Case {
    std::string name;
    std::vector<Stem> stems;
    std::vector<std::string> ids;
  };
  // Two values, 0.08 s, are enough to be reported; 201 values, 8.04 s, lie past the search range.
  // Half the stems may be off, as in TwoOfFour, but with three of four off, each by a different
  // shift, none is named. The ids must come in input order.
  for (const Case& c : {
           Case{"AllInTime", {{"a", 0, false}, {"b", 0, false}, {"c", 0, false}, {"d", 0, true}}, {}},
           Case{"TwoStemsAlone", {{"a", 0, false}, {"b", 10, false}}, {}},
           Case{"FortyMillisecondsIsNotReported", {{"a", 0, false}, {"b", 0, false}, {"c", 1, false}}, {}},
           Case{"EightyMillisecondsIs", {{"a", 0, false}, {"b", 0, false}, {"c", 2, false}}, {"c"}},
           Case{"BeyondEightSecondsIsNotFound", {{"a", 0, false}, {"b", 0, false}, {"c", 201, false}}, {}},
           Case{"TwoOfFour", {{"a", 0, true}, {"b", 0, true}, {"c", 12, false}, {"d", -15, false}}, {"c", "d"}},
           Case{"ThreeOfFour", {{"a", 0, true}, {"b", 8, true}, {"c", 12, false}, {"d", -15, false}}, {}},
       }) {
    const auto offsets = offsets_of(c.stems);
    std::vector<std::string> ids;
    for (const auto& o : offsets) {
      ids.push_back(o.id);
    }
    EXPECT_EQ(ids, c.ids) << c.name;
  }
}

TEST(StemTimingOffsets, ShortOrQuietEnvelopesTakeNoPart) {
  // Under 50 values every correlation is 0.
  const auto short_common = pattern(49, 10);
  // With eight attacks these envelopes aren't too quiet to use, so the empty result below comes
  // from their length.
  ASSERT_GE(std::ranges::count_if(short_common, [](std::uint8_t v) { return v >= 40; }), 8);
  const auto short_late = shifted(short_common, 3);
  const std::vector<StemEnvelope> short_stems{
      {"a", short_common, false}, {"b", short_common, false}, {"c", short_late, false}};
  EXPECT_TRUE(stem_timing_offsets(short_stems).empty());

  // An unusable stem does not count: two usable stems remain.
  const auto common = pattern(500, 9);
  const auto late = shifted(common, 10);
  const Envelope quiet(500, 39);
  // b is 0.4 s late, but fx stays at 39 throughout and can't be the third usable stem needed to
  // name it.
  const std::vector<StemEnvelope> stems{{"a", common, false}, {"b", late, false}, {"fx", quiet, false}};
  EXPECT_TRUE(stem_timing_offsets(stems).empty());
}

}  // namespace
}  // namespace vorn::review
