// What the Cutdowns screen keeps on disk, through the program as the page drives it, one process after another and
// two at once: the timed notes, the choice history the runs teach, and the remembered screen with its refusal once
// the stems changed.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <fstream>
#include <future>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/invoke_program.hpp"
#include "tests/support/structure_songs.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

constexpr std::string_view kStale =
    "The stems in this folder have changed since these edits were found: press Find edits again.";

// A run of the program that must answer every command it was given.
std::vector<json> answers_of(const test::ProgramRun& run, std::size_t commands) {
  EXPECT_EQ(run.code, 0) << run.errors;
  EXPECT_EQ(run.results.size(), commands) << run.errors;
  return run.results;
}

// The page is given the track folder first, as it is when the user chooses the stems.
std::vector<std::string> on_folder(const fs::path& folder, std::vector<std::string> commands) {
  std::vector<std::string> args = {"prepare_source", json{{"path", folder.string()}}.dump()};
  args.insert(args.end(), commands.begin(), commands.end());
  return args;
}

// A mark of a moment of an edit the user heard: the 30 s edit of bars 0-4 then 8-16.
std::string mark_at(const fs::path& folder, double time, std::string_view word) {
  const json heard = {{"length", 30},
                      {"candidate", {{"segments", {{0, 4}, {8, 16}}}, {"end_kind", "real"}, {"score", 0.8}}},
                      {"joins", {{{"edit_at", 8.0}}}},
                      {"final_hit", nullptr}};
  return json{{"folder", folder.string()}, {"heard", heard}, {"mixType", "full"}, {"time", time}, {"word", word}}
      .dump();
}

std::vector<fs::path> files_named(const fs::path& root, std::string_view name) {
  std::vector<fs::path> found;
  for (const auto& entry : fs::recursive_directory_iterator(root)) {
    if (entry.path().filename() == name) found.push_back(entry.path());
  }
  return found;
}

std::vector<json> lines_of(const fs::path& file) {
  std::vector<json> lines;
  std::ifstream in(file);
  for (std::string line; std::getline(in, line);) lines.push_back(json::parse(line));
  return lines;
}

class CutdownStoresAcrossRuns : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new test::TempDir;
    auto song = test::make_song(dir_->path(),
                                test::SongPlan{.bpm = 120,
                                               .sections = {{"intro", 4}, {"verse", 8}, {"chorus", 8}, {"outro", 4}},
                                               .ending = test::SongEnding::RingingHit,
                                               .seed = 29,
                                               .title = "Song"});
    if (song) folder_ = new fs::path(fs::canonical(song->folder));
  }
  static void TearDownTestSuite() {
    delete folder_;
    folder_ = nullptr;
    delete dir_;
    dir_ = nullptr;
  }
  void SetUp() override { ASSERT_NE(folder_, nullptr) << "the song could not be made"; }

  static const fs::path& folder() { return *folder_; }
  test::ProgramRun run(const std::vector<std::string>& commands) const {
    return test::invoke_program_within(std::chrono::seconds(240), VORN_PROGRAM, home_.path(),
                                       on_folder(folder(), commands));
  }

  test::TempDir home_;

 private:
  static inline test::TempDir* dir_ = nullptr;
  static inline fs::path* folder_ = nullptr;
};

TEST_F(CutdownStoresAcrossRuns, NotesMarkedByTwoProcessesAtOnceAreAllThereForTheNext) {
  // The first mark analyses the track and leaves the analysis in the cache the two marking processes share.
  const auto first = answers_of(run({"cutdown_mark", mark_at(folder(), 0.25, "ending")}), 2);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(first[1].size(), 1u) << first[1];

  constexpr int kEach = 20;
  const auto marker = [&](double offset, std::string word) {
    std::vector<std::string> commands;
    for (int i = 0; i < kEach; ++i) {
      commands.push_back("cutdown_mark");
      commands.push_back(mark_at(folder(), 1.0 + i + offset, word));
    }
    return run(commands);
  };
  auto one = std::async(std::launch::async, marker, 0.0, "join");
  auto two = std::async(std::launch::async, marker, 0.5, "section");
  answers_of(one.get(), 1 + kEach);
  answers_of(two.get(), 1 + kEach);

  // A new process reads every note, each moment once, the oldest first.
  const auto after =
      answers_of(run({"cutdown_notes", json{{"folder", folder().string()}}.dump(), "cutdown_notes_text", "{}"}), 3);
  ASSERT_EQ(after.size(), 3u);
  const json& notes = after[1];
  ASSERT_EQ(notes.size(), 1u + 2 * kEach) << notes;
  std::multiset<std::string> words;
  std::set<double> times;
  for (const auto& note : notes) {
    words.insert(note["word"].get<std::string>());
    times.insert(note["time"].get<double>());
  }
  EXPECT_EQ(words.count("ending"), 1u);
  EXPECT_EQ(words.count("join"), static_cast<std::size_t>(kEach));
  EXPECT_EQ(words.count("section"), static_cast<std::size_t>(kEach));
  EXPECT_EQ(times.size(), notes.size()) << "every moment kept once";
  EXPECT_EQ(notes[0]["word"], "ending");
  EXPECT_EQ(after[2]["count"], notes.size());
}

