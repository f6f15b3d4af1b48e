/*
 * Tries out the removal of a fixed copy on real folders in a temporary directory. The copies are
 * built with the writer's own calls, apply_fix_plan and then write_fix_build_record, so
 * remove_fixed_copy meets the marker and the record that the writer really leaves. The tests then
 * disturb the copy and compare the result's count and flag, or the folder's digest before and
 * after a refusal. The sweep of empty folders is also tried by itself on a plain tree.
 */
#include "core/fix/remove.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/fix/recheck.hpp"
#include "core/fix/writer.hpp"
#include "tests/support/delivery_folder.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/fix_plans.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::fix {
namespace {

namespace fs = std::filesystem;
using test::copied_file;

constexpr std::string_view kNotACopy = "This folder isn't a fixed copy Vorn made, so it won't be changed.";
const std::atomic<bool> kGoOn{false};

// A fixed copy "Album (fixed)" of a delivery with two mixes in subfolders and an extra, with its marker and its
// build record, as the writer leaves it.
struct FixedCopy {
  test::TempDir dir;
  fs::path root = dir / "Album";
  fs::path copy = dir / "Album (fixed)";

  // The checks here are EXPECT and not ASSERT because GoogleTest's fatal checks return from the
  // enclosing function, which a constructor doesn't allow.
  FixedCopy() {
    test::plain_wav(root / "Mixes/One.wav");
    test::plain_wav(root / "Mixes/Two.wav");
    test::write_file(root / "Docs/cue sheet.txt", "cues");
    fs::create_directories(copy / ".vorn");
    const auto plan = test::plan_over(
        root, {copied_file("Mixes/One.wav", "Mixes/One.wav"), copied_file("Mixes/Two.wav", "Mixes/Two.wav")},
        {"Docs/cue sheet.txt"});
    EXPECT_TRUE(apply_fix_plan(plan, {}, 3, copy, kGoOn));
    EXPECT_TRUE(write_fix_build_record(copy, plan, {}));
  }
};

TEST(RemoveFixedCopy, TakesTheWholeCopyAndItsFoldersAway) {
  FixedCopy c;
  const auto removed = remove_fixed_copy(c.copy);
  ASSERT_TRUE(removed) << core_error_message(removed.error());
  EXPECT_EQ(removed->removed, 4u);  // two mixes, the extra and the marker
  EXPECT_FALSE(removed->folder_kept);
  EXPECT_FALSE(fs::exists(c.copy));
  EXPECT_TRUE(fs::exists(c.root / "Mixes/One.wav"));
}

TEST(RemoveFixedCopy, KeepsWhatTheUserAddedOrChanged) {
  FixedCopy c;
  test::write_file(c.copy / "notes.txt", "mine");
  test::write_wav(c.copy / "Mixes/Two.wav", 48000, 2, audio::SampleFormat::I16, test::sine(0.5, 48000, 2, 440, 0.3));
  const auto resaved = test::slurp(c.copy / "Mixes/Two.wav");

  const auto removed = remove_fixed_copy(c.copy);
  ASSERT_TRUE(removed) << core_error_message(removed.error());
  EXPECT_TRUE(removed->folder_kept);
  // Neither .vorn nor Docs is listed: once their files were gone the empty folders went too, while
  // Mixes stays because the changed mix is still in it.
  EXPECT_EQ(test::tree_of(c.copy), (std::set<std::string>{"Mixes/", "Mixes/Two.wav", "notes.txt"}));
  EXPECT_EQ(test::slurp(c.copy / "Mixes/Two.wav"), resaved);
}

TEST(RemoveFixedCopy, RefusesAFolderWithoutAPlainMarkerAndChangesNothing) {
  struct Case {
    const char* name;
    std::function<void(const FixedCopy&)> spoil;
  };
  const std::vector<Case> cases = {
      // A session bounce has a build record and no marker.
      {"no marker", [](const FixedCopy& c) { fs::remove(c.copy / kMarkerPath); }},
      {"a marker that is a folder",
       [](const FixedCopy& c) {
         // The file has to go first: create_directories can't make a folder where a regular file
         // stands.
         fs::remove(c.copy / kMarkerPath);
         fs::create_directories(c.copy / kMarkerPath);
       }},
      {"a marker that is a link",
       [](const FixedCopy& c) {
         // The marker's content stays readable through the link, so the refusal has to come from
         // the kind of entry and not from missing content.
         fs::rename(c.copy / kMarkerPath, c.dir / "elsewhere.json");
         fs::create_symlink(c.dir / "elsewhere.json", c.copy / kMarkerPath);
       }},
  };
  for (const auto& spoilt : cases) {
    SCOPED_TRACE(spoilt.name);
    FixedCopy c;
    spoilt.spoil(c);
    const auto before = test::tree_digest(c.copy);

    const auto removed = remove_fixed_copy(c.copy);
    ASSERT_FALSE(removed);
    EXPECT_EQ(core_error_message(removed.error()), kNotACopy);
    EXPECT_EQ(test::tree_digest(c.copy), before);
  }
}

TEST(RemoveFixedCopy, PassesOnTheRecordsOwnRefusal) {
  FixedCopy c;
  // The marker is still there, so the copy gets past the kNotACopy refusal and the missing record
  // gives the answer.
  fs::remove(c.copy / kBuildRecordPath);
  const auto before = test::tree_digest(c.copy);

  const auto removed = remove_fixed_copy(c.copy);
  ASSERT_FALSE(removed);
  EXPECT_EQ(core_error_message(removed.error()), "This folder wasn't made by Vorn, so it won't be changed.");
  EXPECT_EQ(test::tree_digest(c.copy), before);
}

TEST(RemoveEmptyFolders, RemovesNestedEmptyFoldersDeepestFirstAndFollowsNoLink) {
  test::TempDir dir;
  const fs::path folder = dir / "copy";
  // b is empty only once c is gone, and a only once b is, so a single pass from the top down would
  // leave a and b behind.
  fs::create_directories(folder / "a/b/c");
  fs::create_directories(folder / "kept/empty");
  test::write_file(folder / "kept/file.txt", "x");
  fs::create_directories(dir / "outside/empty inside");
  // A sweep that went through this link would find "empty inside" and remove it outside the folder
  // it was given.
  fs::create_directory_symlink(dir / "outside", folder / "link");

  remove_empty_folders(folder);
  EXPECT_FALSE(fs::exists(folder / "a"));
  EXPECT_FALSE(fs::exists(folder / "kept/empty"));
  EXPECT_TRUE(fs::exists(folder / "kept/file.txt"));
  EXPECT_TRUE(fs::is_symlink(folder / "link"));
  EXPECT_TRUE(fs::exists(dir / "outside/empty inside"));
}

}  // namespace
}  // namespace vorn::fix
