#include "core/cutdown/endings.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/cutdown_stems.hpp"

#include "core/cutdown/edit_renderer.hpp"

namespace vorn::cutdown {
namespace {

constexpr std::uint32_t kRate = 48000;
constexpr double kTwoPi = 2.0 * std::numbers::pi;

structure::StructureMap map_with_bars(double bar, std::size_t bars) {
  structure::StructureMap map;
  for (std::size_t i = 0; i <= bars; ++i) map.bars.push_back(static_cast<double>(i) * bar);
  return map;
}

// A quadrature tone from `from` to `to` seconds, silence elsewhere, `seconds` long in all.
std::vector<float> tone_between(double seconds, double from, double to, double amplitude = 0.5) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<float> out(2 * frames, 0.0f);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    if (t < from || t >= to) continue;
    out[2 * i] = static_cast<float>(amplitude * std::sin(kTwoPi * 440.0 * t));
    out[2 * i + 1] = static_cast<float>(amplitude * std::cos(kTwoPi * 440.0 * t));
  }
  return out;
}

double window_db(const std::vector<float>& audio, double from, double to) {
  const auto a = static_cast<std::size_t>(from * kRate);
  const auto b = std::min(static_cast<std::size_t>(to * kRate), audio.size() / 2);
  double sum = 0;
  for (std::size_t i = a; i < b; ++i) sum += audio[2 * i] * audio[2 * i] + audio[2 * i + 1] * audio[2 * i + 1];
  return 10.0 * std::log10(sum / static_cast<double>(2 * (b - a)) + 1e-20);
}

Candidate whole_song(std::uint64_t bars, std::string end_kind) {
  Candidate candidate;
  candidate.segments = {{0, bars}};
  candidate.end_kind = std::move(end_kind);
  return candidate;
}

TEST(CutdownEndings, ARealEndingFadesToKeepAsMuchRingAsTheLengthAllows) {
  // The song's hit at 4 s; the stems play on to 12 s, past every asked length.
  const std::vector<float> tone = tone_between(12.0, 0.0, 12.0);
  structure::StructureMap map = map_with_bars(2.0, 6);
  map.ending.hit = 4.0;  // no end: the ring counts as 0, so no room
  const test::CutdownStems stems({{tone, 0, "keys"}});
  struct Case {
    double after_hit;
    double fade;
    bool intact;
  };
  const Case cases[] = {{2.0, 0.9, true},  {5.0, 1.2, true},  {0.5, 0.3, true},
                        {0.4, 0.25, true}, {0.2, 0.1, false}, {-0.5, 0.1, false}};
  for (const Case& c : cases) {
    const double target = 4.0 + c.after_hit;
    const RenderedEdit edit = render_edit(stems, kRate, map, whole_song(6, "real"), target, {}, false);
    ASSERT_TRUE(edit.final_hit) << c.after_hit;
    const FinalHit& hit = *edit.final_hit;
    EXPECT_DOUBLE_EQ(*hit.at, 4.0);
    EXPECT_NEAR(*hit.fade_from, target - c.fade, 1e-9) << c.after_hit;
    EXPECT_NEAR(*hit.ring_kept, c.after_hit, 1e-9);
    EXPECT_EQ(hit.intact, c.intact) << c.after_hit;
    EXPECT_FALSE(hit.button);
    EXPECT_FALSE(hit.ring_on);
    // Whole up to the fade, and faded 48 dB and more by its end.
    const std::vector<float>& out = edit.audio;
    const auto fade_frame = static_cast<std::size_t>(std::llround(*hit.fade_from * kRate));
    EXPECT_NEAR(out[2 * (fade_frame - 10) + 1] * out[2 * (fade_frame - 10) + 1] +
                    out[2 * (fade_frame - 10)] * out[2 * (fade_frame - 10)],
                0.25, 1e-4);
    EXPECT_LT(window_db(out, target - 0.01, target), -40.0);
  }
}

TEST(CutdownEndings, AShortRingIsCarriedOnByARoomUnderIt) {
  // The stems stop 0.5 s after the hit at 3 s; the cutdown goes on 2 s past that.
  const std::vector<float> tone = tone_between(4.0, 0.0, 3.5);
  structure::StructureMap map = map_with_bars(1.0, 4);
  map.ending.hit = 3.0;
  map.ending.end = 3.5;
  const test::CutdownStems stems({{tone, 0, "keys"}});
  const RenderedEdit edit = render_edit(stems, kRate, map, whole_song(4, "real"), 5.5, {}, false);
  ASSERT_TRUE(edit.final_hit);
  const FinalHit& hit = *edit.final_hit;
  EXPECT_FALSE(hit.at);  // the song's ending fits
  EXPECT_FALSE(hit.fade_from);
  EXPECT_TRUE(hit.intact);
  EXPECT_DOUBLE_EQ(*hit.ring_kept, 2.5);
  EXPECT_DOUBLE_EQ(*hit.ring_on, 2.0);
  // The room rings past the stems' end, well under the ring, and is faded out over the last second.
  const double ring = window_db(edit.audio, 3.1, 3.3);
  const double room = window_db(edit.audio, 3.6, 4.2);
  EXPECT_LT(room, ring - 6.0);
  EXPECT_GT(room, ring - 40.0);
  EXPECT_LT(window_db(edit.audio, 5.49, 5.5), room - 30.0);

  // A long ring, or one ending too near the end, gets no room: silence after the stems.
  for (const auto& [end, target] : {std::pair{4.2, 7.0}, std::pair{3.5, 3.7}}) {
    const std::vector<float> longer = tone_between(6.0, 0.0, end);
    structure::StructureMap m = map;
    m.ending.end = end;
    const test::CutdownStems s({{longer, 0, "keys"}});
    const RenderedEdit plain = render_edit(s, kRate, m, whole_song(4, "real"), target, {}, false);
    ASSERT_TRUE(plain.final_hit);
    EXPECT_FALSE(plain.final_hit->ring_on) << end;
  }
}

