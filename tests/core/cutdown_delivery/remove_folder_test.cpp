// Taking back a cutdown folder laid out as a cutdown run leaves it: its marker, its build record listing what it
// wrote with fingerprints, and the files. Only unchanged listed files go, no link is followed, the user's own files
// and the stems beside the folder stay byte for byte.

#include "core/cutdown_delivery/remove_folder.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <set>
#include <string>
#include <vector>

#include "core/os/digest.hpp"
#include "core/session/record.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::cutdown_delivery {
namespace {

namespace fs = std::filesystem;

// Every entry below `folder` with a file's bytes ("<folder>" for a folder, "-> target" for a link).
std::map<std::string, std::string> entries_of(const fs::path& folder) {
  std::map<std::string, std::string> tree;
  if (!fs::exists(fs::symlink_status(folder))) return tree;
  for (auto it = fs::recursive_directory_iterator(folder); it != fs::recursive_directory_iterator(); ++it) {
    const std::string name = it->path().lexically_relative(folder).generic_string();
    if (it->is_symlink()) {
      tree[name] = "-> " + fs::read_symlink(it->path()).string();
    } else if (it->is_directory()) {
      tree[name] = "<folder>";
    } else {
      tree[name] = test::slurp(it->path());
    }
  }
  return tree;
}

// A track folder with its stems and, inside it, the cutdown folder "Cutdowns" a run wrote: two cutdowns in
// "Instrumental/" and one at the top, the run's record and a build record listing the three (and the run's record
// when `record_listed`).
struct CutdownFolder {
  test::TempDir dir;
  fs::path track = dir.path() / "Song";
  fs::path folder = track / "Cutdowns";
  std::map<std::string, std::string> stems;

