// Writing tags as scripts reach it, through `vorn-audio invoke`: the plan, the run with its progress on standard
// error, and the undo that puts the originals back.

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "core/os/partial_files.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/invoke_program.hpp"
#include "tests/support/killed_run.hpp"
#include "tests/support/tagged_audio.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

TEST(MetaProgram, PlansWritesInPlaceAndUndoesTheWrite) {
  const test::TempDir home;
  const test::TempDir dir;
  const fs::path root = dir.path() / "Album";
  test::tagged_wav(root, "One.wav", {{metadata::TagField::Title, "One"}}, 1);
  test::tagged_wav(root, "Two/Two.wav", {{metadata::TagField::Title, "Two"}}, 2);
  const auto before = test::tree_digest(root);
  const json request = {{"items",
                         {{{"relPath", "One.wav"}, {"meta", {{"title", "One"}, {"isrc", "gb-abc-26-00012"}}}},
                          {{"relPath", "Two/Two.wav"}, {"meta", {{"title", "Two"}}}}}},
                        {"target", {{"kind", "inPlace"}}}};

  const auto plan = test::invoke_program(VORN_PROGRAM, home.path(),
                                         {"meta_plan", json{{"root", root.string()}, {"request", request}}.dump()});
  ASSERT_EQ(plan.code, 0) << plan.errors;
  ASSERT_EQ(plan.results.size(), 1u);
  EXPECT_EQ(plan.results[0]["writes"], 1);
  EXPECT_EQ(plan.results[0]["unchanged"], 1);
  EXPECT_EQ(plan.results[0]["items"][0]["changes"],
            json::parse(R"([{"field":"isrc","from":null,"to":"GBABC2600012"}])"));

  const auto run = test::invoke_program(
      VORN_PROGRAM, home.path(),
      {"meta_run", json{{"root", root.string()}, {"request", request}, {"onEvent", "channel"}}.dump()});
  ASSERT_EQ(run.code, 0) << run.errors;
  ASSERT_EQ(run.results.size(), 1u);
  EXPECT_EQ(run.results[0]["written"], 1);
  EXPECT_EQ(run.results[0]["skipped"], json::array());
  std::vector<json> progress;
  for (const auto& message : run.messages) progress.push_back(message["message"]);
  EXPECT_EQ(progress, (std::vector<json>{json::parse(R"({"done":0,"total":1,"name":"One.wav"})"),
                                         json::parse(R"({"done":1,"total":1,"name":""})")}));
  EXPECT_EQ(test::tags_of(root / "One.wav").at(metadata::TagField::Isrc), "GBABC2600012");

  const auto undo =
      test::invoke_program(VORN_PROGRAM, home.path(), {"meta_undo_in_place", json{{"root", root.string()}}.dump()});
  ASSERT_EQ(undo.code, 0) << undo.errors;
  ASSERT_EQ(undo.results.size(), 1u);
  EXPECT_EQ(undo.results[0]["restored"], 1);
  EXPECT_EQ(undo.results[0]["backup"], run.results[0]["folder"]);
  auto after = test::tree_digest(root);
  for (const auto& [path, digest] : before) EXPECT_EQ(after.at(path), digest) << path;

  const auto again =
      test::invoke_program(VORN_PROGRAM, home.path(), {"meta_undo_in_place", json{{"root", root.string()}}.dump()});
  EXPECT_NE(again.code, 0);
  EXPECT_NE(again.errors.find("There's no metadata write to undo in this folder."), std::string::npos) << again.errors;
}

// An undo killed while it puts the originals back leaves its hidden copies under names the next job's sweep takes
// once they are stale, so no full-size copy stays in the user's folder for good.
TEST(MetaProgram, AnUndoKilledPartWayLeavesNothingTheSweepKeeps) {
  const test::TempDir home;
  const test::TempDir dir;
  const fs::path root = dir.path() / "Album";
  test::tagged_wav(root, "One.wav", {{metadata::TagField::Title, "One"}}, 1);
  test::tagged_wav(root, "Two.wav", {{metadata::TagField::Title, "Two"}}, 2);
  const json request = {{"items",
                         {{{"relPath", "One.wav"}, {"meta", {{"title", "One (new)"}}}},
                          {{"relPath", "Two.wav"}, {"meta", {{"title", "Two (new)"}}}}}},
                        {"target", {{"kind", "inPlace"}}}};
  const auto write = [&] {
    const auto run = test::invoke_program(
        VORN_PROGRAM, home.path(),
        {"meta_run", json{{"root", root.string()}, {"request", request}, {"onEvent", "channel"}}.dump()});
    ASSERT_EQ(run.code, 0) << run.errors;
  };
  write();
  const auto undo = [&] {
    return std::vector<std::string>{"meta_undo_in_place", json{{"root", root.string()}}.dump()};
  };

  const auto kills = test::kill_at_write_points(VORN_PROGRAM, home.path(), undo, [&](std::uint64_t) {
    const auto long_ago = fs::file_time_type::clock::now() - std::chrono::minutes(11);
    for (const auto& entry : fs::directory_iterator(root)) {
      if (entry.path().filename().string().starts_with(".") && entry.path().filename() != ".vorn-metadata-backup") {
        fs::last_write_time(entry.path(), long_ago);
      }
    }
    os::sweep_stale_partials(root);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(root)) left.push_back(entry.path().filename().string());
    std::ranges::sort(left);
    EXPECT_EQ(left, (std::vector<std::string>{".vorn-metadata-backup", "One.wav", "Two.wav"}));
    // The next try starts from a finished undo and a fresh write, so every write point meets the same work.
    // (A kill after the undo's last write leaves nothing more to undo.)
    const auto finish = test::invoke_program(VORN_PROGRAM, home.path(), undo());
    if (finish.code != 0) {
      ASSERT_NE(finish.errors.find("There's no metadata write to undo in this folder."), std::string::npos)
          << finish.errors;
    }
    write();
  });
  EXPECT_GT(kills, 0u);
}

