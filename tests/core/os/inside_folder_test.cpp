#include "core/os/inside_folder.hpp"

#include <sys/stat.h>

#include <fstream>
#include <functional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/os/whole_file.hpp"
#include "tests/support/exfat_volume.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;

// "Out" holds a file, a folder, a pipe, a link to a folder and one to a file, both leading to "Elsewhere" beside it.
struct Arranged {
  fs::path out;
  fs::path elsewhere;
};

Arranged arranged(const test::TempDir& dir) {
  Arranged a{dir / "Out", dir / "Elsewhere"};
  test::write_file(a.elsewhere / "thesis.txt", "my thesis");
  test::write_file(a.out / "Audio/kick.wav", "kick");
  fs::create_directories(a.out / "Audio/Takes");
  EXPECT_EQ(::mkfifo((a.out / "Audio/pipe.wav").c_str(), 0600), 0);
  fs::create_symlink(a.elsewhere, a.out / "Linked");
  fs::create_symlink(a.elsewhere / "thesis.txt", a.out / "Audio/thesis.txt");
  return a;
}

TEST(FindFileInside, FollowsNoLinkAndNeverLeavesTheFolder) {
  const test::TempDir dir;
  const Arranged a = arranged(dir);
  struct Case {
    std::string relative;
    Standing standing;
  };
  const std::vector<Case> cases = {
      {"Audio/kick.wav", Standing::PlainFile},
      {"./Audio/./kick.wav", Standing::PlainFile},
      {"Audio/snare.wav", Standing::Nothing},
      {"Drums/snare.wav", Standing::Nothing},
      {"Linked/thesis.txt", Standing::Link},
      {"Linked", Standing::Link},
      {"Audio/thesis.txt", Standing::Link},
      {"Audio/Takes", Standing::Other},
      {"Audio/pipe.wav", Standing::Other},
      {"Audio/kick.wav/x", Standing::Other},
      {"../Elsewhere/thesis.txt", Standing::Outside},
      {"Audio/../../Elsewhere/thesis.txt", Standing::Outside},
      {(a.elsewhere / "thesis.txt").string(), Standing::Outside},
      {"", Standing::Outside},
      {".", Standing::Outside},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(c.relative);
    auto found = find_file_inside(a.out, c.relative);
    ASSERT_TRUE(found) << core_error_message(found.error());
    EXPECT_EQ(found->standing(), c.standing);
    EXPECT_EQ(found->file() != nullptr, c.standing == Standing::PlainFile);
  }
  auto kick = find_file_inside(a.out, "Audio/kick.wav");
  ASSERT_TRUE(kick && kick->file());
  EXPECT_EQ(read_whole_file(*kick->file(), 100), "kick");
}

TEST(FindFileInside, RemovesOnlyTheFileItOpened) {
  const test::TempDir dir;
  const Arranged a = arranged(dir);
  auto kick = find_file_inside(a.out, "Audio/kick.wav");
  ASSERT_TRUE(kick && kick->file());
  ASSERT_TRUE(kick->remove());
  EXPECT_FALSE(fs::exists(a.out / "Audio/kick.wav"));

  // Another file put under the name after the look: it stays, and so does the file the name was taken from.
  test::write_file(a.out / "Audio/kick.wav", "kick");
  auto again = find_file_inside(a.out, "Audio/kick.wav");
  ASSERT_TRUE(again && again->file());
  test::write_file(a.out / "Audio/new.wav", "new take");
  fs::rename(a.out / "Audio/new.wav", a.out / "Audio/kick.wav");
  EXPECT_FALSE(again->remove());
  EXPECT_EQ(test::slurp(a.out / "Audio/kick.wav"), "new take");
}