TEST(CutdownEndings, AButtonMutesWhatComesBackAfterTheHitAndFadesTheRest) {
  // A stem that stops just after the bar line of the button (4 s) and plays again 1 s later.
  std::vector<float> stem = tone_between(10.0, 0.0, 4.05);
  const std::vector<float> again = tone_between(10.0, 5.0, 10.0);
  for (std::size_t i = 0; i < stem.size(); ++i) stem[i] += again[i];
  const structure::StructureMap map = map_with_bars(2.0, 5);
  const test::CutdownStems stems({{stem, 0, "keys"}});
  const RenderedEdit edit = render_edit(stems, kRate, map, whole_song(2, "button"), 8.0, {}, false);
  ASSERT_TRUE(edit.final_hit);
  EXPECT_EQ(*edit.final_hit, (FinalHit{4.0, std::nullopt, std::nullopt, std::nullopt, true, true}));
  EXPECT_NEAR(window_db(edit.audio, 1.0, 4.0), window_db(stem, 1.0, 4.0), 0.01);  // untouched before the button
  EXPECT_LT(window_db(edit.audio, 5.0, 8.0), window_db(stem, 5.0, 8.0) - 60.0);   // the re-entry is gone
}

TEST(CutdownEndings, AButtonLetsTheStemRingAQuarterSecondThenFadesToTheEnd) {
  const std::vector<float> stem = tone_between(10.0, 0.0, 10.0);
  const structure::StructureMap map = map_with_bars(2.0, 5);
  const test::CutdownStems stems({{stem, 0, "keys"}});
  const RenderedEdit edit = render_edit(stems, kRate, map, whole_song(2, "button"), 6.0, {}, false);
  EXPECT_NEAR(window_db(edit.audio, 4.0, 4.25), window_db(stem, 4.0, 4.25), 0.01);
  EXPECT_LT(window_db(edit.audio, 5.98, 6.0), window_db(stem, 5.98, 6.0) - 40.0);
}

TEST(CutdownEndings, ALeadThatWouldComeInAroundTheButtonIsHeldBack) {
  structure::StructureMap map = map_with_bars(2.0, 5);
  map.lead_groups = {"vocal"};
  struct Case {
    double rests_from;  // the stem is silent from here to 4.1 s, just after the button at 4 s
    const char* role;
    bool held_back;
  };
  const Case cases[] = {
      {3.0, "vocal", true},   // a lead entering after the hit
      {3.0, "keys", false},   // any other stem may
      {4.1, "vocal", false},  // a lead singing across the hit is no entry
  };
  for (const Case& c : cases) {
    std::vector<float> stem = tone_between(10.0, 0.0, c.rests_from);
    const std::vector<float> later = tone_between(10.0, 4.1, 10.0);
    for (std::size_t i = 0; i < stem.size(); ++i) stem[i] += later[i];
    const test::CutdownStems stems({{stem, 0, c.role}});
    const RenderedEdit edit = render_edit(stems, kRate, map, whole_song(2, "button"), 8.0, {}, false);
    const double heard = window_db(edit.audio, 4.1, 4.25);
    if (c.held_back) {
      EXPECT_LT(heard, -100.0) << c.role << " " << c.rests_from;
    } else {
      EXPECT_NEAR(heard, window_db(stem, 4.1, 4.25), 0.01) << c.role << " " << c.rests_from;
    }
  }
}

TEST(CutdownEndings, RoomsComeFromTheTracksTailCacheWhenThereIsOneAndSoundTheSame) {
  // A real ending with a short ring and a button whose stem comes back: both add rooms.
  const std::vector<float> ringing = tone_between(4.0, 0.0, 3.5);
  std::vector<float> returning = tone_between(10.0, 0.0, 10.0);
  for (std::size_t i = static_cast<std::size_t>(4.5 * kRate); i < static_cast<std::size_t>(5.0 * kRate); ++i) {
    returning[2 * i] *= 0.05f;
    returning[2 * i + 1] *= 0.05f;
  }
  structure::StructureMap map = map_with_bars(1.0, 4);
  map.ending.hit = 3.0;
  map.ending.end = 3.5;
  const test::CutdownStems real({{ringing, 0, "keys"}});
  const test::CutdownStems button({{returning, 0, "keys"}});
  TailCache cache;
  for (int pass = 0; pass < 2; ++pass) {
    const RenderedEdit a = render_edit(real, kRate, map, whole_song(4, "real"), 5.5, {}, false);
    const RenderedEdit b = render_edit(real, kRate, map, whole_song(4, "real"), 5.5, {}, false, &cache);
    EXPECT_EQ(a.audio, b.audio);
    const RenderedEdit c = render_edit(button, kRate, map, whole_song(4, "button"), 8.0, {}, false);
    const RenderedEdit d = render_edit(button, kRate, map, whole_song(4, "button"), 8.0, {}, false, &cache);
    EXPECT_EQ(c.audio, d.audio);
    // Two channels of each ending's room, kept once however often they are asked for.
    EXPECT_EQ(cache.tail_count(), 4u);
  }
  // The button's room rings on under the faded stem after it comes back at 5 s.
  const RenderedEdit c = render_edit(button, kRate, map, whole_song(4, "button"), 8.0, {}, false);
  EXPECT_GT(window_db(c.audio, 5.2, 5.6), -60.0);
  EXPECT_LT(window_db(c.audio, 5.2, 5.6), window_db(returning, 5.2, 5.6) - 6.0);
}

}  // namespace
}  // namespace vorn::cutdown
