/*
 * Checks how much memory a cutdown analysis may take, how much a track is estimated to need, and
 * what the budgeted analysis returns. The budget and estimate tests compare exact byte counts,
 * using small constant WAV files written to a temporary folder. The analysis tests generate a
 * whole song, collect its stems from disk and run the analysis more than once on one cache folder,
 * so a later call can be answered from what an earlier one stored. Both of them need the beat
 * model path to be set before the first analysis.
 */
#include "core/cutdown/memory_budget.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/analysis/beats.hpp"
#include "core/base/error.hpp"
#include "core/structure/track_stems.hpp"
#include "tests/support/structure_songs.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::cutdown {
namespace {

TEST(AnalysisMemoryBudget, IsThreeFifthsOfTheMachineBetweenTwoAndSixGibibytes) {
  // An empty memory stands for a machine whose size isn't known; it gets the upper limit.
  struct Case {
    std::optional<std::uint64_t> memory;
    std::uint64_t budget;
    const char* shown;
  };
  // The fifth is taken before multiplying by three: 8,589,934,592 / 5 is 1,717,986,918 in whole
  // bytes, times 3 gives 5,153,960,754, one less than multiplying first would. Three fifths of 2
  // GiB falls under the lower limit and three fifths of 64 GiB goes over the upper one, so those
  // two cases show the limits themselves.
  for (const Case& c : {Case{8'589'934'592, 5'153'960'754, "5.2 GB"}, Case{2'147'483'648, 2'147'483'648, "2.1 GB"},
                        Case{68'719'476'736, 6'442'450'944, "6.4 GB"}, Case{std::nullopt, 6'442'450'944, "6.4 GB"}}) {
    const std::uint64_t budget = analysis_memory_budget(c.memory);
    EXPECT_EQ(budget, c.budget);
    // A need exactly equal to the budget is still accepted.
    EXPECT_TRUE(check_memory_budget(budget, budget));
    // 7.3 GB is above even the largest budget, so each case is refused. The message counts in
    // decimal gigabytes, which is why 6 GiB reads as 6.4 GB.
    const auto refused = check_memory_budget(7'300'000'000, budget);
    ASSERT_FALSE(refused);
    EXPECT_EQ(core_error_message(refused.error()),
              std::string("This track would need about 7.3 GB of memory for Cutdowns, more than the ") + c.shown +
                  " Vorn allows itself on this computer. Group the stems first (Send stems, grouped), then make "
                  "cutdowns from those.");
  }
}

// Writes one mono 16-bit file per name, all with the same constant sample, and lists them in the
// order given. The estimates below still count each of these identical files as a stem of its own.
structure::TrackStems stems_named(const std::filesystem::path& folder, const std::vector<std::string>& names,
                                  std::uint32_t rate, std::size_t frames) {
  structure::TrackStems track;
  track.title = folder.filename().string();
  for (const auto& name : names) {
    const auto path = folder / (name + ".wav");
    test::write_wav(path, rate, 1, audio::SampleFormat::I16, std::vector<float>(frames, 0.1f));
    track.stems.push_back({path, name});
  }
  return track;
}

TEST(AnalysisMemoryBudget, TheEstimateReadsTheHeadersOfTheStemsThatTakePart) {
  const test::TempDir dir;
  // Two stems of 1.5 s at 48 kHz and a click, which takes no part: (8 × 2 + 40) × 72,000 + 4 × 2 × 33,075.
  EXPECT_EQ(estimate_analysis_memory(stems_named(dir / "Song", {"Bass", "Keys", "Click"}, 48'000, 72'000)), 4'296'600u);
  // A file that isn't audio still counts as a stem but gives no rate or length; the longest stem sets the length.
  auto track = stems_named(dir / "Mixed", {"Bass", "Keys"}, 44'100, 44'100);
  std::ofstream(dir / "Mixed" / "Pad.wav") << "not a wav";
  // Put first in the list, so an estimate that took its rate or length from the first stem alone
  // would fail. With three stems the sum is 64 × 44,100 + 12 × 22,050 = 3,087,000 bytes.
  track.stems.insert(track.stems.begin(), {dir / "Mixed" / "Pad.wav", "Pad"});
  EXPECT_EQ(estimate_analysis_memory(track), (8u * 3 + 40) * 44'100 + 4u * 3 * 22'050);
  // Only tracks to skip: nothing is estimated.
  EXPECT_EQ(estimate_analysis_memory(stems_named(dir / "Guides", {"Click", "Guide Vox"}, 48'000, 48'000)), 0u);
}

TEST(AnalysisMemoryBudget, ThirteenStemsOrMoreCountAsNine) {
  const test::TempDir dir;
  std::vector<std::string> twelve = {"Kick", "Snare",   "Bass",  "Keys", "Piano", "Pad",
                                     "Gtr",  "Strings", "Brass", "Vox",  "Bvs",   "Fx"};
  const auto at_twelve = estimate_analysis_memory(stems_named(dir / "Twelve", twelve, 8'000, 8'000));
  // The second term stays at 22,050 per second of audio although these files are at 8 kHz. Twelve
  // stems give 136 × 8,000 + 48 × 22,050 = 2,146,400 bytes.
  EXPECT_EQ(at_twelve, (8u * 12 + 40) * 8'000 + 4u * 12 * 22'050);
  twelve.push_back("Perc");
  // One stem more lowers the estimate, to 112 × 8,000 + 36 × 22,050 = 1,689,800 bytes.
  EXPECT_EQ(estimate_analysis_memory(stems_named(dir / "Thirteen", twelve, 8'000, 8'000)),
            (8u * 9 + 40) * 8'000 + 4u * 9 * 22'050);
}

TEST(AnalyseWithMemoryBudget, AGeneratedSongIsAnalysedOnceAndThenComesFromTheCache) {
  const test::TempDir dir;
  const auto song =
      test::make_song(dir.path(), test::SongPlan{.bpm = 120,
                                                 .sections = {{"intro", 2}, {"verse", 4}, {"chorus", 4}, {"outro", 2}},
                                                 .seed = 3,
                                                 .title = "Cached Song"});
  ASSERT_TRUE(song);
  // The state outlives a single test, so the path is set only if nothing has asked for the model
  // yet.
  if (analysis::beat_model_state() == analysis::BeatModelState::NotAskedYet) {
    analysis::set_beats_model_path(std::filesystem::path(VORN_PROGRAM).parent_path() / "resources" / "models" /
                                   "beats.onnx");
  }
  const auto track = structure::collect_track_stems(song->folder);
  ASSERT_GE(track.stems.size(), 2u);
  const auto cache = dir / "cache";
  const std::atomic<bool> cancel{false};
  int measures = 0;
  // Counts how often a measure is created, not how often it is called. The measure itself gives no
  // shape for any range, which the analysis has to accept.
  const NewShapeMeasure counting = [&measures]() -> SpectralShapeMeasure {
    ++measures;
    return [](std::span<const structure::StereoFrame>, std::uint32_t, std::int64_t, std::int64_t) {
      return std::optional<std::vector<double>>{};
    };
  };

  const auto first = analyse_with_memory_budget(track, cache, cancel, counting);
  ASSERT_TRUE(first) << core_error_message(first.error());
  EXPECT_EQ(measures, 1);
  EXPECT_EQ(std::distance(std::filesystem::directory_iterator(cache), std::filesystem::directory_iterator{}), 1);
  EXPECT_GE(first->map.bars.size(), 5u);
  // The working signals are gone from the result, while the stems' audio is still there and is
  // compared further down.
  for (const auto& stem : first->stems.stems) EXPECT_TRUE(stem.signal.empty()) << stem.name;

  const auto second = analyse_with_memory_budget(track, cache, cancel, counting);
  ASSERT_TRUE(second) << core_error_message(second.error());
  // Still one: the second call made no new measure, so its result came from the cache.
  EXPECT_EQ(measures, 1);
  EXPECT_EQ(second->map, first->map);
  EXPECT_EQ(second->roles, first->roles);
  EXPECT_EQ(second->stems.stems.size(), first->stems.stems.size());
  EXPECT_EQ(second->stems.stems.front().audio, first->stems.stems.front().audio);

  // The cache already holds this track's result, yet a cancel flag that is set before the call
  // still ends in Cancelled.
  const std::atomic<bool> stopped{true};
  const auto cancelled = analyse_with_memory_budget(track, cache, stopped, counting);
  ASSERT_FALSE(cancelled);
  EXPECT_TRUE(cancelled.error().is<error::Cancelled>());
}

TEST(AnalyseWithMemoryBudget, CopiesOfAStemAreLeftOutOfTheAnalysisAndListedWithTheStemTheyCopy) {
  const test::TempDir dir;
  const auto song = test::make_song(
      dir.path(), test::SongPlan{.bpm = 120, .sections = {{"verse", 4}, {"chorus", 4}}, .seed = 5, .title = "Twice"});
  ASSERT_TRUE(song);
  ASSERT_GE(song->stems.size(), 3u);
  if (analysis::beat_model_state() == analysis::BeatModelState::NotAskedYet) {
    analysis::set_beats_model_path(std::filesystem::path(VORN_PROGRAM).parent_path() / "resources" / "models" /
                                   "beats.onnx");
  }
  // Taken before the copies are written, so these are the names and the order that the analysis
  // must keep.
  std::vector<std::string> parts;
  for (const auto& stem : structure::collect_track_stems(song->folder).stems) parts.push_back(stem.name);
  const std::filesystem::path first = song->stems[0].path;
  const std::filesystem::path second = song->stems[1].path;
  const std::filesystem::path copy = song->folder / (second.stem().string() + " copy.wav");
  // Same file name as its original but one folder down, so the reason has to name the folder to
  // tell the two apart.
  const std::filesystem::path old = song->folder / "old" / first.filename();
  std::filesystem::copy_file(second, copy);
  std::filesystem::create_directories(old.parent_path());
  std::filesystem::copy_file(first, old);
  const auto track = structure::collect_track_stems(song->folder);
  ASSERT_EQ(track.stems.size(), parts.size() + 2);

  const std::atomic<bool> cancel{false};
  const NewShapeMeasure none = []() -> SpectralShapeMeasure {
    return [](std::span<const structure::StereoFrame>, std::uint32_t, std::int64_t, std::int64_t) {
      return std::optional<std::vector<double>>{};
    };
  };
  // Both passes use the same cache folder: the first fills it and the second can read from it, so
  // the list of copies must survive being stored.
  for (const auto& cache : {std::optional<std::filesystem::path>(dir / "cache"), std::optional(dir / "cache")}) {
    const auto analysed = analyse_with_memory_budget(track, cache, cancel, none);
    ASSERT_TRUE(analysed) << core_error_message(analysed.error());
    std::vector<std::string> summed;
    for (const auto& stem : analysed->stems.stems) summed.push_back(stem.name);
    EXPECT_EQ(summed, parts);
    EXPECT_EQ(analysed->track.stems, track.stems) << "the listing stays whole: the stems' keys are taken over it";
    std::vector<std::string> left_out;
    for (const auto& other : analysed->stems.copies) {
      left_out.push_back(other.path.filename().string() + ": " + structure::left_out_reason(other));
    }
    EXPECT_EQ(left_out,
              (std::vector<std::string>{copy.filename().string() + ": the same audio as " + second.filename().string() +
                                            ": a copy, left out so its part plays once",
                                        first.filename().string() + ": in old/, the same audio as " +
                                            first.filename().string() + ": a copy, left out so its part plays once"}));
  }
}

}  // namespace
}  // namespace vorn::cutdown
