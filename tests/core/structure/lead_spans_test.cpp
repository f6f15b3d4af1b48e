#include "core/structure/lead_spans.hpp"

#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/structure/numeric.hpp"
#include "core/structure/stem_groups.hpp"

namespace vorn::structure {
namespace {

// A mask of `length` frames with the frames of each [first, end) run set.
ActivityMask runs(std::size_t length, std::initializer_list<std::pair<std::size_t, std::size_t>> set) {
  ActivityMask mask(length, 0);
  for (const auto& [first, end] : set) {
    for (std::size_t f = first; f < end; ++f) mask[f] = 1;
  }
  return mask;
}

std::vector<double> even_bars(double length, std::size_t count) {
  std::vector<double> bars;
  for (std::size_t j = 0; j <= count; ++j) bars.push_back(length * static_cast<double>(j));
  return bars;
}

TEST(StructureLeadSpans, MaskRunsBecomeSpansJoinedAcrossShortGaps) {
  struct Case {
    const char* name;
    ActivityMask mask;
    std::vector<Span> want;
  };
  const std::vector<Case> cases = {
      {"a gap of 5 frames joins", runs(1000, {{100, 150}, {155, 200}}), {{2.0, 4.0}}},
      {"a gap of 7 frames does not", runs(1000, {{100, 150}, {157, 200}}), {{2.0, 3.0}, {3.14, 4.0}}},
      {"joins chain from the joined end", runs(1000, {{100, 150}, {154, 160}, {164, 170}}), {{2.0, 3.4}}},
      {"no frames", {}, {}},
      {"no set frame", ActivityMask(1000, 0), {}},
      {"every frame", ActivityMask(1000, 1), {{0.0, 20.0}}},
      {"one frame", runs(10, {{1, 2}}), {{0.02, 0.04}}},
      {"a run to the end", runs(60, {{3, 60}}), {{0.06, 1.2}}},
  };
  for (const auto& c : cases) EXPECT_EQ(mask_spans(c.mask), c.want) << c.name;
}

TEST(StructureLeadSpans, SpanTimesAreRoundedToTheMillisecond) {
  // Frame 7 is 0.14 s, frame 157 is 3.14 s: both land on the millisecond as written, not a hair beside it.
  for (const Span& span : mask_spans(runs(400, {{7, 20}, {157, 301}}))) {
    EXPECT_EQ(span.start, round_to(span.start, 3));
    EXPECT_EQ(span.end, round_to(span.end, 3));
  }
}

TEST(StructureLeadSpans, APhraseIsAtMostTwelveTypicalBars) {
  struct Case {
    std::vector<double> bars;
    double want;
  };
  const std::vector<Case> cases = {
      {{}, 24.0},
      {{0.0, 3.0}, 24.0},  // one bar
      {even_bars(2.0, 10), 24.0},
      {even_bars(1.0, 10), 12.0},
      {{0.0, 1.0, 3.0, 6.0, 8.0}, 24.0},  // lengths 1, 2, 3, 2: median 2
  };
  for (const auto& c : cases) EXPECT_DOUBLE_EQ(max_phrase_seconds(c.bars), c.want) << testing::PrintToString(c.bars);
}

// Inputs for a song of `frames` frames whose stems have `roles` and `stem_masks`; the groups and their masks are
// made from them as the group stage would (a group plays where one of its stems does).
struct Song {
  std::vector<double> bars;
  std::size_t frames = 0;
  std::vector<std::string> roles;
  std::vector<ActivityMask> stem_masks;
  std::vector<std::string> groups;
  std::vector<ActivityMask> group_masks;

  Song(std::vector<double> bar_lines, std::size_t frame_count, std::vector<std::string> stem_roles,
       std::vector<ActivityMask> masks)
      : bars(std::move(bar_lines)), frames(frame_count), roles(std::move(stem_roles)), stem_masks(std::move(masks)) {
    groups = stem_groups(roles);
    for (const auto& group : groups) {
      ActivityMask mask(frames, 0);
      for (std::size_t s = 0; s < roles.size(); ++s) {
        if (roles[s] != group) continue;
        for (std::size_t f = 0; f < frames; ++f) mask[f] |= stem_masks[s][f];
      }
      group_masks.push_back(mask);
    }
  }