// An undo of tagged copies killed at any of its writes leaves what the next undo finishes: never the copies' own
// empty folders that the next undo takes for a folder the writer didn't make.
TEST(MetaProgram, AnUndoOfCopiesStoppedAnywhereIsFinishedByTheNext) {
  const test::TempDir home;
  const test::TempDir dir;
  const fs::path root = dir.path() / "Album";
  const fs::path out = dir.path() / "Out";
  fs::create_directories(out);
  test::tagged_wav(root, "One.wav", {{metadata::TagField::Title, "One"}}, 1);
  test::tagged_wav(root, "Disc 2/Two.wav", {{metadata::TagField::Title, "Two"}}, 2);
  const json request = {{"items",
                         {{{"relPath", "One.wav"}, {"meta", {{"title", "One (new)"}}}},
                          {{"relPath", "Disc 2/Two.wav"}, {"meta", {{"title", "Two (new)"}}}}}},
                        {"target", {{"kind", "copies"}, {"destination", out.string()}}}};
  const auto ran = test::invoke_program(
      VORN_PROGRAM, home.path(),
      {"meta_run", json{{"root", root.string()}, {"request", request}, {"onEvent", "channel"}}.dump()});
  ASSERT_EQ(ran.code, 0) << ran.errors;
  const fs::path copies = ran.results.at(0).at("folder").get<std::string>();
  const fs::path kept = dir.path() / "Kept";
  fs::copy(copies, kept, fs::copy_options::recursive);
  const std::vector<std::string> undo = {"meta_undo_copies", json{{"outDir", copies.string()}}.dump()};

  const auto kills = test::kill_at_write_points(
      VORN_PROGRAM, home.path(),
      [&] {
        fs::remove_all(copies);
        fs::copy(kept, copies, fs::copy_options::recursive);
        return undo;
      },
      [&](std::uint64_t) {
        // Killed before its very last step, the undo leaves the copies' folder empty; the next undo can't tell it
        // from a folder the user made, so it stays, holding nothing of the copies.
        if (fs::is_directory(copies) && fs::is_empty(copies)) return;
        const auto again = test::invoke_program(VORN_PROGRAM, home.path(), undo);
        EXPECT_EQ(again.code, 0) << again.errors;
        EXPECT_FALSE(fs::exists(copies));
      });
  EXPECT_GE(kills, 3u);  // the two copies and the record
  EXPECT_FALSE(fs::exists(copies));
}

// A delivery package killed at any of its writes is either not there under a visible name, or there whole: its
// copies with Metadata.csv and the record its undo reads.
TEST(MetaProgram, APackageKilledAtAnyWriteNeverStandsWithoutItsSheet) {
  const test::TempDir home;
  const test::TempDir dir;
  const fs::path root = dir.path() / "Album";
  const fs::path out = dir.path() / "Out";
  test::tagged_wav(root, "Take 1.wav", {{metadata::TagField::Title, "Take 1"}}, 1);
  test::tagged_wav(root, "Take 2.wav", {{metadata::TagField::Title, "Take 2"}}, 2);
  const json request = {{"items",
                         {{{"relPath", "Take 1.wav"}, {"meta", {{"title", "One"}}}},
                          {{"relPath", "Take 2.wav"}, {"meta", {{"title", "Two"}}}}}},
                        {"destination", out.string()},
                        {"preset", {{"name", "Plain"}, {"notes", ""}, {"fills", json::array()}, {"verified", false}}},
                        {"columns",
                         {{{"header", "File name"}, {"target", {{"kind", "fileName"}}}},
                          {{"header", "Title"}, {"target", {{"kind", "field"}, {"field", "title"}}}}}}};
  const auto package = [&] {
    return std::vector<std::string>{"meta_package",
                                    json{{"root", root.string()}, {"request", request}, {"onEvent", "channel"}}.dump()};
  };
  // Every package folder a user can see holds the sheet and the record.
  const auto check_packages = [&] {
    for (const auto& name : test::visible_entries(out)) {
      EXPECT_TRUE(fs::is_regular_file(out / name / "Metadata.csv")) << name;
      EXPECT_TRUE(fs::is_regular_file(out / name / ".vorn" / "Vorn Audio package.json")) << name;
    }
  };
  fs::create_directories(out);

  const auto kills = test::kill_at_write_points(VORN_PROGRAM, home.path(), package, [&](std::uint64_t) {
    check_packages();
    // Each try starts from an empty destination, so every write point meets the same work.
    fs::remove_all(out);
    fs::create_directories(out);
  });
  EXPECT_GT(kills, 0u);
  EXPECT_EQ(test::visible_entries(out).size(), 1u);
  check_packages();
}

}  // namespace
}  // namespace vorn
