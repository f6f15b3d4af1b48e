#include "core/cutdown/edit_renderer.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <numbers>
#include <thread>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/cutdown_stems.hpp"

namespace vorn::cutdown {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

// Bars every `bar` seconds from 0, `bars` of them.
structure::StructureMap map_with_bars(double bar, std::size_t bars) {
  structure::StructureMap map;
  for (std::size_t i = 0; i <= bars; ++i) map.bars.push_back(static_cast<double>(i) * bar);
  return map;
}

// A tone whose left channel is a sine and right a cosine: l² + r² is its squared amplitude at every frame, so a
// level dip shows in single frames.
std::vector<float> quadrature_tone(double seconds, double hz, double amplitude) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<float> out(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double phase = kTwoPi * hz * static_cast<double>(i) / kRate;
    out[2 * i] = static_cast<float>(amplitude * std::sin(phase));
    out[2 * i + 1] = static_cast<float>(amplitude * std::cos(phase));
  }
  return out;
}

// Clicks that decay over a few milliseconds, at `first` and then every `every` seconds.
std::vector<float> click_train(double seconds, double first, double every) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<float> out(2 * frames, 0.0f);
  for (double at = first; at < seconds; at += every) {
    const auto start = static_cast<std::size_t>(std::llround(at * kRate));
    for (std::size_t j = 0; j < 1440 && start + j < frames; ++j) {
      const auto v = static_cast<float>(0.9 * std::exp(-static_cast<double>(j) / 240.0));
      out[2 * (start + j)] = v;
      out[2 * (start + j) + 1] = v;
    }
  }
  return out;
}

double frame_power(const std::vector<float>& audio, std::size_t frame) {
  const double l = audio[2 * frame];
  const double r = audio[2 * frame + 1];
  return l * l + r * r;
}

double window_db(const std::vector<float>& audio, double from, double to) {
  const auto a = static_cast<std::size_t>(from * kRate);
  const auto b = static_cast<std::size_t>(to * kRate);
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) sum += frame_power(audio, i);
  return 10.0 * std::log10(sum / static_cast<double>(2 * (b - a)) + 1e-20);
}

// The first frame at or after `from` whose magnitude reaches `level`.
std::size_t first_frame_above(const std::vector<float>& audio, double from, float level) {
  for (auto i = static_cast<std::size_t>(from * kRate); 2 * i < audio.size(); ++i) {
    if (std::fabs(audio[2 * i]) >= level) return i;
  }
  return audio.size() / 2;
}

Candidate two_runs(std::uint64_t a0, std::uint64_t a1, std::uint64_t b0, std::uint64_t b1, std::string end_kind) {
  Candidate candidate;
  candidate.segments = {{a0, a1}, {b0, b1}};
  candidate.end_kind = std::move(end_kind);
  return candidate;
}

TEST(CutdownEditRenderer, ASteadyToneKeepsItsLevelAcrossAJoinAtEveryCrossfadeLength) {
  // 440.0625 Hz is a quarter cycle ahead after 4 s, so the two sides of the join are in quadrature: an
  // equal-power crossfade keeps every frame's power, a linear one would dip 3 dB at its middle.
  const std::vector<float> tone = quadrature_tone(10.0, 440.0625, 0.5);
  const structure::StructureMap map = map_with_bars(2.0, 5);
  const test::CutdownStems stems({{tone, 0, "keys"}});
  for (const double factor : {1.0, 3.0, 0.05}) {
    const double factors[] = {factor};
    const RenderedEdit edit = render_edit(stems, kRate, map, two_runs(0, 1, 3, 5, "button"), 6.0, factors, false);
    ASSERT_EQ(edit.audio.size(), 2u * 6 * kRate);
    ASSERT_EQ(edit.joins.size(), 1u);
    EXPECT_DOUBLE_EQ(edit.joins[0].at, 2.0);
    double lowest = 0;
    double highest = -100;
    for (auto i = static_cast<std::size_t>(1.8 * kRate); i < static_cast<std::size_t>(2.2 * kRate); ++i) {
      const double db = 10.0 * std::log10(frame_power(edit.audio, i) / 0.25);
      lowest = std::min(lowest, db);
      highest = std::max(highest, db);
    }
    EXPECT_GT(lowest, -0.5) << "factor " << factor;
    EXPECT_LT(highest, 0.5) << "factor " << factor;
  }
}