  [[nodiscard]] LeadSpans lead() const { return lead_spans({bars, frames, groups, group_masks, roles, stem_masks}); }
};

TEST(StructureLeadSpans, TheVocalIsListedBeforeALeadInstrument) {
  using Words = std::vector<std::string>;
  struct Case {
    Words roles;
    Words want;
  };
  // "lead" comes before "vocal" among the groups, but the vocal leads the list.
  const std::vector<Case> cases = {
      {{"lead", "drums"}, {"lead"}},
      {{"lead", "vocal", "bass"}, {"vocal", "lead"}},
      {{"vocal"}, {"vocal"}},
  };
  for (const auto& c : cases) {
    const Song song(even_bars(2.0, 4), 401, c.roles, std::vector<ActivityMask>(c.roles.size(), ActivityMask(401, 1)));
    EXPECT_EQ(song.lead().lead_groups, c.want) << testing::PrintToString(c.roles);
  }
}

TEST(StructureLeadSpans, ASongWithoutALeadHasNoneAnywhere) {
  const Song song(even_bars(2.0, 5), 501, {"drums", "bass", "fx"}, std::vector<ActivityMask>(3, ActivityMask(501, 1)));
  const LeadSpans lead = song.lead();
  EXPECT_TRUE(lead.lead_groups.empty());
  EXPECT_EQ(lead.lead_bar, std::vector<double>(5, 0.0));
  EXPECT_EQ(lead.lead_across, std::vector<bool>(6, false));
  EXPECT_TRUE(lead.lead_spans.empty());
}

TEST(StructureLeadSpans, ALeadThatPlaysThroughoutIsNoPhrase) {
  // Twenty one-second bars: the vocal's one run of 20 s is longer than twelve of them.
  const Song song(even_bars(1.0, 20), 1001, {"vocal", "drums"}, {ActivityMask(1001, 1), ActivityMask(1001, 1)});
  const LeadSpans lead = song.lead();
  EXPECT_EQ(lead.lead_across, std::vector<bool>(21, false));
  EXPECT_EQ(lead.lead_spans, (std::vector<Span>{{0.0, 20.02}}));
  ASSERT_EQ(lead.lead_bar.size(), 20u);
  for (const double share : lead.lead_bar) EXPECT_DOUBLE_EQ(share, 1.0);
}

TEST(StructureLeadSpans, ShortGapsInsideALeadPartAreClosedForItsPhrases) {
  // Bar lines at 0 s, 4.1 s (frame 205) and 10 s; the lead plays frames 100 .. 300 with a gap starting at frame
  // 200. A gap of 11 frames is a breath and the phrase runs across the line; one of 12 frames ends the phrase.
  const std::vector<double> bars = {0.0, 4.1, 10.0};
  struct Case {
    std::size_t gap;
    bool crossed;
  };
  for (const Case c : {Case{11, true}, Case{12, false}}) {
    const Song song(bars, 600, {"vocal"}, {runs(600, {{100, 200}, {200 + c.gap, 300}})});
    const LeadSpans lead = song.lead();
    EXPECT_EQ(lead.lead_across, (std::vector<bool>{false, c.crossed, false})) << c.gap;
    // The spans are the mask as it is: the gap stays in them.
    EXPECT_EQ(lead.lead_spans.size(), 2u) << c.gap;
  }
}

TEST(StructureLeadSpans, GapsAtEitherEndOfTheSongAreNeverClosed) {
  // Lines at frame 8 and at frame 592 of 600: with the 5 unset frames before the first run, or after the last,
  // closed, 7 of the 7 frames on that side would play and the line would count as crossed.
  const std::vector<double> bars = {0.16, 5.0, 11.84};
  const Song song(bars, 600, {"lead"}, {runs(600, {{5, 595}})});
  // Twelve bars of median length 5.84 s are longer than the run, so it is a phrase, and the middle line is crossed.
  EXPECT_EQ(song.lead().lead_across, (std::vector<bool>{false, true, false}));
}

TEST(StructureLeadSpans, PhrasesAndSharesFollowEveryLeadStem) {
  // Two lead stems in turn: a vocal over frames 100 .. 350, a lead guitar over 450 .. 700; a drum stem plays
  // throughout and counts for nothing. Bars are two seconds (100 frames).
  const std::size_t frames = 1001;
  const Song song(even_bars(2.0, 10), frames, {"drums", "vocal", "lead"},
                  {ActivityMask(frames, 1), runs(frames, {{100, 350}}), runs(frames, {{450, 700}})});
  const LeadSpans lead = song.lead();
  EXPECT_EQ(lead.lead_groups, (std::vector<std::string>{"vocal", "lead"}));
  EXPECT_EQ(lead.lead_spans, (std::vector<Span>{{2.0, 7.0}, {9.0, 14.0}}));
  const std::vector<double> shares = {0.0, 1.0, 1.0, 0.5, 0.5, 1.0, 1.0, 0.0, 0.0, 0.0};
  EXPECT_EQ(lead.lead_bar, shares);
  std::vector<bool> across(11, false);
  across[2] = across[3] = across[5] = across[6] = true;
  EXPECT_EQ(lead.lead_across, across);
  EXPECT_EQ(lead.lead_across.size(), lead.lead_bar.size() + 1);
}

TEST(StructureLeadSpans, ABarPastTheLastFrameReadsItsOneFrame) {
  // The last bar starts after the audio ends: it covers only the last frame.
  const std::vector<double> bars = {0.0, 2.0, 4.0, 6.0};
  for (const std::uint8_t last : {0, 1}) {
    ActivityMask mask = runs(150, {{0, 100}});
    mask[149] = last;
    const Song song(bars, 150, {"vocal"}, {mask});
    EXPECT_EQ(song.lead().lead_bar, (std::vector<double>{1.0, 0.0, static_cast<double>(last)}));
  }
}

}  // namespace
}  // namespace vorn::structure