  explicit CutdownFolder(bool record_listed = false) {
    test::write_file(track / "Drums.wav", "RIFF drums");
    test::write_file(track / "Bass.wav", "RIFF bass");
    fs::create_directories(track / "Takes" / "Old");
    const std::vector<std::pair<std::string, std::string>> written = {
        {"Song 30.wav", "RIFF thirty"},
        {"Instrumental/Song Instrumental 30.wav", "RIFF instrumental thirty"},
        {"Instrumental/Song Instrumental 15.wav", "RIFF instrumental fifteen"},
        {std::string(kCutdownsMarker), R"({"edits":[]})"},
    };
    session::Manifest manifest;
    for (const auto& [name, bytes] : written) {
      test::write_file(folder / name, bytes);
      if (name == kCutdownsMarker && !record_listed) continue;
      manifest.files.push_back(
          session::ManifestFile{.path = name, .bytes = bytes.size(), .hash = *os::file_blake3_hex(folder / name)});
    }
    test::write_file(folder / std::string(session::kBuildRecordPath), *session::serialize_manifest_pretty(manifest));
    stems = entries_of(track);
  }
  // The stems and folders of the track beside the cutdown folder.
  std::map<std::string, std::string> track_without_cutdowns() const {
    auto tree = entries_of(track);
    std::erase_if(tree, [](const auto& entry) { return entry.first.starts_with("Cutdowns"); });
    return tree;
  }
};

TEST(CutdownFolderRemoval, TakesAwayEverythingTheRunWroteAndTheFolder) {
  for (const bool listed : {false, true}) {
    CutdownFolder made(listed);
    const auto before = made.track_without_cutdowns();
    const auto removed = undo_cutdowns(made.folder);
    ASSERT_TRUE(removed) << core_error_message(removed.error());
    EXPECT_EQ(removed->removed, listed ? 4u : 3u);
    EXPECT_FALSE(removed->folder_kept);
    EXPECT_FALSE(fs::exists(fs::symlink_status(made.folder)));
    EXPECT_EQ(made.track_without_cutdowns(), before) << "the stems and their folders stay as they were";
  }
}

TEST(CutdownFolderRemoval, LeavesAChangedFileTheUsersOwnAndEverythingBehindALink) {
  CutdownFolder made;
  const auto stems_before = made.track_without_cutdowns();
  // The same size, other bytes: only the fingerprint tells.
  test::write_file(made.folder / "Song 30.wav", "RIFF THIRTY");
  test::write_file(made.folder / "Notes" / "Mine" / "mix notes.txt", "the user's own");
  fs::create_directories(made.folder / "Empty" / "Deeper" / "Deepest");
  // A link to the track's stems in the folder, and one where a listed cutdown was, pointing at a stem.
  fs::create_directory_symlink(made.track, made.folder / "Stems link");
  fs::remove(made.folder / "Instrumental" / "Song Instrumental 15.wav");
  fs::create_symlink(made.track / "Bass.wav", made.folder / "Instrumental" / "Song Instrumental 15.wav");

  const auto removed = undo_cutdowns(made.folder);
  ASSERT_TRUE(removed) << core_error_message(removed.error());
  EXPECT_EQ(removed->removed, 1u) << "only the unchanged instrumental 30 goes";
  EXPECT_TRUE(removed->folder_kept);
  EXPECT_EQ(removed->left.size(), 2u);
  const std::map<std::string, std::string> left = {
      {"Song 30.wav", "RIFF THIRTY"},
      {"Notes", "<folder>"},
      {"Notes/Mine", "<folder>"},
      {"Notes/Mine/mix notes.txt", "the user's own"},
      {"Stems link", "-> " + made.track.string()},
      {"Instrumental", "<folder>"},
      {"Instrumental/Song Instrumental 15.wav", "-> " + (made.track / "Bass.wav").string()},
  };
  EXPECT_EQ(entries_of(made.folder), left);
  EXPECT_EQ(made.track_without_cutdowns(), stems_before) << "nothing behind a link was touched";
  EXPECT_EQ(made.track_without_cutdowns(), [&] {
    auto stems = made.stems;
    std::erase_if(stems, [](const auto& entry) { return entry.first.starts_with("Cutdowns"); });
    return stems;
  }());
}

// The run's own record is a file of the run like any other when the build record lists it: edited since the run,
// the undo keeps it and says so, and nothing takes it away behind the undo's back.
TEST(CutdownFolderRemoval, KeepsTheRunsRecordWhenItChangedSinceTheRun) {
  CutdownFolder made(true);
  test::write_file(made.folder / std::string(kCutdownsMarker), R"({"edits":[ ]})");
  const auto removed = undo_cutdowns(made.folder);
  ASSERT_TRUE(removed) << core_error_message(removed.error());
  EXPECT_EQ(removed->removed, 3u);
  EXPECT_EQ(removed->left.size(), 1u);
  EXPECT_TRUE(removed->folder_kept);
  EXPECT_EQ(test::slurp(made.folder / std::string(kCutdownsMarker)), R"({"edits":[ ]})");
}

TEST(CutdownFolderRemoval, RefusesAFolderWithoutTheRunsOwnRecord) {
  struct Case {
    const char* name;
    void (*spoil)(const CutdownFolder&);
  };
  const std::vector<Case> cases = {
      {"no record", [](const CutdownFolder& f) { fs::remove(f.folder / std::string(kCutdownsMarker)); }},
      {"a folder in its place",
       [](const CutdownFolder& f) {
         fs::remove(f.folder / std::string(kCutdownsMarker));
         fs::create_directory(f.folder / std::string(kCutdownsMarker));
       }},
      {"a link in its place",
       [](const CutdownFolder& f) {
         fs::rename(f.folder / std::string(kCutdownsMarker), f.track / "elsewhere.json");
         fs::create_symlink(f.track / "elsewhere.json", f.folder / std::string(kCutdownsMarker));
       }},
      {"its folder a link",
       [](const CutdownFolder& f) {
         fs::rename(f.folder / ".vorn", f.track / ".vorn elsewhere");
         fs::create_directory_symlink(f.track / ".vorn elsewhere", f.folder / ".vorn");
       }},
  };
  for (const Case& c : cases) {
    CutdownFolder made;
    c.spoil(made);
    const auto before = entries_of(made.track);
    const auto removed = undo_cutdowns(made.folder);
    ASSERT_FALSE(removed) << c.name;
    EXPECT_EQ(core_error_message(removed.error()), kNotCutdownFolder) << c.name;
    EXPECT_EQ(entries_of(made.track), before) << c.name;
  }
}

TEST(CutdownFolderRemoval, EmptiesNestedFoldersDeepestFirstAndKeepsTheFolderItself) {
  const test::TempDir dir;
  const fs::path top = dir.path() / "top";
  fs::create_directories(top / "a" / "b" / "c");
  fs::create_directories(top / "d" / "e");
  test::write_file(top / "d" / "kept.txt", "x");
  fs::create_directories(dir.path() / "outside" / "empty");
  fs::create_directory_symlink(dir.path() / "outside", top / "link");
  remove_empty_subfolders(top);
  EXPECT_EQ(entries_of(top),
            (std::map<std::string, std::string>{
                {"d", "<folder>"}, {"d/kept.txt", "x"}, {"link", "-> " + (dir.path() / "outside").string()}}));
  EXPECT_TRUE(fs::is_directory(dir.path() / "outside" / "empty"));
  remove_empty_subfolders(dir.path() / "missing");  // a folder that can't be listed is passed over
}

}  // namespace
}  // namespace vorn::cutdown_delivery