TEST(CutdownEditRenderer, DrumCutsLandJustBeforeTheAttacksAndKeepTheGrid) {
  // Hits 15 ms after every half-second beat: the cuts move off the bar lines onto the hits, so the incoming hit
  // sounds where the beat grid puts it and is not cut into.
  const std::vector<float> drums = click_train(10.0, 0.015, 0.5);
  const std::vector<float> tone = quadrature_tone(10.0, 220.0, 0.1);
  const structure::StructureMap map = map_with_bars(2.0, 5);
  const test::CutdownStems stems({{tone, 0, "keys"}, {drums, 1, "drums"}});
  const double factors[] = {1.0};
  const RenderedEdit edit = render_edit(stems, kRate, map, two_runs(0, 1, 3, 5, "button"), 6.0, factors, false);
  ASSERT_EQ(edit.joins.size(), 1u);
  const RenderedJoin& join = edit.joins[0];
  for (const auto& [cut, attack] : {std::pair{join.out_src, 2.015}, std::pair{join.in_src, 6.015}}) {
    EXPECT_LT(cut, attack);
    EXPECT_NEAR(cut, attack - 0.0035, 0.001);  // the millisecond before the attack, 3 ms earlier still
  }
  const std::vector<float>& rendered = edit.stems[1].frames;
  const double heard = static_cast<double>(first_frame_above(rendered, 1.9, 0.5)) / kRate;
  EXPECT_NEAR(heard, 2.015, 0.001);
  // The attack arrives whole: the drum's short fade-in is over before it.
  const auto peak_at = static_cast<std::size_t>(std::llround(2.015 * kRate));
  EXPECT_NEAR(rendered[2 * peak_at], 0.9f, 0.01f);
  // And the hits after the join keep their half-second spacing.
  EXPECT_NEAR(static_cast<double>(first_frame_above(rendered, 2.1, 0.5)) / kRate, 2.515, 0.001);
}

TEST(CutdownEditRenderer, WideDrumCrossfadesNeitherSoundTheNextHitEarlyNorSoftenTheIncomingOne) {
  // The hits sit 3.5 ms after each cut, both sides: a drum crossfade wider than that must neither ring the
  // outgoing side's next hit out on top of the incoming one nor fade the incoming attack in.
  const std::vector<float> drums = click_train(10.0, 0.015, 0.5);
  const structure::StructureMap map = map_with_bars(2.0, 5);
  const test::CutdownStems stems({{drums, 0, "drums"}});
  for (const double factor : {1.0, 3.0, 6.0}) {
    SCOPED_TRACE(testing::Message() << "factor " << factor);
    const double factors[] = {factor};
    const RenderedEdit edit = render_edit(stems, kRate, map, two_runs(0, 1, 3, 5, "button"), 6.0, factors, false);
    ASSERT_EQ(edit.joins.size(), 1u);
    const double at = edit.joins[0].at;
    float loudest = 0;
    for (auto i = static_cast<std::size_t>(at * kRate); i < static_cast<std::size_t>((at + 0.01) * kRate); ++i) {
      loudest = std::max(loudest, std::fabs(edit.audio[2 * i]));
    }
    EXPECT_NEAR(loudest, 0.9f, 0.01f);
    EXPECT_NEAR(static_cast<double>(first_frame_above(edit.audio, at, 0.3f)) / kRate - at, 0.0035, 0.0006);
  }
}