TEST_F(CutdownStoresAcrossRuns, ChoicesOfTwoRunsAtOnceAreAllInTheHistoryAndBothFoldersAreMade) {
  const auto cutdown_run = [&] {
    return run({"cutdown_run", json{{"folder", folder().string()},
                                    {"destination", (home_ / "Out").string()},
                                    {"options",
                                     {{"choices", json::array({{{"length", 30}, {"candidate", 0}, {"chose", true}},
                                                               {{"length", 15}, {"candidate", 0}, {"chose", true}}})},
                                      {"mixTypes", json::array({"full"})}}},
                                    {"onEvent", "channel"}}
                                   .dump()});
  };
  fs::create_directories(home_ / "Out");
  // Two windows of the program making the same track's cutdowns into one folder at once, the user having chosen
  // the first offered edit of each length.
  auto one = std::async(std::launch::async, cutdown_run);
  auto two = std::async(std::launch::async, cutdown_run);
  const auto first = answers_of(one.get(), 2);
  const auto second = answers_of(two.get(), 2);
  ASSERT_EQ(first.size(), 2u);
  ASSERT_EQ(second.size(), 2u);
  const std::set<std::string> folders = {first[1]["result"]["outDir"].get<std::string>(),
                                         second[1]["result"]["outDir"].get<std::string>()};
  EXPECT_EQ(folders, (std::set<std::string>{(home_ / "Out" / "Song Cutdowns").string(),
                                            (home_ / "Out" / "Song Cutdowns 2").string()}));

  const auto history = files_named(home_.path(), "cutdown-choices.jsonl");
  ASSERT_EQ(history.size(), 1u);
  const auto records = lines_of(history[0]);
  EXPECT_EQ(records.size(), 4u) << "a record for each length of each run";
  std::multiset<double> lengths;
  for (const auto& record : records) lengths.insert(record["length"].get<double>());
  EXPECT_EQ(lengths, (std::multiset<double>{15, 15, 30, 30}));
}

TEST_F(CutdownStoresAcrossRuns, TheRememberedScreenComesBackInTheNextRunAndIsRefusedOnceAStemChanged) {
  const fs::path copy = home_ / "Copy";
  fs::copy(folder(), copy, fs::copy_options::recursive);
  const auto in_copy = [&](std::vector<std::string> commands) {
    return test::invoke_program_within(std::chrono::seconds(60), VORN_PROGRAM, home_.path(),
                                       on_folder(copy, std::move(commands)));
  };
  const std::string folder_arg = json{{"folder", copy.string()}}.dump();
  const auto keyed = answers_of(in_copy({"cutdown_stems_key", folder_arg}), 2);
  ASSERT_EQ(keyed.size(), 2u);
  const json state = {{"lengths", {60, 30, 15}}, {"found", true}};
  answers_of(in_copy({"cutdown_memory_save",
                      json{{"folder", copy.string()}, {"stemsKey", keyed[1]}, {"state", state}}.dump()}),
             2);

  const auto kept = answers_of(in_copy({"cutdown_memory_load", folder_arg}), 2);
  ASSERT_EQ(kept.size(), 2u);
  EXPECT_EQ(kept[1], json({{"state", state}, {"stale", nullptr}}));

  // A stem bounced again: same name, new sound.
  std::ofstream(copy / "Bass.wav", std::ios::binary | std::ios::app) << std::string(4, '\0');
  const auto changed = answers_of(in_copy({"cutdown_memory_load", folder_arg}), 2);
  ASSERT_EQ(changed.size(), 2u);
  EXPECT_EQ(changed[1]["stale"], kStale);
}

}  // namespace
}  // namespace vorn
