#include <cmath>
#include <limits>
#include <memory>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/edits/preview.hpp"
#include "core/structure/stems_key.hpp"
#include "tests/core/edits/fake_searches.hpp"

namespace vorn::edits {
namespace {

using test::candidate;

std::unique_ptr<CutdownPlanner> planner_with(structure::StructureMap map, structure::TrackStems stems = {},
                                             std::vector<std::filesystem::path> found = {},
                                             std::vector<structure::OtherFile> skipped = {}) {
  cutdown::AnalysedTrack track;
  track.map = std::move(map);
  track.track = std::move(stems);
  track.stems.found = std::move(found);
  track.stems.skipped = std::move(skipped);
  return std::make_unique<CutdownPlanner>(std::move(track));
}

std::vector<double> asked_lengths(const TrackMap& map) {
  std::vector<double> out;
  for (const auto& entry : map.lengths) out.push_back(entry.length);
  return out;
}

TEST(CutdownPreviewMap, GivesOneEntryPerLengthInTheAskedOrderToTheMillisecond) {
  const auto planner = planner_with(test::edit_map(test::twelve_bars()));
  test::FakeOwn own{.ranked = {candidate({{0, 8}}), candidate({{2, 10}})}};
  const std::vector<double> lengths = {60, 30.0004, 15, 5};
  const auto map = cutdown_preview_map(*planner, lengths, {}, own.search());
  ASSERT_TRUE(map) << core_error_message(map.error());
  EXPECT_EQ(asked_lengths(*map), (std::vector<double>{60, 30, 15, 5}));
  // The search is asked the rounded lengths, once each.
  ASSERT_EQ(own.asked.size(), 4u);
  EXPECT_EQ(own.asked[1].first, 30.0);
  // A second screen of the same lengths copies what was searched.
  (void)cutdown_preview_map(*planner, lengths, {}, own.search());
  EXPECT_EQ(own.asked.size(), 4u);
  // One pick offered, one ranked candidate beyond it.
  EXPECT_EQ(map->lengths[0].candidates.size(), 1u);
  EXPECT_EQ(map->lengths[0].more, 1u);
  EXPECT_FALSE(map->lengths[0].refused);
}

TEST(CutdownPreviewMap, RefusesTheWholeListForOneLengthOutOfRangeBeforeSearching) {
  const auto planner = planner_with(test::edit_map(test::twelve_bars()));
  test::FakeOwn own{.ranked = {candidate({{0, 8}})}};
  const double nan = std::numeric_limits<double>::quiet_NaN();
  const double inf = std::numeric_limits<double>::infinity();
  for (const std::vector<double>& lengths :
       std::vector<std::vector<double>>{{60, 400}, {4.999}, {300.001}, {30, nan}, {inf}, {-inf, 30}}) {
    const auto map = cutdown_preview_map(*planner, lengths, {}, own.search());
    ASSERT_FALSE(map) << lengths.back();
    EXPECT_EQ(core_error_message(map.error()), "A cutdown can be 5 to 300 seconds long.");
  }
  EXPECT_TRUE(own.asked.empty());
  EXPECT_TRUE(cutdown_preview_map(*planner, std::vector<double>{5, 300}, {}, own.search()));
}

TEST(CutdownPreviewMap, PassesTheSearchsRefusalAndNotesOn) {
  const auto planner = planner_with(test::edit_map(test::twelve_bars()));
  const LengthSearch refusing = [](const auto&, const auto&, double length, std::uint64_t step) {
    SearchResult found = test::result_of(length, step, {});
    found.summary.notes = {"the hook had to be cut"};
    return found;
  };
  test::FakeVariants variants;
  const auto map = cutdown_preview_map(*planner, std::vector<double>{5}, {}, refusing, variants.search());
  ASSERT_TRUE(map);
  ASSERT_EQ(map->lengths.size(), 1u);
  EXPECT_EQ(map->lengths[0].refused, "No edit fits.");
  EXPECT_EQ(map->lengths[0].notes, std::vector<std::string>{"the hook had to be cut"});
  EXPECT_TRUE(map->lengths[0].candidates.empty());
  EXPECT_EQ(map->lengths[0].more, 0u);
}

TEST(CutdownPreviewMap, OffersTheLearntOrderOnlyFromFiveChoices) {
  const auto planner = planner_with(test::edit_map(test::twelve_bars()));
  cutdown::Candidate first = candidate({{0, 8}}, "real", 0.50);
  first.kind = "bars 1-8";
  cutdown::Candidate second = candidate({{2, 4}, {6, 12}}, "real", 0.45);
  second.kind = "from bar 3 → bars 7-12";
  SearchResult both = test::result_of(30, 4, {first, second});
  both.summary.picks = {first, second};
  const LengthSearch search = [&](const auto&, const auto&, double, std::uint64_t) { return both; };
  ChoicePreferences learnt;
  learnt.shapes[join_note_text(first.kind)] = {.chosen = 0, .offered = 20};
  learnt.shapes[join_note_text(second.kind)] = {.chosen = 20, .offered = 20};
  for (const std::uint64_t n : {4u, 5u}) {
    learnt.records = n;
    const auto map = cutdown_preview_map(*planner, std::vector<double>{30}, learnt, search);
    ASSERT_TRUE(map);
    const PreviewLength& entry = map->lengths[0];
    EXPECT_EQ(entry.learnt, n >= 5) << n;
    ASSERT_EQ(entry.candidates.size(), 2u);
    EXPECT_EQ(entry.candidates[0].segments, (n >= 5 ? second : first).segments) << n;
  }
}

TEST(CutdownPreviewMap, MarksTheHookSectionsAndCopiesTheTrack) {
  structure::StructureMap map = test::edit_map({.sections = {{"intro", 2}, {"A", 2}, {"B", 4}, {"A", 4}}});
  map.id = "Night Drive";
  map.key = "Eb major";
  map.ending.say = "It fades out.";
  map.hook->sections = {3, 1};  // the flags follow the list, in whatever order it comes
  map.stems = {{"Kick", "drums", "kick.wav"}, {"Voice", "vocal", "voice.wav"}};
  const auto planner = planner_with(map);
  test::FakeOwn own{.ranked = {candidate({{0, 8}})}};
  const auto track = cutdown_preview_map(*planner, std::vector<double>{}, {}, own.search());
  ASSERT_TRUE(track);
  std::vector<bool> hooks;
  for (const auto& section : track->sections) hooks.push_back(section.hook);
  EXPECT_EQ(hooks, (std::vector<bool>{false, true, false, true}));
  EXPECT_EQ(track->sections[2], (PreviewSection{.start = 4, .end = 8, .label = "B", .hook = false}));
  EXPECT_EQ(track->track, "Night Drive");
  EXPECT_EQ(track->ending, "It fades out.");
  EXPECT_EQ(track->bars, map.bars);
  EXPECT_EQ(track->stems, (std::vector<NamePair>{{"Kick", "drums"}, {"Voice", "vocal"}}));
  EXPECT_TRUE(track->roles.empty());
  EXPECT_TRUE(track->lengths.empty());

  map.hook.reset();
  const auto without = cutdown_preview_map(*planner_with(map), std::vector<double>{}, {}, own.search());
  ASSERT_TRUE(without);
  for (const auto& section : without->sections) EXPECT_FALSE(section.hook);
}

TEST(MixTypeOffers, FollowTheGroupsOfTheStems) {
  const std::string no_vocal = "no vocal stems found: it would be the full mix";
  const std::string no_voice = "no vocal, lead or FX stems found: it would be the full mix";
  struct Case {
    std::vector<std::string> groups;
    bool instrumental;
    bool underscore;
  };
  for (const Case& c : std::vector<Case>{{{"drums", "bass", "keys"}, false, false},
                                         {{"drums", "lead"}, false, true},
                                         {{"fx"}, false, true},
                                         {{"keys", "vocal"}, true, true},
                                         {{}, false, false}}) {
    std::vector<structure::StemInfo> stems;
    for (const auto& group : c.groups) stems.push_back({.name = group, .group = group, .file = group + ".wav"});
    const std::vector<MixTypeOffer> offers = mix_type_offers(stems);
    const std::string at = c.groups.empty() ? "none" : c.groups.back();
    ASSERT_EQ(offers.size(), 3u);
    EXPECT_EQ(offers[0], (MixTypeOffer{"full", true, std::nullopt})) << at;
    EXPECT_EQ(offers[1],
              (MixTypeOffer{"instrumental", c.instrumental, c.instrumental ? std::nullopt : std::optional(no_vocal)}))
        << at;
    EXPECT_EQ(offers[2],
              (MixTypeOffer{"underscore", c.underscore, c.underscore ? std::nullopt : std::optional(no_voice)}))
        << at;
  }
}

TEST(LeftOutFiles, NameTheFoundMixesThenEachSetAsideFileWithItsReason) {
  const std::filesystem::path folder = "Song";
  using structure::OtherFile;
  const std::vector<OtherFile> others = {
      {folder / "Song 30s.wav", "cutdown", std::nullopt, 30},
      {folder / "Song cutdown.wav", "cutdown", std::nullopt, std::nullopt},
      {folder / "Song main.wav", "main", std::nullopt, std::nullopt},
      {folder / "Song instrumental.wav", "instrumental", std::nullopt, std::nullopt},
      {folder / "Song a cappella.wav", "a cappella", std::nullopt, std::nullopt},
      {folder / "Song.mp3", "main", std::string(structure::kReferenceMixNote), std::nullopt},
      {std::filesystem::path(), "main", std::nullopt, std::nullopt},
  };
  const std::vector<std::filesystem::path> found = {folder / "sub" / "Drum Bus.wav"};
  EXPECT_EQ(left_out_files(found, others),
            (std::vector<std::string>{
                "Drum Bus.wav",
                "Song 30s.wav: named like a 30 s cutdown, not a stem",
                "Song cutdown.wav: named like a cutdown, not a stem",
                "Song main.wav: named like a finished mix, not a stem",
                "Song instrumental.wav: named like a finished instrumental mix, not a stem",
                "Song a cappella.wav: named like a finished a cappella mix, not a stem",
                "Song.mp3: named like the song and the only lossy file: a reference mix, left out",
                ": named like a finished mix, not a stem",
            }));
}

TEST(CutdownPreviewMap, LeavesOutWhatTheStemListSetAsideAndKeysTheStems) {
  structure::TrackStems stems;
  stems.stems = {{"Song/bass.wav", "bass"}, {"Song/keys.wav", "keys"}};
  stems.others = {{"Song/Song 15 sec.wav", "cutdown", std::nullopt, 15}};
  const auto planner = planner_with(test::edit_map(test::twelve_bars()), stems, {"Song/keys and bass.wav"},
                                    {{"Song/click.wav", "skip", "not part of the music", std::nullopt}});
  test::FakeOwn own{.ranked = {candidate({{0, 8}})}};
  const auto map = cutdown_preview_map(*planner, std::vector<double>{}, {}, own.search());
  ASSERT_TRUE(map);
  EXPECT_EQ(map->left_out,
            (std::vector<std::string>{"keys and bass.wav", "Song 15 sec.wav: named like a 15 s cutdown, not a stem",
                                      "click.wav: not part of the music"}));
  EXPECT_EQ(map->stems_key, structure::stems_key(stems.stems, 4));
  EXPECT_NE(map->stems_key, structure::stems_key(stems.stems, 2));
}

TEST(PreviewCandidate, ShowsTheCandidateUnsureWithoutConfidenceAndNeverAsked) {
  cutdown::Candidate made = candidate({{0, 4}, {8, 12}}, "button", 0.75, {0.5});
  made.lead_shift = {-0.125};
  made.drum_shift = {0.25};
  made.hook_at = 3.5;
  made.kind = "bars 1-4 → bars 9-12";
  const CandidateView view = preview_candidate(made);
  EXPECT_EQ(view, (CandidateView{.segments = {{0, 4}, {8, 12}},
                                 .kind = "bars 1-4 → bars 9-12",
                                 .confidence = "Unsure",
                                 .score = 0.75,
                                 .join_q = {0.5},
                                 .lead_shift = {-0.125},
                                 .hook_at = 3.5,
                                 .end_kind = "button",
                                 .asked = false}));
  made.confidence = "Likely";
  EXPECT_EQ(preview_candidate(made).confidence, "Likely");
}

TEST(TrackMapJson, WritesThePagesKeysInOrderWithNullsForWhatIsMissing) {
  const double nan = std::numeric_limits<double>::quiet_NaN();
  CandidateView view{.segments = {{0, 8}, {16, 24}},
                     .kind = "k",
                     .confidence = "Likely",
                     .score = 3,
                     .join_q = {nan},
                     .lead_shift = {0.5},
                     .hook_at = 1.25,
                     .end_kind = "real"};
  EXPECT_EQ(candidate_view_json(view).value(),
            R"({"segments":[[0,8],[16,24]],"kind":"k","confidence":"Likely","score":3.0,"joinQ":[null],)"
            R"("vocalShift":[0.5],"hookAt":1.25,"endKind":"real"})");
  view.asked = true;
  EXPECT_TRUE(candidate_view_json(view).value().ends_with(R"(,"endKind":"real","asked":true})"));

  const TrackMap map{.track = "T",
                     .duration = nan,
                     .tempo = std::nullopt,
                     .meter = 4,
                     .key = "C major",
                     .grid = true,
                     .bars = {0, nan},
                     .sections = {{.start = 0, .end = 8, .label = "A", .hook = true}},
                     .ending = "e",
                     .stems = {{"Kick", "drums"}},
                     .roles = {},
                     .left_out = {"x.wav"},
                     .lengths = {{30, std::nullopt, {}, {}, false, 2}, {15, "r", {}, {}, false, 0}},
                     .mix_types = {{"full", true, std::nullopt}, {"instrumental", false, "why"}},
                     .stems_key = "ab"};
  EXPECT_EQ(track_map_json(map).value(),
            R"({"track":"T","duration":null,"tempo":null,"meter":4,"key":"C major","grid":true,"bars":[0.0,null],)"
            R"("sections":[{"start":0,"end":8,"label":"A","hook":true}],"ending":"e","stems":[["Kick","drums"]],)"
            R"("roles":[],"leftOut":["x.wav"],"lengths":[{"length":30.0,"refused":null,"notes":[],"candidates":[],)"
            R"("learnt":false,"more":2},{"length":15.0,"refused":"r","notes":[],"candidates":[],"learnt":false,)"
            R"("more":0}],"mixTypes":[["full",true,null],["instrumental",false,"why"]],"stemsKey":"ab"})");
}

}  // namespace
}  // namespace vorn::edits