// A drum stem that holds more than its hits (a hat or a room ringing on): when a failing join is widened, the
// outgoing side's ring-out still ends before its next hit, but it must fade to nothing by then rather than stop at
// a level, or the join steps where no hit covers it.
TEST(CutdownEditRenderer, AWidenedDrumRingOutFadesOutBeforeTheNextHit) {
  const double seconds = 10.0;
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<float> drums(2 * frames);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    double v = 0.2 * std::sin(kTwoPi * 3000.0 * t);
    // A kick every half second from 15 ms, its attack rising over 2 ms so that it makes no step of its own.
    const double since = std::fmod(t - 0.015 + 0.5, 0.5);
    if (t >= 0.015 && since < 0.2) {
      const double rise = std::min(since / 0.002, 1.0);
      v += 0.6 * (0.5 - 0.5 * std::cos(rise * std::numbers::pi)) * std::exp(-since / 0.05) *
           std::sin(kTwoPi * 60.0 * since);
    }
    drums[2 * i] = drums[2 * i + 1] = static_cast<float>(v);
  }
  const structure::StructureMap map = map_with_bars(2.0, 5);
  const test::CutdownStems stems({{drums, 0, "drums"}});
  const auto steepest = [](const std::vector<float>& audio, double from, double to) {
    double most = 0;
    for (auto i = static_cast<std::size_t>(from * kRate) + 1; i + 1 < static_cast<std::size_t>(to * kRate); ++i) {
      most =
          std::max(most, std::fabs(static_cast<double>(audio[2 * (i + 1)]) - 2.0 * audio[2 * i] + audio[2 * (i - 1)]));
    }
    return most;
  };
  for (const double factor : {1.0, 3.0, 9.0}) {
    SCOPED_TRACE(testing::Message() << "factor " << factor);
    const double factors[] = {factor};
    const RenderedEdit edit = render_edit(stems, kRate, map, two_runs(0, 1, 3, 5, "button"), 6.0, factors, false);
    ASSERT_EQ(edit.joins.size(), 1u);
    const double at = edit.joins[0].at;
    // Away from the join the same tone and a kick's attack: what the join may come to.
    const double away = steepest(edit.audio, at + 0.45, at + 0.55);
    EXPECT_LT(steepest(edit.audio, at - 0.005, at + 0.02), 1.5 * away);
  }
}

TEST(CutdownEditRenderer, ARingingTailIsCarriedPastTheJoinOnlyWhenAsked) {
  // A hit at 1.9 s dies away over the cut at 2.0 s; what comes in at 6.0 s is a quiet tone.
  std::vector<float> stem(2 * 10 * kRate, 0.0f);
  for (std::size_t i = static_cast<std::size_t>(1.9 * kRate); i < static_cast<std::size_t>(3.0 * kRate); ++i) {
    const double t = static_cast<double>(i) / kRate - 1.9;
    const double v = 0.8 * std::exp(-t / 0.06);
    stem[2 * i] = static_cast<float>(v * std::sin(kTwoPi * 300.0 * t));
    stem[2 * i + 1] = static_cast<float>(v * std::cos(kTwoPi * 300.0 * t));
  }
  for (std::size_t i = static_cast<std::size_t>(5.0 * kRate); i < 10 * kRate; ++i) {
    const double t = static_cast<double>(i) / kRate;
    stem[2 * i] = static_cast<float>(0.0005 * std::sin(kTwoPi * 500.0 * t));
    stem[2 * i + 1] = static_cast<float>(0.0005 * std::cos(kTwoPi * 500.0 * t));
  }
  const structure::StructureMap map = map_with_bars(2.0, 5);
  const test::CutdownStems stems({{stem, 0, "keys"}});
  const double factors[] = {1.0};
  const RenderedEdit carried = render_edit(stems, kRate, map, two_runs(0, 1, 3, 5, "button"), 6.0, factors, true);
  const RenderedEdit plain = render_edit(stems, kRate, map, two_runs(0, 1, 3, 5, "button"), 6.0, factors, false);
  ASSERT_EQ(carried.joins.size(), 1u);
  EXPECT_NEAR(carried.joins[0].tail, 0.6, 0.005);
  EXPECT_EQ(plain.joins[0].tail, 0.0);
  // Past the join the tail sounds as it does in the song; without carrying only the quiet tone is there.
  const double song = window_db(stem, 2.05, 2.25);
  EXPECT_NEAR(window_db(carried.audio, 2.05, 2.25), song, 1.0);
  EXPECT_LT(window_db(plain.audio, 2.05, 2.25), song - 20.0);
}

