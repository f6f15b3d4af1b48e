#include "core/edits/search.hpp"

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cstdint>
#include <filesystem>
#include <limits>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/analysis/beats.hpp"
#include "core/cutdown/memory_budget.hpp"
#include "core/cutdown/render_profiles.hpp"
#include "core/edits/overlap.hpp"
#include "core/structure/track_stems.hpp"
#include "tests/core/edits/edit_maps.hpp"
#include "tests/support/cutdown_analysis.hpp"
#include "tests/support/structure_songs.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::edits {
namespace {

using Segments = std::vector<BarSegment>;

std::vector<Segments> segments_of(const std::vector<cutdown::Candidate>& candidates) {
  std::vector<Segments> out;
  for (const auto& c : candidates) out.push_back(c.segments);
  return out;
}

TEST(EditSearch, HookPhrasesAreWholeSectionsOrTheLongestPiecesThatFit) {
  // Hook sections of 2 and 4 bars of 2 s: both fit 11 s whole.
  const auto map = test::edit_map(test::twelve_bars());
  const HookPhrases whole = hook_phrases(map, 10);
  EXPECT_EQ(whole.phrases, (Segments{{2, 4}, {8, 12}}));
  EXPECT_EQ(whole.phrase_bars, 0U);

  // One hook section of 16 bars of 1.5 s (24 s): too long for 20 s whole and in 16-bar pieces, so 8-bar pieces.
  auto long_hook = test::edit_map({.sections = {{"intro", 2}, {"A", 16}, {"B", 4}}, .bar_seconds = 1.5});
  const HookPhrases pieces = hook_phrases(long_hook, 20);
  EXPECT_EQ(pieces.phrases, (Segments{{2, 10}, {10, 18}}));
  EXPECT_EQ(pieces.phrase_bars, 8U);
  // For a 60 s cutdown the whole section fits.
  EXPECT_EQ(hook_phrases(long_hook, 60).phrases, (Segments{{2, 18}}));

  long_hook.hook.reset();
  EXPECT_TRUE(hook_phrases(long_hook, 20).phrases.empty());
}

// The button edits of 10 s on twelve bars, listed in full: a 4-bar edit from the top onto the button at bar line 4,
// and the hook's first occurrence joined to bars 6-8 onto the button at 8; every other combination of the grid
// holds no whole hook phrase or doesn't add up.
TEST(EditSearch, ButtonEditsOfASmallSongAreExactlyTheOnesThatAddUp) {
  const auto map = test::edit_map(test::twelve_bars());
  const SearchResult found = cutdown_search(map, map.similarity, 10, 2, true);
  EXPECT_EQ(segments_of(found.ranked), (std::vector<Segments>{{{0, 4}}, {{2, 4}, {6, 8}}}));
  EXPECT_EQ(found.summary.found, 2U);
  EXPECT_EQ(found.summary.step, 2U);
  EXPECT_EQ(found.summary.notes, std::vector<std::string>{"the song fades out: the edit ends on a button"});
  EXPECT_FALSE(found.summary.refusal);
  ASSERT_EQ(found.summary.picks.size(), 2U);
  EXPECT_EQ(found.summary.picks[0].kind, "intro → hook (button ending)");
  EXPECT_EQ(found.summary.picks[0].confidence, "Likely");  // no joins
  EXPECT_EQ(found.summary.picks[1].kind, "hook first → ending (button ending)");
  EXPECT_EQ(found.summary.picks[1].confidence, "Unsure");  // its one join is of quality 0.2
  EXPECT_EQ(found.summary.picks[1].button_bar, 8U);
  EXPECT_DOUBLE_EQ(*found.summary.picks[1].button, 2.0);
  // The ranked list and the top copies carry no confidence words.
  for (const auto& c : found.ranked) EXPECT_FALSE(c.confidence);
  ASSERT_EQ(found.summary.top.size(), 2U);
  EXPECT_FALSE(found.summary.top[0].confidence);
}

// Own-ending edits of 10 s on the same bars with a real ending (hit on bar line 11, 1 s of tail): in the order they
// were found, which is also the tie order of their equal scores.
TEST(EditSearch, OwnEndingEditsAreListedInFullAndEqualScoresKeepTheOrderFound) {
  auto plan = test::twelve_bars();
  plan.ending = "real ending";
  const auto map = test::edit_map(plan);
  const SearchResult found = cutdown_search(map, map.similarity, 10, 2, false);
  EXPECT_EQ(segments_of(found.ranked),
            (std::vector<Segments>{{{2, 4}, {9, 12}}, {{2, 6}, {11, 12}}, {{0, 4}, {11, 12}}}));
  ASSERT_EQ(found.ranked.size(), 3U);
  EXPECT_EQ(found.ranked[0].score, found.ranked[1].score);
  EXPECT_GT(found.ranked[1].score, found.ranked[2].score);
  for (const auto& c : found.ranked) EXPECT_EQ(c.end_kind, "real");
  EXPECT_TRUE(found.summary.notes.empty());

  // The first pass passes over the second edit (same shape as the first); the second pass takes it, as it shares
  // only 3 of 7 bars with each pick.
  EXPECT_EQ(segments_of(found.summary.picks),
            (std::vector<Segments>{{{2, 4}, {9, 12}}, {{0, 4}, {11, 12}}, {{2, 6}, {11, 12}}}));
  EXPECT_EQ(found.summary.picks[0].kind, "hook first → ending");
  EXPECT_EQ(found.summary.picks[1].kind, "intro → hook → ending");
  EXPECT_EQ(found.summary.picks[2].kind, "hook first → ending");
}

TEST(EditSearch, AnEditSharingTooManyBarsWithAPickIsNotPickedInTheSecondPass) {
  // The hook at the top of the song: the edits from the top share most of their bars.
  const auto map = test::edit_map({.sections = {{"A", 4}, {"B", 4}, {"A", 4}}, .ending = "real ending"});
  const SearchResult found = cutdown_search(map, map.similarity, 10, 2, false);
  ASSERT_FALSE(found.summary.picks.empty());
  for (std::size_t i = 0; i < found.summary.picks.size(); ++i) {
    for (std::size_t j = 0; j < i; ++j) {
      const auto& a = found.summary.picks[i];
      const auto& b = found.summary.picks[j];
      EXPECT_NE(a, b);
      EXPECT_LT(edit_overlap(a.segments, b.segments), a.kind == b.kind ? 0.6 : 0.75);
    }
  }
}

TEST(EditSearch, ASongWithoutASteadyBeatGetsOnlyUnsurePicksAndTheNote) {
  auto plan = test::twelve_bars();
  plan.grid = false;
  const auto map = test::edit_map(plan);
  const SearchResult found = cutdown_search(map, map.similarity, 10, 2, true);
  ASSERT_EQ(found.summary.picks.size(), 2U);
  for (const auto& pick : found.summary.picks) EXPECT_EQ(pick.confidence, "Unsure");
  EXPECT_EQ(found.summary.notes.front(), "no steady beat: cut on 2-second units, lower confidence");
}

// With the intro as its own start (intro_bar 2), the only 10 s button edit joins at bar line 6, which the 4-bar
// grid lacks; the only 8.9 s one lands on bar line 7, which only the 1-bar grid has.
TEST(EditSearch, AFinerGridIsTriedWhenTheCoarserFindsNothingAndSaysSo) {
  auto plan = test::twelve_bars();
  plan.intro_bar = 2;
  const auto map = test::edit_map(plan);

  const SearchResult two = cutdown_search(map, map.similarity, 10, 4, true);
  EXPECT_EQ(segments_of(two.ranked), (std::vector<Segments>{{{2, 4}, {6, 8}}}));
  EXPECT_EQ(two.summary.step, 2U);
  EXPECT_EQ(two.summary.notes, (std::vector<std::string>{"the song fades out: the edit ends on a button",
                                                         "joins on a 2-bar grid (4-bar steps couldn't land on 10 s)"}));

  const SearchResult one = cutdown_search(map, map.similarity, 8.9, 4, true);
  EXPECT_EQ(segments_of(one.ranked), (std::vector<Segments>{{{2, 4}, {7, 8}}}));
  EXPECT_EQ(one.summary.step, 1U);
  EXPECT_EQ(one.summary.notes,
            (std::vector<std::string>{"the song fades out: the edit ends on a button",
                                      "joins on a 1-bar grid (2-bar steps couldn't land on 8.9 s)",
                                      "joins on a 2-bar grid (4-bar steps couldn't land on 8.9 s)"}));

  // Step 3 is no grid the search refines, though the 2-bar grid has the 10 s edit.
  const SearchResult three = cutdown_search(map, map.similarity, 10, 3, true);
  EXPECT_TRUE(three.ranked.empty());
  EXPECT_EQ(three.summary.step, 3U);
  EXPECT_EQ(three.summary.refusal, "no whole bars add up to 10 s with the ending");
}

struct RefusalCase {
  const char* name;
  structure::StructureMap map;
  double length;
  bool on_button;
  std::string refusal;
  std::vector<std::string> notes;
  std::uint64_t step = 2;
};

std::vector<RefusalCase> refusal_cases() {
  std::vector<RefusalCase> cases;
  {
    auto plan = test::twelve_bars();
    plan.hook = "none";
    plan.grid = false;
    cases.push_back({"no hook",
                     test::edit_map(plan),
                     10,
                     true,
                     "no hook found to build the edit around",
                     {"no steady beat: cut on 2-second units, lower confidence"}});
  }
  {
    // Hook sections of 4 bars of 6 s: 24 s whole, 12 s in 2-bar pieces, over 11 s either way.
    auto plan = test::twelve_bars();
    plan.bar_seconds = 6;
    plan.sections = {{"intro", 2}, {"A", 4}, {"B", 4}, {"A", 4}};
    cases.push_back({"phrase too long",
                     test::edit_map(plan),
                     15,
                     true,
                     "the hook's shortest whole phrase is 12 s, too long for 15 s",
                     {}});
  }
  {
    auto map = test::edit_map(test::twelve_bars());
    map.hook->sections.clear();
    cases.push_back(
        {"hook without sections", map, 15, true, "the hook's shortest whole phrase is inf s, too long for 15 s", {}});
  }
  {
    // The hit 1.9 s into the last bar with 3 s of tail: 2 + 1.9 + 1.5 kept is over 5 s.
    auto plan = test::twelve_bars();
    plan.ending = "real ending";
    auto map = test::edit_map(plan);
    map.ending.hit = map.bars[11] + 1.9;
    map.ending.end = *map.ending.hit + 3;
    map.duration = *map.ending.end;
    cases.push_back({"ending alone", map, 5, false, "the ending alone is longer than 5 s", {}});
  }
  {
    auto map = test::edit_map({.sections = {{"intro", 2}, {"A", 4}, {"B", 6}}});
    cases.push_back({"hook longer than the room left",
                     map,
                     8,
                     true,
                     "the hook is 8 s, which leaves no room for the ending to ring out in 8 s",
                     {"the song fades out: the edit ends on a button"}});
  }
  {
    // Every bar 5 dB quieter than the one before: every join loses far more than the ending allows. On a 3-bar
    // grid, which no finer one retries, the only edits are joined ones.
    auto plan = test::twelve_bars();
    plan.ending = "real ending";
    auto map = test::edit_map(plan);
    for (std::size_t i = 0; i < map.bar_db.size(); ++i) map.bar_db[i] = -5.0 * static_cast<double>(i);
    cases.push_back({"every join rejected",
                     map,
                     10,
                     false,
                     "no edit keeping the hook passes the rules (most often: energy drops)",
                     {},
                     3});
  }
  {
    // The hook is the last 4 bars, which no edit of 9.5 s can hold whole before a button.
    auto map = test::edit_map({.sections = {{"intro", 2}, {"B", 6}, {"A", 4}}, .ending = "stops dead"});
    cases.push_back({"nothing adds up",
                     map,
                     9.5,
                     true,
                     "no whole bars add up to 9.5 s with the ending",
                     {"the song is cut off at the end: the edit ends on a button"}});
  }
  return cases;
}

TEST(EditSearch, EveryRefusalIsOneSentenceWithNoPicks) {
  for (const RefusalCase& c : refusal_cases()) {
    SCOPED_TRACE(c.name);
    const SearchResult found = cutdown_search(c.map, c.map.similarity, c.length, c.step, c.on_button);
    EXPECT_EQ(found.summary.refusal, c.refusal);
    EXPECT_EQ(found.summary.notes, c.notes);
    EXPECT_TRUE(found.summary.picks.empty());
    EXPECT_TRUE(found.ranked.empty());
    EXPECT_EQ(found.summary.found, 0U);
    EXPECT_DOUBLE_EQ(found.summary.length, c.length);
  }
}

TEST(EditSearch, RejectedEditsAreTalliedByTheirFirstFailingJoin) {
  const auto cases = refusal_cases();
  const auto& rejected = cases[5];
  const EditSearch summary = cutdown_search(rejected.map, rejected.map.similarity, 10, rejected.step, false).summary;
  ASSERT_EQ(summary.tally.size(), 1U);
  EXPECT_GT(summary.tally.at("energy drops"), 0U);
}

TEST(EditSearch, OwnEndingFirstFallsBackToButtonsAndNamesWhy) {
  // A song that fades out is searched on buttons at once.
  const auto fading = test::edit_map(test::twelve_bars());
  const SearchResult faded = search_own_ending_first(fading, fading.similarity, 10, 2);
  EXPECT_EQ(faded.summary.notes, std::vector<std::string>{"the song fades out: the edit ends on a button"});
  EXPECT_EQ(faded.ranked.front().end_kind, "button");

  // A real ending that fits ends the edits on it.
  auto plan = test::twelve_bars();
  plan.ending = "real ending";
  const auto real = test::edit_map(plan);
  const SearchResult own = search_own_ending_first(real, real.similarity, 10, 2);
  EXPECT_EQ(own.ranked.front().end_kind, "real");
  EXPECT_TRUE(own.summary.notes.empty());

  // A real ending too long for 5 s: buttons, with the own ending's refusal in brackets.
  auto late = real;
  late.ending.hit = late.bars[11] + 1.9;
  late.ending.end = *late.ending.hit + 3;
  late.duration = *late.ending.end;
  const SearchResult fallback = search_own_ending_first(late, late.similarity, 5, 2);
  ASSERT_FALSE(fallback.summary.picks.empty());
  EXPECT_EQ(fallback.summary.picks.front().end_kind, "button");
  EXPECT_EQ(fallback.summary.notes.back(),
            "the song's own ending doesn't fit 5 s (the ending alone is longer than 5 s): ends on a button");

  // The summary search is the button search without its list.
  const EditSearch summary = search_summary(real, real.similarity, 10, 2);
  EXPECT_EQ(summary, cutdown_search(real, real.similarity, 10, 2, true).summary);
}

}  // namespace
}  // namespace vorn::edits

