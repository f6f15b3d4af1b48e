// A cutdown run killed with SIGKILL at each of its progress messages, as a power cut would stop it: no folder is
// left under a name the user sees unless it is the whole cutdown folder, the stems are byte for byte what they were,
// and the next run makes the folder.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/file_tree.hpp"
#include "tests/support/killed_run.hpp"
#include "tests/support/structure_songs.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// Everything directly in `folder`, hidden names included.
std::vector<std::string> all_entries(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// The names a user sees directly in `folder`, in order.
std::vector<std::string> visible_sorted(const fs::path& folder) {
  auto names = test::visible_entries(folder);
  std::sort(names.begin(), names.end());
  return names;
}

// A finished cutdown folder holds its edit list and its hidden run record beside the audio it lists.
bool is_whole_cutdown_folder(const fs::path& folder, std::size_t audio_files) {
  std::size_t wavs = 0;
  bool edit_list = false;
  for (const auto& entry : fs::directory_iterator(folder)) {
    const std::string name = entry.path().filename().string();
    wavs += entry.path().extension() == ".wav" ? 1 : 0;
    edit_list = edit_list || entry.path().extension() == ".csv";
  }
  return wavs == audio_files && edit_list && fs::is_directory(folder / ".vorn") && !fs::is_empty(folder / ".vorn");
}

TEST(CutdownRunInterruption, AKillAtAnyProgressMessageLeavesNoVisibleFolderAndTheStemsUntouched) {
  const test::TempDir home;
  const test::TempDir work;
  const auto song = test::make_song(
      work.path(), test::SongPlan{.bpm = 120,
                                  .sections = {{"intro", 4}, {"verse", 8}, {"chorus", 8}, {"verse", 8}, {"outro", 4}},
                                  .ending = test::SongEnding::RingingHit,
                                  .seed = 23,
                                  .title = "Song"});
  ASSERT_TRUE(song);
  const fs::path folder = fs::canonical(song->folder);
  const fs::path parent = folder.parent_path();
  const auto stems_before = test::tree_digest(folder);
  // The page is given the track folder first, as it is when the user chooses the stems.
  const std::vector<std::string> args = {"prepare_source", json{{"path", folder.string()}}.dump(), "cutdown_run",
                                         json{{"folder", folder.string()},
                                              {"options",
                                               {{"choices", json::array({{{"length", 30}}, {{"length", 15}}})},
                                                {"mixTypes", json::array({"full", "instrumental"})}}},
                                              {"onEvent", "channel"}}
                                             .dump()};
  constexpr std::size_t kAudioFiles = 4;  // two lengths in two mixes

  std::multiset<std::string> killed_at;
  for (std::size_t point = 0;; ++point) {
    std::size_t seen = 0;
    std::string type;
    const auto run = test::run_and_kill(VORN_PROGRAM, home.path(), args, [&](const json& line) {
      type = line["message"].value("type", "");
      return seen++ == point;
    });
    if (!run.killed) {
      EXPECT_EQ(run.exit_code, 0) << "the run failed on its own before message " << point << ": " << run.errors;
      break;
    }
    SCOPED_TRACE("killed at message " + std::to_string(point) + " (" + type + ")");
    killed_at.insert(type);
    EXPECT_EQ(test::tree_digest(folder), stems_before);
    const auto visible = visible_sorted(parent);
    if (visible.size() == 2) {
      // A child as quick as the kill may have named its folder after the last message; then it is whole.
      EXPECT_EQ(visible, (std::vector<std::string>{"Song", "Song Cutdowns"}));
      EXPECT_TRUE(is_whole_cutdown_folder(parent / "Song Cutdowns", kAudioFiles));
      fs::remove_all(parent / "Song Cutdowns");
    } else {
      EXPECT_EQ(visible, std::vector<std::string>{"Song"});
    }
    ASSERT_LT(point, 40u) << "the run never finished";
  }

  EXPECT_EQ(killed_at.count("measuring"), 1u);
  EXPECT_EQ(killed_at.count("rendering"), 2u);
  EXPECT_EQ(killed_at.count("writing"), kAudioFiles);
  EXPECT_EQ(test::tree_digest(folder), stems_before);
  // The run that finished made the one folder; what the killed runs staged stays hidden until it is stale enough to
  // be swept (a live run's staging is never taken from it).
  EXPECT_EQ(visible_sorted(parent), (std::vector<std::string>{"Song", "Song Cutdowns"}));
  for (const auto& name : all_entries(parent)) {
    // Each run stages under a number of its own: ".Song Cutdowns-N.vorn-partial-PID".
    static const std::regex staged(R"(\.Song Cutdowns-[0-9]+\.vorn-partial-[0-9]+)");
    if (name.starts_with(".")) EXPECT_TRUE(std::regex_match(name, staged)) << name;
  }
  EXPECT_TRUE(is_whole_cutdown_folder(parent / "Song Cutdowns", kAudioFiles));
}

}  // namespace
}  // namespace vorn
