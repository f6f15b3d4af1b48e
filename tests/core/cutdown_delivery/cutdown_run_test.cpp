// Runs of the cutdown writer on a generated song with a synth lead and no sung part, analysed as the program
// analyses a track folder: its instrumental mix would be the full mix, so a run asking for only that makes no
// audio and must say so; two runs into one destination at once each end with a folder of their own.

#include "core/cutdown_delivery/cutdown_run.hpp"

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <filesystem>
#include <memory>
#include <nlohmann/json.hpp>
#include <optional>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/text_forms.hpp"
#include "core/cutdown/render_profiles.hpp"
#include "core/cutdown_delivery/delivery.hpp"
#include "core/edits/listening.hpp"
#include "tests/support/cutdown_analysis.hpp"
#include "tests/support/structure_songs.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::cutdown_delivery {
namespace {

namespace fs = std::filesystem;

// One song for every case, 20 bars at 120 bpm: it takes seconds to make and analyse.
const edits::CutdownPlanner* analysed_song() {
  static const edits::CutdownPlanner* const planner = test::planner_kept_to_exit(test::SongPlan{
      .bpm = 120,
      .sections = test::kTwentyBarForm,
      .lead = test::SongLead::Synth,
      .ending = test::SongEnding::RingingHit,
      .seed = 29,
      .title = "Song",
  });
  return planner;
}

const edits::ChoicePreferences kNoHistory{};

// The lengths delivered as the command delivers them; a length in `refuse` is refused with the sentence given.
RunChoices choices_of(const edits::CutdownPlanner& planner, std::vector<double> lengths,
                      std::optional<double> refuse = std::nullopt) {
  RunChoices choices;
  choices.lengths = lengths;
  choices.deliver = [&planner, lengths, refuse](std::size_t index) -> Result<edits::MadeCutdown> {
    if (refuse && lengths.at(index) == *refuse) return std::unexpected(message_error("Too short for this song."));
    const DeliveryTools tools{.listener = &test::join_checks_alone(), .cancel = nullptr, .memory_budget = {}};
    Choice choice;
    choice.length = lengths.at(index);
    return deliver_cutdowns(planner, planner.prepared(cutdown::spectral_shape_measures()), choice, kNoHistory, tools);
  };
  return choices;
}

CutdownOptions options_of(std::vector<std::string> mixes, bool full_length,
                          audio::SampleFormat format = audio::SampleFormat::I24) {
  CutdownOptions options;
  options.mix_types = std::move(mixes);
  options.full_length = full_length;
  options.format = format;
  return options;
}

std::vector<std::string> entries_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  return names;
}

#define REQUIRE_SONG()                                        \
  ASSERT_TRUE(analysed_song()) << "the song wasn't analysed"; \
  const edits::CutdownPlanner& planner = *analysed_song()

constexpr std::string_view kSameAsFull = "not made, same as the full mix (no vocal stems found).";

TEST(CutdownRun, ARunWhoseMixesMakeNoAudioSaysWhyAndLeavesNoFolder) {
  REQUIRE_SONG();
  struct Case {
    const char* name;
    std::vector<std::string> mixes;
    bool full_length;
    std::optional<double> refused;
    std::string sentence;
  };
  const std::string instrumental(kSameAsFull);
  const Case cases[] = {
      {"instrumental alone",
       {"instrumental"},
       false,
       std::nullopt,
       "Nothing was made. 15 s instrumental: " + instrumental},
      {"instrumental, full length too",
       {"instrumental"},
       true,
       std::nullopt,
       "Nothing was made. 15 s instrumental: " + instrumental + " Full-length instrumental: " + instrumental},
      {"the one length refused, full length too",
       {"instrumental"},
       true,
       15.0,
       "Nothing was made. Too short for this song. Full-length instrumental: " + instrumental},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.name);
    test::TempDir destination;
    const CutdownOptions options = options_of(c.mixes, c.full_length);
    const std::atomic<bool> cancel{false};
    const auto result =
        run_cutdowns(planner, options, choices_of(planner, {15.0}, c.refused), destination.path(), cancel, {});
    ASSERT_FALSE(result) << "made " << result->out_dir;
    EXPECT_EQ(core_error_message(result.error()), c.sentence);
    EXPECT_TRUE(entries_in(destination.path()).empty()) << "not even a hidden work folder";
  }
}

TEST(CutdownRun, AFullLengthMixThatDoesntExistGetsItsNoteBesideTheMixesMade) {
  REQUIRE_SONG();
  test::TempDir destination;
  // Written as float, so that no note of a mix over full scale comes between.
  const CutdownOptions options = options_of({"instrumental", "underscore"}, true, audio::SampleFormat::F32);
  const std::atomic<bool> cancel{false};
  std::vector<nlohmann::json> writing;
  const progress::ProgressChannel channel = [&](std::string_view text) {
    const auto event = nlohmann::json::parse(text);
    if (event.value("type", "") == "writing") writing.push_back(event);
    return true;
  };
  const auto result = run_cutdowns(planner, options, choices_of(planner, {15.0}), destination.path(), cancel, channel);
  ASSERT_TRUE(result) << core_error_message(result.error());
  // The mixes not made are no part of the count: the last message says every file there is was written.
  ASSERT_FALSE(writing.empty());
  EXPECT_EQ(writing.back()["done"], 2);
  EXPECT_EQ(writing.back()["total"], 2);
  EXPECT_EQ(result->notes, (std::vector<std::string>{"15 s instrumental: " + std::string(kSameAsFull),
                                                     "Full-length instrumental: " + std::string(kSameAsFull)}));
  ASSERT_EQ(result->edits.size(), 1u);
  EXPECT_EQ(result->edits[0].files.size(), 1u) << "the underscore cut";
}

