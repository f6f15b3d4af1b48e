// The search held to generated songs whose bars, sections and ending are known from their plans, analysed as the
// program analyses a track folder: find edits makes 60, 30 and 15 s cutdowns on whole bars that keep the hook
// whole and end on the song's ending or a button, the track map refuses what no edit fits, another edit answers
// every change it is asked for, and the find-edits cache gives the same edit back for the same search only.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/analysis/beats.hpp"
#include "core/cutdown/memory_budget.hpp"
#include "core/edits/another_edit.hpp"
#include "core/edits/find_cache.hpp"
#include "core/edits/find_edits.hpp"
#include "core/edits/listening.hpp"
#include "core/edits/planner.hpp"
#include "core/edits/preview.hpp"
#include "core/edits/variants.hpp"
#include "core/structure/track_stems.hpp"
#include "tests/support/cutdown_analysis.hpp"
#include "tests/support/structure_songs.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::edits {
namespace {

namespace fs = std::filesystem;
using vorn::test::SongEnding;

constexpr std::uint32_t kRate = 48000;

struct AnalysedSong {
  std::unique_ptr<CutdownPlanner> planner;
  std::string error;
};

// Each song is made and analysed once for all the cases: that takes seconds.
const AnalysedSong& song_with(SongEnding ending) {
  static std::map<SongEnding, AnalysedSong>* const songs = new std::map<SongEnding, AnalysedSong>;
  // Kept by value so the made songs are removed when the tests end.
  static const vorn::test::TempDir dir;
  auto [it, fresh] = songs->try_emplace(ending);
  if (!fresh) return it->second;
  const auto song = vorn::test::make_song(
      dir.path(), vorn::test::SongPlan{.bpm = 120,
                                       .sections = {{"intro", 4},
                                                    {"verse", 8},
                                                    {"chorus", 8},
                                                    {"verse", 8},
                                                    {"chorus", 8},
                                                    {"bridge", 4},
                                                    {"chorus", 8},
                                                    {"outro", 4}},
                                       .ending = ending,
                                       .seed = 31 + static_cast<std::uint64_t>(ending),
                                       .title = "Search Song " + std::to_string(static_cast<int>(ending))});
  if (!song) {
    it->second.error = "the song could not be made";
    return it->second;
  }
  auto track = vorn::test::analyse_track_folder(song->folder);
  if (!track) {
    it->second.error = core_error_message(track.error());
    return it->second;
  }
  it->second.planner = std::make_unique<CutdownPlanner>(std::move(*track));
  return it->second;
}

FindEditsData data_of(const CutdownPlanner& planner, FindEditsMemory* memory = nullptr) {
  return FindEditsData{
      .source = {planner.prepared(cutdown::spectral_shape_measures()), planner.stems(), &planner.tails()},
      .cancel = nullptr,
      .memory = memory,
      .memory_budget = std::nullopt};
}

const JoinDetectorListener& no_detector() {
  static const JoinDetectorListener listener(std::shared_ptr<const JoinDetector>{});
  return listener;
}

double bars_seconds(const structure::StructureMap& map, const cutdown::Candidate& c) {
  double sum = 0;
  for (const auto& [from, to] : c.segments) sum += map.bars[to] - map.bars[from];
  return sum;
}

struct SongCase {
  SongEnding ending;
  std::string kind;  // the ending the analysis should hear
};

class SearchSongs : public ::testing::TestWithParam<SongCase> {};
class FindEditsSongs : public SearchSongs {};

TEST_P(FindEditsSongs, CutsWholeBarsKeepsTheHookAndEndsOnTheEndingOrAButton) {
  const AnalysedSong& song = song_with(GetParam().ending);
  ASSERT_TRUE(song.planner) << song.error;
  const CutdownPlanner& planner = *song.planner;
  const structure::StructureMap& map = planner.map();
  ASSERT_EQ(map.ending.kind, GetParam().kind);
  ASSERT_TRUE(map.hook);
  const std::uint64_t bars = map.bars.size() - 1;
  const FindEditsData data = data_of(planner);

  for (const double length : {60.0, 30.0, 15.0}) {
    const std::string label = GetParam().kind + " " + std::to_string(length);
    const auto found = cutdown_candidates_for(planner, length);
    ASSERT_FALSE(found->summary.refusal) << label << ": " << *found->summary.refusal;
    const MadeCutdown made = find_edits(data, planner, planner.similarity(), kRate, found->summary, no_detector());
    ASSERT_FALSE(made.refused) << label << ": " << *made.refused;
    ASSERT_TRUE(made.candidate);
    const cutdown::Candidate& c = *made.candidate;

    // Up to three runs of whole bars in playing order, each later than the one before.
    ASSERT_GE(c.segments.size(), 1u) << label;
    EXPECT_LE(c.segments.size(), 3u) << label;
    for (std::size_t k = 0; k < c.segments.size(); ++k) {
      EXPECT_LT(c.segments[k].first, c.segments[k].second) << label;
      EXPECT_LE(c.segments[k].second, bars) << label;
      if (k > 0) {
        EXPECT_LT(c.segments[k - 1].second, c.segments[k].first) << label << " " << c.kind;
      }
    }
    // One of the hook's sections or phrases plays whole inside one run.
    const bool hook_whole = std::any_of(found->summary.phrases.begin(), found->summary.phrases.end(), [&](auto p) {
      return std::any_of(c.segments.begin(), c.segments.end(),
                         [&](auto run) { return run.first <= p.first && p.second <= run.second; });
    });
    EXPECT_TRUE(hook_whole) << label << " " << c.kind;
    EXPECT_FALSE(found->summary.phrases.empty()) << label;

    if (c.end_kind == "button") {
      // A button edit stops on its button's bar line and rings on for the rest of the length.
      ASSERT_TRUE(c.button_bar && c.button) << label;
      EXPECT_EQ(*c.button_bar, c.segments.back().second) << label;
      EXPECT_NEAR(bars_seconds(map, c) + *c.button, length, 0.002) << label;
    } else {
      // The song's own ending: the last run holds its final hit.
      // Only a real ending is one to end on; a fade or a dead stop ends every edit on a button.
      ASSERT_EQ(map.ending.kind, "real ending") << label;
      ASSERT_TRUE(map.ending.hit_bar) << label;
      const std::uint64_t hit = *map.ending.hit_bar;
      EXPECT_LE(c.segments.back().first, hit) << label;
      EXPECT_GT(c.segments.back().second, hit) << label;
      ASSERT_TRUE(map.ending.hit) << label;
      const double before_hit = bars_seconds(map, c) - (map.bars[c.segments.back().second] - *map.ending.hit);
      EXPECT_LE(before_hit, length + 0.002) << label << ": the final hit falls after the length";
    }
    // Rendered to the length, to the frame, in every mix the stems make.
    EXPECT_EQ(made.samples, static_cast<std::uint64_t>(std::llround(length * kRate))) << label;
    ASSERT_TRUE(made.renders);
    for (const MadeRender& render : *made.renders) {
      EXPECT_EQ(render.audio.size(), 2 * made.samples) << label << " " << render.mix;
    }
    EXPECT_EQ(made.joins.size(), c.segments.size() - 1) << label;
  }
}

TEST_P(SearchSongs, TheTrackMapRefusesWhatNoEditFitsWithTheSearchsOwnSentence) {
  const AnalysedSong& song = song_with(GetParam().ending);
  ASSERT_TRUE(song.planner) << song.error;
  const CutdownPlanner& planner = *song.planner;
  const double longer = std::ceil(planner.map().duration) + 20;
  ASSERT_LE(longer, 300);
  const std::vector<double> lengths = {5, longer, 30};
  const auto map = cutdown_preview_map(planner, lengths, {});
  ASSERT_TRUE(map) << core_error_message(map.error());
  ASSERT_EQ(map->lengths.size(), 3u);
  for (const std::size_t i : {0u, 1u}) {
    const PreviewLength& entry = map->lengths[i];
    ASSERT_TRUE(entry.refused) << entry.length;
    EXPECT_NE(*entry.refused, "A cutdown can be 5 to 300 seconds long.");
    EXPECT_FALSE(entry.refused->empty());
    EXPECT_TRUE(entry.candidates.empty()) << entry.length;
  }
  EXPECT_FALSE(map->lengths[2].refused);
  EXPECT_FALSE(map->lengths[2].candidates.empty());
  EXPECT_EQ(map->bars, planner.map().bars);
}

INSTANTIATE_TEST_SUITE_P(Endings, SearchSongs,
                         ::testing::Values(SongCase{SongEnding::RingingHit, "real ending"},
                                           SongCase{SongEnding::Fade, "fades out"},
                                           SongCase{SongEnding::HardStop, "stops dead"}),
                         [](const auto& info) {
                           return std::string(info.param.kind == "real ending" ? "RealEnding"
                                              : info.param.kind == "fades out" ? "Fade"
                                                                               : "HardStop");
                         });
// A song that stops dead gets no 60 s edit whose joins all pass, so only the refusals are held to it here.
INSTANTIATE_TEST_SUITE_P(Endings, FindEditsSongs,
                         ::testing::Values(SongCase{SongEnding::RingingHit, "real ending"},
                                           SongCase{SongEnding::Fade, "fades out"}),
                         [](const auto& info) {
                           return std::string(info.param.kind == "real ending" ? "RealEnding" : "Fade");
                         });

TEST(SearchSongsAnotherEdit, AnswersEveryChangeWithADifferentEditOrItsSentence) {
  const AnalysedSong& song = song_with(SongEnding::RingingHit);
  ASSERT_TRUE(song.planner) << song.error;
  const CutdownPlanner& planner = *song.planner;
  const FindEditsData data = data_of(planner);
  const AskedEditMaker make =
      asked_edit_maker(planner, EditMaking{.data = &data, .listener = &no_detector(), .rate = kRate, .render = {}});
  const double length = 30;
  const auto found = cutdown_candidates_for(planner, length);
  ASSERT_FALSE(found->summary.picks.empty());
  const cutdown::Candidate& current = found->summary.picks.front();
  const std::atomic<bool> stop{false};
  for (const AskChange change : {AskChange::Any, AskChange::Start, AskChange::Ending, AskChange::FewerJoins}) {
    const std::string label = std::to_string(static_cast<int>(change));
    const Ask ask{.length = length, .change = change, .current = edit_id_of(current), .seen = {edit_id_of(current)}};
    const auto tried = another_edit(planner, make, ask, {}, stop);
    ASSERT_TRUE(tried) << label << ": " << core_error_message(tried.error());
    if (!tried->edit) {
      ASSERT_TRUE(tried->none) << label;
      EXPECT_FALSE(tried->none->empty()) << label;
      continue;
    }
    const cutdown::Candidate& edit = *tried->edit;
    EXPECT_FALSE(edit_id_matches(edit_id_of(current), edit)) << label << ": offered the edit being listened to";
    ASSERT_TRUE(tried->made) << label;
    EXPECT_FALSE(tried->made->refused) << label;
    EXPECT_TRUE(tried->made->asked) << label;
    EXPECT_EQ(tried->made->samples, static_cast<std::uint64_t>(length * kRate)) << label;
    switch (change) {
      case AskChange::Start: EXPECT_NE(edit.segments.front().first, current.segments.front().first); break;
      case AskChange::Ending:
        EXPECT_NE(ending_signature(edit.segments, edit.end_kind == "button", length),
                  ending_signature(current.segments, current.end_kind == "button", length));
        break;
      case AskChange::FewerJoins: EXPECT_LT(edit.segments.size(), current.segments.size()); break;
      case AskChange::Any: break;
    }
  }
}

TEST(SearchSongsFindCache, GivesTheSameMadeCutdownForTheSameSearchAndMissesAnyChange) {
  const AnalysedSong& song = song_with(SongEnding::RingingHit);
  ASSERT_TRUE(song.planner) << song.error;
  const CutdownPlanner& planner = *song.planner;
  FindCache cache;
  const FindEditsData data = data_of(planner, &cache);
  const EditSearch search = cutdown_candidates_for(planner, 30)->summary;
  ASSERT_GE(search.picks.size(), 1u);

  const MadeCutdown first = find_edits(data, planner, planner.similarity(), kRate, search, no_detector());
  ASSERT_FALSE(first.refused);
  ASSERT_TRUE(cache.look_up(search, false));
  const MadeCutdown again = find_edits(data, planner, planner.similarity(), kRate, search, no_detector());
  EXPECT_EQ(again.candidate, first.candidate);
  EXPECT_EQ(again.candidate_rank, first.candidate_rank);
  EXPECT_EQ(again.fixes, first.fixes);
  EXPECT_EQ(again.joins, first.joins);
  EXPECT_EQ(again.renders, first.renders);
  EXPECT_EQ(cache.size(), 1u);

  // Every input of the outcome is part of its key.
  EXPECT_FALSE(cache.look_up(search, true)) << "the detector";
  EditSearch longer = search;
  longer.length += 0.001;
  EXPECT_FALSE(cache.look_up(longer, false)) << "the length";
  EditSearch finer = search;
  finer.step = search.step == 1 ? 2 : search.step / 2;
  EXPECT_FALSE(cache.look_up(finer, false)) << "the step";
  EditSearch rescored = search;
  rescored.picks.front().score += 0.01;
  EXPECT_FALSE(cache.look_up(rescored, false)) << "a pick";
  EditSearch fewer = search;
  if (!fewer.top.empty()) {
    fewer.top.pop_back();
    EXPECT_FALSE(cache.look_up(fewer, false)) << "the top list";
  }
}

}  // namespace
}  // namespace vorn::edits