TEST(RemoveEmptyFolderInside, RemovesOnlyAnEmptyPlainFolder) {
  const test::TempDir dir;
  const Arranged a = arranged(dir);
  fs::create_directories(a.elsewhere / "Imported");
  EXPECT_FALSE(remove_empty_folder_inside(a.out, "Linked/Imported"));
  EXPECT_FALSE(remove_empty_folder_inside(a.out, "Linked"));
  EXPECT_FALSE(remove_empty_folder_inside(a.out, "Audio"));
  EXPECT_FALSE(remove_empty_folder_inside(a.out, "Audio/kick.wav"));
  EXPECT_FALSE(remove_empty_folder_inside(a.out, "../Elsewhere/Imported"));
  EXPECT_TRUE(fs::is_directory(a.elsewhere / "Imported"));
  EXPECT_TRUE(fs::is_symlink(a.out / "Linked"));
  EXPECT_TRUE(remove_empty_folder_inside(a.out, "Audio/Takes"));
  EXPECT_FALSE(fs::exists(a.out / "Audio/Takes"));
}

// Only what an undo stopped after its record leaves is taken for it: the folder alone, or with its record's empty
// folder; anything more, or a link in the record folder's place, and nothing goes.
TEST(RemoveFolderLeftByUndo, TakesOnlyAFolderHoldingNothingButAnEmptyRecordFolder) {
  struct Case {
    const char* what;
    std::function<void(const fs::path& folder, const fs::path& elsewhere)> make;
    bool removed;
  };
  const std::vector<Case> cases = {
      // An empty folder may be one the user just made and pointed the undo at by mistake.
      {"nothing", [](const fs::path&, const fs::path&) {}, false},
      {"an empty record folder", [](const fs::path& f, const fs::path&) { fs::create_directories(f / ".vorn"); }, true},
      {"a record folder holding a file",
       [](const fs::path& f, const fs::path&) { test::write_file(f / ".vorn/notes.txt", "mine"); }, false},
      {"an empty record folder and a file",
       [](const fs::path& f, const fs::path&) {
         fs::create_directories(f / ".vorn");
         test::write_file(f / "Mix.wav", "mix");
       },
       false},
      {"another empty folder", [](const fs::path& f, const fs::path&) { fs::create_directories(f / "Audio"); }, false},
      {"a link in the record folder's place",
       [](const fs::path& f, const fs::path& elsewhere) { fs::create_directory_symlink(elsewhere, f / ".vorn"); },
       false},
  };
  for (const Case& c : cases) {
    const test::TempDir dir;
    const fs::path folder = dir / "Session";
    const fs::path elsewhere = dir / "Elsewhere";
    fs::create_directories(folder);
    fs::create_directories(elsewhere);
    c.make(folder, elsewhere);
    EXPECT_EQ(remove_folder_left_by_undo(folder, ".vorn"), c.removed) << c.what;
    EXPECT_EQ(fs::exists(folder), !c.removed) << c.what;
    EXPECT_TRUE(fs::is_directory(elsewhere)) << c.what;
  }
  const test::TempDir dir;
  EXPECT_FALSE(remove_folder_left_by_undo(dir / "Gone", ".vorn"));
}

TEST(FileInside, ARemovedFileLeavesItsFolderEmptyOnAFuseDrive) {
  // A FUSE volume keeps a removed file that is still open under a hidden name, so its folder couldn't go: the undo
  // of a session build on a client's exFAT drive left its record's folder behind.
  const test::ExfatVolume drive;
  if (!drive.ready()) GTEST_SKIP() << drive.why_not();
  const fs::path folder = drive.root() / "Song (Vorn Audio)";
  fs::create_directories(folder / ".vorn");
  { std::ofstream(folder / ".vorn/build.json") << "{}"; }
  auto found = find_file_inside(folder, ".vorn/build.json");
  ASSERT_TRUE(found.has_value());
  ASSERT_EQ(found->standing(), Standing::PlainFile);
  ASSERT_TRUE(found->remove().has_value());
  EXPECT_TRUE(fs::is_empty(folder / ".vorn"));
  EXPECT_TRUE(remove_empty_folder_inside(folder, ".vorn"));
}

}  // namespace
}  // namespace vorn::os
