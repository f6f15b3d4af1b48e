#include "core/edits/scoring.hpp"

#include <gtest/gtest.h>

#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "tests/core/edits/edit_maps.hpp"

namespace vorn::edits {
namespace {

using Segments = std::vector<BarSegment>;

// A context over twelve bars of 2 s (intro 2, A 2, B 4, A 4) whose every start comes in on its bar line.
struct Scoring {
  structure::StructureMap map;
  std::vector<structure::Span> spans = {{-1.0, -1.0}};
  ScoringContext context;

  explicit Scoring(double length, bool on_button, structure::StructureMap m = test::edit_map(test::twelve_bars()))
      : map(std::move(m)) {
    context.map = &map;
    context.lead_spans = spans;
    context.length = length;
    context.step = 2;
    context.on_button = on_button;
    context.phrases = {{2, 4}, {8, 12}};
    context.hook_seconds.assign(map.bars.size(), 0.0);
    for (std::uint64_t b = 0; b < map.bars.size(); ++b) context.start_offsets[b] = 0.0;
    context.natural_boundaries = {0, 2, 4, 8, 12};
    if (map.ending.hit) {
      context.hit = *map.ending.hit;
      context.tail = *map.ending.end - *map.ending.hit;
    }
    context.letters = 2;
  }

  cutdown::Candidate score(Segments segments, double q = 0.2) const {
    JudgedEdit edit;
    edit.segments = std::move(segments);
    for (std::size_t k = 1; k < edit.segments.size(); ++k) {
      edit.join_q.push_back(q);
      edit.lead_shift.push_back(0.0);
      edit.drum_shift.push_back(0.0);
      edit.carry.push_back({});
    }
    return score_edit(context, std::move(edit));
  }
};

structure::StructureMap real_ending_map() {
  auto plan = test::twelve_bars();
  plan.ending = "real ending";
  return test::edit_map(plan);
}

TEST(EditScoring, InterpolateHoldsItsEndsAndIsLinearBetweenKnots) {
  const std::vector<double> times = {0, 2, 4};
  const std::vector<double> values = {0, 1, 3};
  struct Case {
    double t;
    double value;
  };
  for (const Case c : {Case{-1, 0}, Case{0, 0}, Case{1, 0.5}, Case{2, 1}, Case{3, 2}, Case{4, 3}, Case{9, 3}}) {
    EXPECT_DOUBLE_EQ(interpolate(c.t, times, values), c.value) << c.t;
  }
}

TEST(EditScoring, TheShapeOfAnEditIsDescribedSegmentBySegment) {
  struct Case {
    Segments segments;
    std::vector<BarSegment> phrases;
    bool on_button;
    std::string kind;
  };
  const std::vector<Case> cases = {
      {{{0, 4}}, {{2, 4}}, true, "intro → hook (button ending)"},
      {{{2, 4}, {6, 8}}, {{2, 4}}, true, "hook first → ending (button ending)"},
      // The only hook phrase in the last segment: the word hook stands for none.
      {{{4, 6}, {8, 12}}, {{8, 12}}, false, "from bar 5 → ending"},
      {{{3, 10}, {11, 12}}, {{8, 10}}, false, "from bar 4 → hook → ending"},
      {{{6, 10}, {11, 12}}, {{8, 10}}, false, "build into hook → ending"},
      {{{0, 2}, {5, 10}, {11, 12}}, {{8, 10}}, false, "intro → build into hook → ending"},
      {{{0, 2}, {3, 10}, {11, 12}}, {{8, 10}}, false, "intro → bars 4-10 → hook → ending"},
      {{{0, 2}, {8, 10}, {11, 12}}, {{8, 10}}, false, "intro → jump to hook → ending"},
      {{{0, 2}, {3, 5}, {11, 12}}, {{8, 10}}, false, "intro → bars 4-5 → ending"},
  };
  for (const Case& c : cases) {
    Scoring s(10, c.on_button, real_ending_map());
    s.context.phrases = c.phrases;
    EXPECT_EQ(s.score(c.segments).kind, c.kind) << c.kind;
  }
}

// A 4-bar edit from the top onto a button: 2.55 without joins, 0.1 for the start, a hook 4 s in worth
// (1 − 1/7) · 0.5, and the button's own terms.
TEST(EditScoring, AButtonEndingGainsOnANaturalBoundaryAndLosesForItsRingOutAndALeadAcrossIt) {
  struct Case {
    const char* name;
    double length;
    bool natural;
    bool lead_across;
    double score;
  };
  for (const Case c :
       {Case{"two seconds on a boundary", 10, true, false, 3.379},
        Case{"three and a half seconds", 11.5, true, false, 3.154}, Case{"not a boundary", 10, false, false, 3.079},
        Case{"a lead across the button", 10, true, true, 3.079}}) {
    Scoring s(c.length, true);
    if (!c.natural) s.context.natural_boundaries.erase(4);
    s.map.lead_across[4] = c.lead_across;
    const cutdown::Candidate candidate = s.score({{0, 4}});
    EXPECT_DOUBLE_EQ(candidate.score, c.score) << c.name;
    EXPECT_DOUBLE_EQ(*candidate.button, c.length - 8) << c.name;
    EXPECT_EQ(candidate.button_bar, 4U);
    EXPECT_EQ(candidate.end_kind, "button");
    EXPECT_FALSE(candidate.tail_kept || candidate.pad || candidate.pickup || candidate.confidence);
  }
}

TEST(EditScoring, AShortEditWantsItsHookInTheFirstThreeSeconds) {
  Scoring early(10, true);
  early.context.phrases = {{1, 3}};
  EXPECT_DOUBLE_EQ(early.score({{0, 4}}).score, 3.45);  // hook 2 s in: the whole 0.5
  Scoring late(14, true);
  late.context.phrases = {{5, 6}};
  const cutdown::Candidate at_ten = late.score({{0, 6}});
  EXPECT_DOUBLE_EQ(at_ten.hook_at, 10.0);
  EXPECT_DOUBLE_EQ(at_ten.score, 2.65);  // hook 10 s in: nothing
}

TEST(EditScoring, AJoinIntoAQuieterBarCostsOnlyBeyondHalfADecibel) {
  const auto score_with_drop = [](double drop) {
    Scoring s(10, true);
    for (std::size_t b = 6; b < s.map.bar_db.size(); ++b) s.map.bar_db[b] = -10.0 - drop;
    return s.score({{0, 4}, {6, 8}}).score;
  };
  EXPECT_NEAR(score_with_drop(0.4) - score_with_drop(3.0), 0.3, 1e-9);  // +0.15 against 0.05 · −3
  EXPECT_NEAR(score_with_drop(0.0) - score_with_drop(0.4), 0.0, 1e-9);
}

TEST(EditScoring, AnEntryThroughAPhraseOrAfterItsBarLineIsPaidFor) {
  Scoring through(10, true);
  through.context.start_offsets[0] = std::nullopt;
  const cutdown::Candidate a = through.score({{0, 4}});
  EXPECT_TRUE(a.head_through);
  EXPECT_FALSE(a.head_wait);
  EXPECT_DOUBLE_EQ(a.score, 1.879);

  Scoring late(10, true);
  late.context.start_offsets[0] = 0.5;  // a quarter of the 2 s bar: 0.1 + 0.05
  const cutdown::Candidate b = late.score({{0, 4}});
  EXPECT_FALSE(b.head_through);
  EXPECT_EQ(b.head_wait, 0.5);
  EXPECT_DOUBLE_EQ(b.score, 3.229);

  const cutdown::Candidate on_line = Scoring(10, true).score({{0, 4}});
  EXPECT_FALSE(on_line.head_through || on_line.head_wait);
}

// The hook's first occurrence joined to the last 3 bars: a second of the edit is left to fill after the song's
// 1 s tail, so it starts two beats (1 s) early when that moment is clear of the lead, else one beat.
TEST(EditScoring, AnOwnEndingEditWithTimeToFillStartsOnALeadInClearOfTheLead) {
  Scoring clear(10, false, real_ending_map());
  const cutdown::Candidate two_beats = clear.score({{2, 4}, {9, 12}});
  EXPECT_EQ(two_beats.pickup, 1.0);
  EXPECT_EQ(two_beats.pad, 0.0);
  EXPECT_EQ(two_beats.tail_kept, 1.0);
  EXPECT_EQ(two_beats.tail_natural, 1.0);
  EXPECT_DOUBLE_EQ(two_beats.hook_at, 1.0);
  EXPECT_DOUBLE_EQ(two_beats.score, 1.3);
  EXPECT_EQ(two_beats.end_kind, "real");
  EXPECT_FALSE(two_beats.button || two_beats.button_bar);

  Scoring blocked(10, false, real_ending_map());
  blocked.spans = {{2.9, 3.1}};
  blocked.context.lead_spans = blocked.spans;
  const cutdown::Candidate one_beat = blocked.score({{2, 4}, {9, 12}});
  EXPECT_EQ(one_beat.pickup, 0.5);
  EXPECT_EQ(one_beat.pad, 0.5);
  EXPECT_DOUBLE_EQ(one_beat.hook_at, 0.5);
  EXPECT_DOUBLE_EQ(one_beat.score, 1.15);

  // A lead-in replaces an entry through a phrase and gives its cost back.
  Scoring through(10, false, real_ending_map());
  through.context.start_offsets[2] = std::nullopt;
  const cutdown::Candidate replaced = through.score({{2, 4}, {9, 12}});
  EXPECT_FALSE(replaced.head_through);
  EXPECT_DOUBLE_EQ(replaced.score, 1.3);

  // From the top of the song there is no lead-in: the second is padded.
  const cutdown::Candidate top = Scoring(10, false, real_ending_map()).score({{0, 4}, {11, 12}});
  EXPECT_FALSE(top.pickup);
  EXPECT_EQ(top.pad, 1.0);
  EXPECT_DOUBLE_EQ(top.score, 1.029);
}

}  // namespace
}  // namespace vorn::edits