TEST(CutdownEditRenderer, RunsThatFollowEachOtherPlayAsTheOneRunTheyMake) {
  // A tone, a drum on the beat and a hit ringing over the bar line at 4.0 s: split there, the edit must play
  // exactly what the unsplit run plays, with no crossfade summing the same frames twice and no tail doubled.
  const std::vector<float> tone = quadrature_tone(10.0, 330.0, 0.4);
  const std::vector<float> drums = click_train(10.0, 0.015, 0.5);
  std::vector<float> ringing(2 * 10 * kRate, 0.0f);
  for (std::size_t i = static_cast<std::size_t>(3.9 * kRate); i < static_cast<std::size_t>(5.0 * kRate); ++i) {
    const double t = static_cast<double>(i) / kRate - 3.9;
    ringing[2 * i] = static_cast<float>(0.8 * std::exp(-t / 0.06) * std::sin(kTwoPi * 300.0 * t));
    ringing[2 * i + 1] = ringing[2 * i];
  }
  const structure::StructureMap map = map_with_bars(2.0, 5);
  const test::CutdownStems stems({{tone, 0, "keys"}, {drums, 1, "drums"}, {ringing, 2, "keys"}});
  const double factors[] = {1.0, 1.0};
  Candidate whole;
  whole.segments = {{0, 4}};
  whole.end_kind = "button";
  Candidate split = whole;
  split.segments = {{0, 1}, {1, 2}, {2, 4}};
  for (const bool carry : {true, false}) {
    const RenderedEdit one = render_edit(stems, kRate, map, whole, 8.0, factors, carry);
    const RenderedEdit three = render_edit(stems, kRate, map, split, 8.0, factors, carry);
    ASSERT_EQ(three.audio.size(), one.audio.size());
    double worst = 0;
    for (std::size_t i = 0; i < one.audio.size(); ++i) {
      worst = std::max(worst, std::fabs(static_cast<double>(three.audio[i]) - one.audio[i]));
    }
    EXPECT_LT(worst, 1e-6) << (carry ? "with" : "without") << " tails";
    ASSERT_EQ(three.joins.size(), 2u);
    for (const RenderedJoin& join : three.joins) EXPECT_EQ(join.tail, 0.0);
  }
}

TEST(CutdownEditRenderer, LengthsAreExactlyTheTargetInFramesForEitherEnding) {
  const std::vector<float> tone = quadrature_tone(12.0, 330.0, 0.3);
  structure::StructureMap map = map_with_bars(2.0, 6);
  map.ending.hit = 11.0;
  map.ending.end = 11.8;
  const test::CutdownStems stems({{tone, 0, "keys"}});
  const double factors[] = {1.0, 1.0};
  struct Case {
    double target;
    std::string end_kind;
    std::size_t frames;
  };
  const Case cases[] = {
      {7.0, "button", 336000},      {7.0, "real", 336000},
      {5.00001, "button", 240000},  // 240,000.48 rounds down
      {1.0 / 96000.0, "real", 0},   // half a frame rounds to even
      {3.0 / 96000.0, "button", 2}, {0.0, "button", 0},
      {20.0, "real", 960000},  // past the stems' end: silence fills the rest
  };
  for (const Case& c : cases) {
    Candidate candidate = two_runs(0, 2, 4, 6, c.end_kind);
    const RenderedEdit edit = render_edit(stems, kRate, map, candidate, c.target, factors, true);
    EXPECT_EQ(edit.audio.size(), 2 * c.frames) << c.target << " " << c.end_kind;
    ASSERT_EQ(edit.stems.size(), 1u);
    EXPECT_EQ(edit.stems[0].frames.size(), 2 * c.frames);
    EXPECT_EQ(edit.joins.size(), 1u);  // reported even for an empty render
  }
}