namespace vorn::edits {
namespace {

namespace fs = std::filesystem;

// A generated song of 40 bars at 120 beats a minute ending on a ringing hit, analysed as a track folder is.
const structure::StructureMap* analysed_song_map() {
  static const std::optional<structure::StructureMap> made = []() -> std::optional<structure::StructureMap> {
    static vorn::test::TempDir dir;
    const auto song = vorn::test::make_song(
        dir.path(),
        vorn::test::SongPlan{
            .bpm = 120,
            .sections = {{"intro", 4}, {"verse", 8}, {"chorus", 8}, {"verse", 8}, {"chorus", 8}, {"outro", 4}},
            .ending = vorn::test::SongEnding::RingingHit,
            .seed = 5,
            .title = "Search Song"});
    if (!song) return std::nullopt;
    auto track = vorn::test::analyse_track_folder(song->folder);
    EXPECT_TRUE(track) << core_error_message(track.error());
    if (!track) return std::nullopt;
    return track->map;
  }();
  return made ? &*made : nullptr;
}

TEST(EditSearchOnASong, EachLengthGetsEditsOnBarLinesKeepingAHookPhraseAndEndingProperly) {
  const structure::StructureMap* map = analysed_song_map();
  ASSERT_NE(map, nullptr);
  const std::uint64_t n = map->bars.size() - 1;
  for (const double x : {60.0, 30.0, 15.0}) {
    SCOPED_TRACE(x);
    const SearchResult found = search_own_ending_first(*map, map->similarity, x, x <= 15 ? 2 : 4);
    ASSERT_FALSE(found.summary.refusal) << *found.summary.refusal;
    ASSERT_FALSE(found.summary.picks.empty());
    EXPECT_LE(found.summary.picks.size(), 3U);
    for (const cutdown::Candidate& pick : found.summary.picks) {
      SCOPED_TRACE(pick.kind);
      ASSERT_TRUE(pick.confidence);
      double before_last = 0;
      for (std::size_t k = 0; k < pick.segments.size(); ++k) {
        const auto [a, b] = pick.segments[k];
        EXPECT_LT(a, b);
        EXPECT_LE(b, n);
        if (k > 0) {
          EXPECT_LT(pick.segments[k - 1].second, a);  // every join skips forward
        }
        if (k + 1 < pick.segments.size()) before_last += map->bars[b] - map->bars[a];
      }
      EXPECT_TRUE(std::any_of(found.summary.phrases.begin(), found.summary.phrases.end(), [&](const BarSegment& p) {
        return std::any_of(pick.segments.begin(), pick.segments.end(),
                           [&](const BarSegment& s) { return s.first <= p.first && p.second <= s.second; });
      }));
      const auto [e, last_end] = pick.segments.back();
      if (pick.end_kind == "button") {
        ASSERT_TRUE(pick.button_bar && pick.button);
        EXPECT_EQ(*pick.button_bar, last_end);
        EXPECT_LT(last_end, n);
        EXPECT_NEAR(before_last + map->bars[last_end] - map->bars[e] + *pick.button, x, 1e-3);
      } else {
        ASSERT_EQ(pick.end_kind, "real");
        EXPECT_EQ(last_end, n);
        // Played up to the final hit, then the kept tail and the time still to fill, with any lead-in before it.
        const double played =
            before_last + *map->ending.hit - map->bars[e] + *pick.tail_kept + *pick.pad + pick.pickup.value_or(0.0);
        EXPECT_NEAR(played, x, 0.02);
      }
    }
  }
}

TEST(EditSearchOnASong, TooShortAndLongerThanTheSongAreRefusedInOneSentence) {
  const structure::StructureMap* map = analysed_song_map();
  ASSERT_NE(map, nullptr);
  const SearchResult five = search_own_ending_first(*map, map->similarity, 5, 2);
  EXPECT_TRUE(five.summary.picks.empty());
  ASSERT_FALSE(five.summary.phrases.empty());
  double shortest = 1e9;
  for (const auto& [a, b] : five.summary.phrases) shortest = std::min(shortest, map->bars[b] - map->bars[a]);
  EXPECT_EQ(five.summary.refusal, fmt::format("the hook is {:.0f} s, longer than 5 s", shortest));

  const SearchResult long_one = search_own_ending_first(*map, map->similarity, 200, 4);
  EXPECT_TRUE(long_one.summary.picks.empty());
  EXPECT_EQ(long_one.summary.refusal, "no whole bars add up to 200 s with the ending");
}

}  // namespace
}  // namespace vorn::edits