// Stem names alike but for case or for how an accent is written are one file on Windows and macOS disks.
TEST(CutdownRun, StemNamesOneDiskWouldTakeForOneAreWrittenApart) {
  REQUIRE_SONG();
  cutdown::AnalysedTrack renamed_track = planner.analysed();
  auto& stems = renamed_track.stems.stems;
  ASSERT_GE(stems.size(), 4u);
  stems[0].name = "Bass";
  stems[1].name = "BASS";
  stems[2].name = "Caf\u00e9";
  stems[3].name = "CAFE\u0301";
  const edits::CutdownPlanner renamed(std::move(renamed_track));
  test::TempDir destination;
  CutdownOptions options = options_of({"full"}, false, audio::SampleFormat::F32);
  options.stems = true;
  const std::atomic<bool> cancel{false};
  const auto result = run_cutdowns(renamed, options, choices_of(renamed, {15.0}), destination.path(), cancel, {});
  ASSERT_TRUE(result) << core_error_message(result.error());
  std::vector<std::string> stem_files;
  for (const auto& file : result->files) {
    if (file.starts_with("Stems/")) stem_files.push_back(fs::path(file).filename().string());
  }
  for (const std::string name : {"Bass.wav", "BASS_.wav", "Caf\u00e9.wav", "CAFE\u0301_.wav"}) {
    EXPECT_NE(std::ranges::find(stem_files, name), stem_files.end()) << name;
  }
  std::set<std::string> keys;
  for (const auto& name : stem_files) keys.insert(file_name_key(name));
  EXPECT_EQ(keys.size(), stem_files.size());
}

// The run writes into a hidden work folder first; one that can't be made is told under the folder's own name.
TEST(CutdownRun, AWorkFolderThatCantBeMadeIsToldUnderTheFoldersName) {
  REQUIRE_SONG();
  test::TempDir dir;
  const fs::path destination = dir.write("Out", "a file where the folder should be");
  const std::atomic<bool> cancel{false};
  const auto result =
      run_cutdowns(planner, options_of({"full"}, false), choices_of(planner, {15.0}), destination, cancel, {});
  ASSERT_FALSE(result) << "made " << result->out_dir;
  const std::string message = core_error_message(result.error());
  EXPECT_NE(message.find((destination / "Song Cutdowns").string()), std::string::npos) << message;
  EXPECT_EQ(message.find("vorn-partial"), std::string::npos) << message;
}

TEST(CutdownRun, TwoRunsIntoOneDestinationAtOnceEachFinishInAFolderOfItsOwn) {
  REQUIRE_SONG();
  test::TempDir destination;
  const CutdownOptions options = options_of({"full"}, false);
  const std::atomic<bool> cancel{false};
  const RunChoices choices = choices_of(planner, {15.0, 30.0});

  // The second run starts, and finishes, while the first is writing its files.
  std::optional<Result<CutdownRunResult>> second;
  bool started = false;
  const progress::ProgressChannel first_channel = [&](std::string_view text) {
    if (!started && text.find("\"writing\"") != std::string_view::npos) {
      started = true;
      std::thread other([&] { second = run_cutdowns(planner, options, choices, destination.path(), cancel, {}); });
      other.join();
    }
    return true;
  };
  std::optional<Result<CutdownRunResult>> first;
  std::thread one([&] { first = run_cutdowns(planner, options, choices, destination.path(), cancel, first_channel); });
  one.join();

  ASSERT_TRUE(started) << "the first run wrote nothing";
  ASSERT_TRUE(first && second);
  ASSERT_TRUE(*first) << core_error_message(first->error());
  ASSERT_TRUE(*second) << core_error_message(second->error());
  EXPECT_EQ((*second)->out_dir, destination.path() / "Song Cutdowns") << "the run that finished first";
  EXPECT_EQ((*first)->out_dir, destination.path() / "Song Cutdowns 2");
  for (const auto* run : {&**first, &**second}) {
    for (const auto& file : run->files) EXPECT_TRUE(fs::is_regular_file(run->out_dir / file)) << file;
  }
  std::vector<std::string> names = entries_in(destination.path());
  std::sort(names.begin(), names.end());
  EXPECT_EQ(names, (std::vector<std::string>{"Song Cutdowns", "Song Cutdowns 2"})) << "no work folder left";
}

// A title that makes no name of its own, once the dots and spaces a file name can't start or end with are gone,
// names the folder and its files after the track, as a blank one does; they lost the title altogether.
TEST(CutdownRun, ATitleOfDotsAloneNamesTheFolderAndFilesAfterTheTrack) {
  REQUIRE_SONG();
  struct Case {
    const char* title;
    const char* folder;
    const char* file;
  };
  const Case cases[] = {
      {"..", "Song Cutdowns", "Song 15.wav"},
      {". . .", "Song Cutdowns", "Song 15.wav"},
      {"Tide.", "Tide. Cutdowns", "Tide. 15.wav"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.title);
    test::TempDir destination;
    CutdownOptions options = options_of({"full"}, false);
    options.title = c.title;
    const std::atomic<bool> cancel{false};
    const auto result = run_cutdowns(planner, options, choices_of(planner, {15.0}), destination.path(), cancel, {});
    ASSERT_TRUE(result) << core_error_message(result.error());
    EXPECT_EQ(result->out_dir, destination.path() / c.folder);
    ASSERT_FALSE(result->files.empty());
    EXPECT_EQ(result->files.front(), c.file);
  }
}

}  // namespace
}  // namespace vorn::cutdown_delivery