TEST(CutdownEditRenderer, ShiftsAndCarryListsOfTheWrongLengthCountAsNone) {
  const std::vector<float> tone = quadrature_tone(10.0, 440.0, 0.4);
  const structure::StructureMap base = [] {
    structure::StructureMap map = map_with_bars(2.0, 5);
    map.lead_groups = {"vocal"};
    return map;
  }();
  const test::CutdownStems stems({{tone, 0, "vocal"}});
  const double factors[] = {1.0, 1.0};
  Candidate plain;
  plain.segments = {{0, 1}, {2, 3}, {4, 5}};
  plain.end_kind = "button";
  Candidate odd = plain;
  odd.lead_shift = {0.1};                        // one entry for two joins
  odd.carry = {CarryFlags{false, false, true}};  // the same
  const RenderedEdit a = render_edit(stems, kRate, base, plain, 6.0, factors, false);
  const RenderedEdit b = render_edit(stems, kRate, base, odd, 6.0, factors, false);
  EXPECT_EQ(a.audio, b.audio);
  EXPECT_EQ(a.joins, b.joins);
  // With one shift per join the lead crosses later and the join says so.
  Candidate shifted = plain;
  shifted.lead_shift = {0.05, 0.0};
  const RenderedEdit c = render_edit(stems, kRate, base, shifted, 6.0, factors, false);
  ASSERT_EQ(c.joins.size(), 2u);
  EXPECT_DOUBLE_EQ(c.joins[0].at, 2.0);
  EXPECT_EQ(c.joins[0].shifted_at, std::vector<double>{2.05});
  EXPECT_TRUE(c.joins[1].shifted_at.empty());
  EXPECT_NE(a.audio, c.audio);
}

TEST(CutdownEditRenderer, AHeadWaitSilencesTheLeadUntilJustBeforeItsTime) {
  const std::vector<float> tone = quadrature_tone(6.0, 440.0, 0.4);
  structure::StructureMap map = map_with_bars(2.0, 3);
  map.lead_groups = {"vocal"};
  const test::CutdownStems stems({{tone, 0, "vocal"}, {tone, 1, "keys"}});
  Candidate candidate;
  candidate.segments = {{0, 3}};
  candidate.head_wait = 1.0;
  candidate.end_kind = "button";
  const RenderedEdit edit = render_edit(stems, kRate, map, candidate, 4.0, {}, false);
  const std::vector<float>& lead = edit.stems[0].frames;
  const auto enters = static_cast<std::size_t>(0.99 * kRate);
  EXPECT_TRUE(std::all_of(lead.begin(), lead.begin() + 2 * enters, [](float s) { return s == 0.0f; }));
  EXPECT_NEAR(frame_power(lead, kRate + 10), 0.16, 1e-4);
  EXPECT_NEAR(frame_power(edit.stems[1].frames, 100), 0.16, 1e-4);  // other stems start at once
}

