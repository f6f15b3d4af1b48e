// A cutdown run as a script reaches it, through `vorn-audio invoke`: a generated song's folder prepared (and so
// granted), its 30 and 15 second cutdowns made in two mixes beside it, then taken back.

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <sstream>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/file_tree.hpp"
#include "tests/support/invoke_program.hpp"
#include "tests/support/structure_songs.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(CutdownRunProgram, MakesTheCutdownFolderWhoseRecordTheToolsAgreeWithAndTakesItBack) {
  const test::TempDir home;
  const test::TempDir dir;
  const auto song = test::make_song(
      dir.path(), test::SongPlan{.bpm = 120,
                                 .sections = {{"intro", 4}, {"verse", 8}, {"chorus", 8}, {"verse", 8}, {"outro", 4}},
                                 .ending = test::SongEnding::RingingHit,
                                 .seed = 5,
                                 .title = "Tide"});
  ASSERT_TRUE(song);
  const fs::path folder = fs::canonical(song->folder);
  const fs::path out = folder.parent_path() / "Tide Cutdowns";
  const auto before = test::tree_digest(folder);
  const json options = {{"choices", json::array({{{"length", 30}}, {{"length", 15}}})},
                        {"mixTypes", json::array({"full", "instrumental"})},
                        {"format", "i16"}};

  const auto run = test::invoke_program_within(
      std::chrono::seconds(600), VORN_PROGRAM, home.path(),
      {"prepare_source", json({{"path", folder.string()}}).dump(), "cutdown_run",
       json({{"folder", folder.string()}, {"options", options}, {"onEvent", "__CHANNEL__:1"}}).dump()});
  ASSERT_EQ(run.code, 0) << run.errors;
  ASSERT_EQ(run.results.size(), 2u);
  const json& result = run.results[1]["result"];
  EXPECT_EQ(result["outDir"], out.string());
  EXPECT_EQ(run.results[1]["verdict"], nullptr);
  ASSERT_EQ(result["edits"].size(), 2u) << result;
  EXPECT_EQ(result["edits"][0]["length"], 30.0);
  EXPECT_EQ(result["edits"][1]["length"], 15.0);
  for (const auto& edit : result["edits"]) {
    for (const auto& name : edit["files"]) {
      const auto wav = test::decode_wav(out / name.get<std::string>());
      EXPECT_EQ(wav.info.bits_per_sample, 16u) << name;
      EXPECT_NEAR(static_cast<double>(wav.samples.size() / 2) / song->rate, edit["length"].get<double>(), 0.001)
          << name;
    }
  }

  // The record's fingerprints are what sha256sum reads of the same files, and every file the folder holds outside
  // its side folder is among them.
  const json record = json::parse(test::slurp(out / ".vorn" / "Vorn Cutdowns.json"));
  std::vector<std::string> paths;
  for (const auto& print : record["fingerprints"]) paths.push_back((out / print["path"].get<std::string>()).string());
  ASSERT_EQ(paths.size(), 5u) << record["fingerprints"] << " (four mixes and the edit list)";
  std::istringstream lines(test::tool_output("sha256sum", paths));
  std::size_t i = 0;
  for (std::string digest, path; lines >> digest && std::getline(lines >> std::ws, path); ++i) {
    ASSERT_LT(i, paths.size());
    EXPECT_EQ(path, paths[i]);
    EXPECT_EQ(digest, record["fingerprints"][i]["sha256"]) << path;
  }
  EXPECT_EQ(i, paths.size());

  const auto undo =
      test::invoke_program(VORN_PROGRAM, home.path(), {"cutdown_undo", json({{"folder", out.string()}}).dump()});
  ASSERT_EQ(undo.code, 0) << undo.errors;
  ASSERT_EQ(undo.results.size(), 1u);
  // Every file the run listed in its build record, and nothing else: the folder goes and the stems stay.
  EXPECT_EQ(undo.results[0]["removed"], result["files"].size());
  EXPECT_EQ(undo.results[0]["folderKept"], false);
  EXPECT_FALSE(fs::exists(out));
  EXPECT_EQ(test::tree_digest(folder), before);
}

}  // namespace
}  // namespace vorn