TEST(CutdownEditRenderer, RendersAreTheSameOnOneThreadOrFour) {
  std::vector<float> drums = click_train(14.0, 0.01, 0.5);
  std::vector<float> keys = quadrature_tone(14.0, 261.0, 0.3);
  std::vector<float> bass = quadrature_tone(14.0, 55.0, 0.5);
  structure::StructureMap map = map_with_bars(2.0, 7);
  map.ending.hit = 12.01;
  map.ending.end = 12.5;  // a short ring: the real ending adds a room
  const test::CutdownStems stems({{drums, 0, "drums"}, {keys, 1, "keys"}, {bass, 2, "bass"}});
  Candidate candidate;
  candidate.segments = {{0, 2}, {3, 4}, {5, 7}};
  candidate.end_kind = "real";
  candidate.drum_shift = {0.004, -0.003};
  const std::vector<std::vector<double>> factor_sets = {{1.0, 1.0}, {2.0, 1.5}, {3.0, 3.0}, {0.5, 1.0}};
  const auto render = [&](std::size_t i) {
    return render_edit(stems, kRate, map, candidate, 9.0, factor_sets[i], true);
  };
  std::vector<RenderedEdit> alone;
  for (std::size_t i = 0; i < factor_sets.size(); ++i) alone.push_back(render(i));
  ASSERT_TRUE(alone[0].final_hit && alone[0].final_hit->ring_on);
  // Four at once, sharing one tail cache as the renders of a track do.
  TailCache cache;
  std::vector<RenderedEdit> together(factor_sets.size());
  std::vector<std::thread> threads;
  for (std::size_t i = 0; i < factor_sets.size(); ++i) {
    threads.emplace_back(
        [&, i] { together[i] = render_edit(stems, kRate, map, candidate, 9.0, factor_sets[i], true, &cache); });
  }
  for (std::thread& t : threads) t.join();
  for (std::size_t i = 0; i < factor_sets.size(); ++i) {
    ASSERT_EQ(alone[i].audio.size(), together[i].audio.size());
    EXPECT_EQ(std::memcmp(alone[i].audio.data(), together[i].audio.data(), alone[i].audio.size() * sizeof(float)), 0);
    EXPECT_EQ(alone[i].joins, together[i].joins);
    EXPECT_EQ(alone[i].final_hit, together[i].final_hit);
  }
}

TEST(CutdownEditRenderer, AJoinSaysWhenAnyLeadStillSingsAtAFinelyCheckedCut) {
  // Two lead stems: one rests, the other sings across the cut at 2 s.
  const std::vector<float> singing = quadrature_tone(10.0, 440.0, 0.4);
  const std::vector<float> resting(2 * 10 * kRate, 0.0f);
  std::vector<float> stopping = quadrature_tone(10.0, 440.0, 0.4);
  std::fill(stopping.begin() + 2 * static_cast<std::size_t>(1.9 * kRate), stopping.end(), 0.0f);
  structure::StructureMap map = map_with_bars(2.0, 5);
  map.lead_groups = {"vocal", "lead"};
  struct Case {
    const std::vector<float>* second;
    bool finer;
    bool sounding;
  };
  const Case cases[] = {{&singing, true, true}, {&singing, false, false}, {&stopping, true, false}};
  for (const Case& c : cases) {
    const test::CutdownStems stems({{resting, 0, "vocal"}, {*c.second, 1, "lead"}});
    Candidate candidate = two_runs(0, 1, 3, 5, "button");
    candidate.carry = {CarryFlags{false, false, c.finer}};
    const double factors[] = {1.0};
    const RenderedEdit edit = render_edit(stems, kRate, map, candidate, 6.0, factors, false);
    ASSERT_EQ(edit.joins.size(), 1u);
    EXPECT_EQ(edit.joins[0].lead_sounding, c.sounding) << c.finer;
  }
}

TEST(CutdownEditRenderer, AnEmptyStemListGivesSilenceOfTheAskedLength) {
  const structure::StructureMap map = map_with_bars(2.0, 4);
  Candidate candidate = two_runs(0, 1, 2, 4, "button");
  const double factors[] = {1.0};
  const RenderedEdit button = render_edit({}, kRate, map, candidate, 3.0, factors, true);
  EXPECT_EQ(button.audio, std::vector<float>(2 * 3 * kRate, 0.0f));
  ASSERT_TRUE(button.final_hit);
  EXPECT_TRUE(button.final_hit->button);
  EXPECT_DOUBLE_EQ(*button.final_hit->at, 6.0);  // the downbeat after the last run, in the output
  candidate.end_kind = "Button";                 // not exactly "button": a real ending, without facts
  EXPECT_FALSE(render_edit({}, kRate, map, candidate, 3.0, factors, true).final_hit);
}

}  // namespace
}  // namespace vorn::cutdown
