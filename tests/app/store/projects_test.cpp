/*
 * Checks the store that keeps one JSON record per project folder. The first tests follow a record
 * along its path: the file name worked out from its root, the reading of good and bad text, the
 * exact text written, and the sentences given when a write fails. Later ones fill a Projects
 * folder through write_project and look at the list recent_projects makes of it. Tests that depend
 * on where the data folder lies hold an AppFolders for their whole length, since projects_path and
 * recent_projects take no folder argument; the others pass their own target inside a TempDir.
 */
#include "app/store/projects.hpp"

#include <algorithm>
#include <filesystem>
#include <random>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "tests/support/app_folders.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;
using test::AppFolders;

// Turns success into "ok" so that a failed comparison prints the error's sentence instead of a
// bare false.
std::string sentence_of(const Result<void>& result) { return result ? "ok" : core_error_message(result.error()); }

// Lists every entry, so a leftover temporary file shows up in the comparison. Directory iteration
// has no set order, hence the sort.
std::vector<std::string> names_in(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::ranges::sort(names);
  return names;
}

// A record of `root` opened at `opened` (none: saved but never opened).
ProjectFile opened_project(const fs::path& root, std::optional<std::int64_t> opened) {
  ProjectFile record;
  record.root = root;
  record.meta.last_opened = opened;
  // The same counts go into every record; the expected rows of the recent projects come back with
  // this 12 and 7.
  record.meta.files = 12;
  record.meta.tracks = 7;
  return record;
}

// The text is hashed without any tidying: a change of case or a trailing slash gives another file
// name. 24 hex digits of the digest are kept.
TEST(ProjectsPath, NamesTheFileByTheDigestOfTheRootTextAsGiven) {
  AppFolders folders;
  const fs::path projects = folders.roaming_folder() / "Projects";
  // b3sum of each text (invalid UTF-8 hashed as U+FFFD).
  const struct {
    std::string root;
    std::string name;
  } cases[] = {
      {"/music/Song", "70541fc94cea54ee179a2566.json"},
      {"/music/song", "8d5df2af3e5b323f474deb53.json"},
      {"/music/Song/", "ae59e2c7089b4a853ed68f30.json"},
      {"/music/\xff", "cac931c93dcf9682d65019b7.json"},
  };
  // A missing answer compares unequal to a path, so it fails the case without being dereferenced.
  for (const auto& c : cases) EXPECT_EQ(projects_path(c.root), projects / c.name) << c.root;
}

// Unknown keys are skipped wherever they stand, and the group names leadVocal and backingVocals
// both read as vocals. A track id given twice keeps its last decision, so "drums" then "fx" leaves
// one decision, "fx".
TEST(ReadProject, ReadsWhatThePageAndOlderFilesWroteAndCountsTheRestAsNoFile) {
  test::TempDir dir;
  const struct {
    std::string text;
    // With nullopt the lookup of "t1" is skipped; at() would throw on a record that has no
    // decisions.
    std::optional<std::string> decision_group;  // of "t1", when the file reads
    std::size_t decisions = 0;
  } cases[] = {
      {R"({"version":1,"root":"/m"})", std::nullopt, 0},
      {R"({"root":"/m","extra":[1,{"x":2}],"version":1,"decisions":{"t1":{"group":"leadVocal","name":"Vox"}}})",
       "vocals", 1},
      {R"({"version":1,"root":"/m","decisions":{"t1":{"group":"backingVocals","name":"BV","size":3}}})", "vocals", 1},
      {R"({"version":1,"root":"/m","decisions":{"t1":{"group":"drums","name":"K"},"t1":{"group":"fx","name":"F"}}})",
       "fx", 1},
  };
  for (const auto& c : cases) {
    const auto record = read_project(dir.write("p.json", c.text));
    ASSERT_TRUE(record) << c.text;
    EXPECT_EQ(record->root, "/m");
    EXPECT_EQ(record->decisions.size(), c.decisions) << c.text;
    if (c.decision_group) {
      // The group is compared by its JSON spelling, which write_compact gives with its quotes, so
      // they are added to the expected word.
      EXPECT_EQ(json::write_compact(record->decisions.at("t1").group), '"' + *c.decision_group + '"') << c.text;
    }
    // None of these texts has a "meta", and a missing one reads as the default rather than failing
    // the record.
    EXPECT_EQ(record->meta, ProjectMeta{}) << c.text;
  }

  // Each text breaks one thing: a group name that isn't known, a repeated root, no root, a
  // negative version, a fractional count, text after the object, and an object left open. A
  // repeated field of the record fails it, unlike a repeated track id inside decisions.
  for (const std::string_view unreadable : {
           R"({"version":1,"root":"/m","decisions":{"t1":{"group":"choir","name":"Choir"}}})",
           R"({"version":1,"root":"/m","root":"/n"})",
           R"({"version":1})",
           R"({"version":-1,"root":"/m"})",
           R"({"version":1,"root":"/m","meta":{"files":1.5}})",
           R"({"version":1,"root":"/m"} x)",
           R"({"version":1,"root":"/m")",
       }) {
    EXPECT_EQ(read_project(dir.write("p.json", unreadable)), std::nullopt) << unreadable;
  }
  EXPECT_EQ(read_project(dir / "missing.json"), std::nullopt);
  // A folder at the path counts as no file too, just like a missing one; the caller gets nullopt,
  // not an error.
  EXPECT_EQ(read_project(dir.path()), std::nullopt);
}

// Both order and instrument are nullopt here, yet they are written differently: order stays as an
// explicit null while instrument is left out.
TEST(WriteProject, WritesTheIndentedRecordWithOrderAsNullAndWithoutAnUnknownInstrument) {
  test::TempDir dir;
  ProjectFile record;
  record.root = "/music/Song";
  record.decisions["a1"] = ArrangeDecision{lexicon::TrackGroup::Vocals, "Lead", std::nullopt, std::nullopt};
  record.clean["dismiss:abc:clip"] = {{"keep", "dismiss"}};
  const auto target = dir / "Projects" / "70541fc94cea54ee179a2566.json";

  // The Projects folder isn't there yet; write_project makes it on the way.
  ASSERT_EQ(sentence_of(write_project(target, record)), "ok");
  // Compared byte for byte, so the field order, the two-space indent and the lack of a final line
  // break are all part of what is held fixed.
  EXPECT_EQ(test::slurp(target), R"({
  "version": 1,
  "root": "/music/Song",
  "decisions": {
    "a1": {
      "group": "vocals",
      "name": "Lead",
      "order": null
    }
  },
  "clean": {
    "dismiss:abc:clip": {
      "keep": "dismiss"
    }
  },
  "meta": {
    "lastOpened": null,
    "files": null,
    "tracks": null
  }
})");
  // Nothing but the record may remain, so a temporary file left by the write would fail here.
  EXPECT_EQ(names_in(dir / "Projects"), std::vector<std::string>{"70541fc94cea54ee179a2566.json"});
}

TEST(WriteProject, WhatItWritesReadsBackWholeCleanValuesIncluded) {
  test::TempDir dir;
  // The clean values can be any JSON, so they are built from text: mixed arrays, a huge number, a
  // non-ASCII letter, nested objects and a plain string must all survive the trip.
  auto read = json::read_text<ProjectFile>(
      R"({"version":1,"root":"/music/Song","clean":{"pair:7":[1,-2,0.25,1e300,"é",null,true],)"
      R"("file:3":{"keep":"both","deep":{"list":[],"n":-0.5}},"x":"y"}})");
  ASSERT_TRUE(read);
  ProjectFile record = *read;
  // A negative time is kept as it is, not taken for "never opened".
  record.meta = opened_project("/music/Song", -5).meta;
  record.decisions["a1"] = ArrangeDecision{lexicon::TrackGroup::StringsBrass, "Horns", 3, "Trumpet"};
  // An order of 0 must come back as 0 and not as none, and the unknown group with an empty name
  // must still be readable once written.
  record.decisions["a2"] = ArrangeDecision{lexicon::TrackGroup::Unknown, "", 0, std::nullopt};
  // Without this, a reader that dropped the clean values would go unnoticed: the record would lack
  // them before the write and after it, and still compare equal.
  ASSERT_EQ(record.clean.size(), 3u);
  const auto target = dir / "p.json";
  ASSERT_EQ(sentence_of(write_project(target, record)), "ok");
  EXPECT_EQ(read_project(target), record);
}

TEST(WriteProject, FailsWithItsSentencesAndLeavesThePreviousFileAsItWas) {
  test::TempDir dir;
  const auto target = dir / "Projects" / "p.json";
  ASSERT_EQ(sentence_of(write_project(target, opened_project("/music/Song", 1))), "ok");
  const std::string before = test::slurp(target);

  // projects_path can name a file for such a root, but the record itself can't hold it as JSON
  // text. The write fails and the earlier file keeps its bytes.
  const auto not_utf8 = write_project(target, opened_project("/music/\xff", 2));
  EXPECT_EQ(sentence_of(not_utf8), "path contains invalid UTF-8 characters");
  EXPECT_EQ(test::slurp(target), before);

  // A bare file name has no parent folder, which is reported as a data folder that couldn't be
  // found.
  EXPECT_EQ(sentence_of(write_project("p.json", opened_project("/m", 1))), "Vorn couldn't find its data folder.");

  dir.write("Blocked", "a file where the folder should be");
  // Only the lead of the sentence is compared here; the next test checks the reason that follows
  // it.
  const auto blocked = sentence_of(write_project(dir / "Blocked" / "p.json", opened_project("/m", 1)));
  EXPECT_TRUE(blocked.starts_with("Couldn't create Vorn's data folder: ")) << blocked;

  // A non-empty folder under the file's name can't be renamed over.
  const auto held = dir / "Held" / "p.json";
  fs::create_directories(held / "inside");
  const auto cant_save = sentence_of(write_project(held, opened_project("/m", 1)));
  EXPECT_TRUE(cant_save.starts_with("Couldn't save your changes: ")) << cant_save;
  EXPECT_TRUE(fs::is_directory(held / "inside"));
  // The failed save also clears up after itself: no temporary file stays beside the folder.
  EXPECT_EQ(names_in(dir / "Held"), std::vector<std::string>{"p.json"});
}

// Vorn's data folder is no place the user chose, so what stands in its way is named, never "Choose a folder".
TEST(WriteProject, SaysWhatStandsWhereVornKeepsItsDataAndWhereItIs) {
  struct Case {
    std::string_view what;
    std::string_view target;      // the record's path, under the data folder
    std::string_view in_the_way;  // what is made there first, and named
    bool is_folder = false;
    std::string_view lead;
  };
  const Case cases[] = {
      {"a file where the projects folder goes", "Projects/p.json", "Projects", false,
       "Couldn't create Vorn's data folder: "},
      {"a file where a folder above it goes", "Vorn/Projects/p.json", "Vorn", false,
       "Couldn't create Vorn's data folder: "},
      {"a folder where the record goes", "Projects/p.json", "Projects/p.json", true, "Couldn't save your changes: "},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    // A new folder for each case, so what one case puts in the way can't block the next.
    test::TempDir dir;
    const fs::path in_the_way = dir / c.in_the_way;
    if (c.is_folder) {
      fs::create_directories(in_the_way / "inside");
    } else {
      dir.write(std::string(c.in_the_way), "mine");
    }
    // The reason names the entry that is really in the way, which may lie higher than the record's
    // own folder: for "Vorn/Projects/p.json" it is the file "Vorn".
    const std::string reason =
        c.is_folder ? "there's a folder at " + in_the_way.string() +
                          " where Vorn keeps a file of its own. Move or rename that folder, then try again."
                    : "there's a file at " + in_the_way.string() +
                          " where Vorn keeps its own data. Move or rename that file, then try again.";
    EXPECT_EQ(sentence_of(write_project(dir / c.target, opened_project("/m", 1))), std::string(c.lead) + reason);
    // Locking needs the projects folder as well, so it fails with the same sentence when a file
    // blocks that folder. A folder at the record's own path leaves the projects folder usable, so
    // that case isn't tried.
    if (!c.is_folder) {
      auto lock = lock_projects(dir / c.target);
      ASSERT_FALSE(lock);
      EXPECT_EQ(core_error_message(lock.error()), std::string(c.lead) + reason);
    }
  }
}

TEST(RecentProjects, KeepsTheTwentyMostRecentlyOpenedNewestFirst) {
  AppFolders folders;
  std::vector<int> order(25);
  for (int i = 0; i < 25; ++i) order[static_cast<std::size_t>(i)] = i;
  // Shuffled so that the order of writing says nothing about the order of opening; the fixed seed
  // repeats the same order on each run.
  std::ranges::shuffle(order, std::mt19937(7));
  for (const int i : order) {
    const fs::path root = "/music/Song " + std::to_string(i);
    ASSERT_EQ(sentence_of(write_project(*projects_path(root), opened_project(root, 1'000 + i))), "ok");
  }

  const auto rows = recent_projects();
  ASSERT_TRUE(rows);
  ASSERT_EQ(rows->size(), 20u);
  for (std::size_t k = 0; k < rows->size(); ++k) {
    // Times run from 1000 to 1024. Row 0 is Song 24 and row 19 is Song 5, so Songs 0 to 4 are the
    // ones dropped.
    const int i = 24 - static_cast<int>(k);
    EXPECT_EQ((*rows)[k].root, "/music/Song " + std::to_string(i));
    EXPECT_EQ((*rows)[k].name, "Song " + std::to_string(i));
    EXPECT_EQ((*rows)[k].last_opened, 1'000 + i);
  }
}

TEST(RecentProjects, LeavesOutFilesThatAreNotOpenedProjectsAndSaysWhichFoldersAreGone) {
  AppFolders folders;
  test::TempDir music;
  const fs::path song = fs::canonical(music.path());
  const fs::path gone = song / "Gone";
  const fs::path now_a_file = music.write("Now a file", "x");
  const fs::path projects = folders.roaming_folder() / "Projects";

  ASSERT_EQ(sentence_of(write_project(*projects_path(song), opened_project(song, 50))), "ok");
  ASSERT_EQ(sentence_of(write_project(*projects_path(gone), opened_project(gone, 40))), "ok");
  ASSERT_EQ(sentence_of(write_project(*projects_path(now_a_file), opened_project(now_a_file, 30))), "ok");
  ASSERT_EQ(sentence_of(write_project(*projects_path("/"), opened_project("/", 20))), "ok");
  // Its time of 99 is the newest of all, so it would head the list if the ending were matched
  // without regard to case.
  ASSERT_EQ(sentence_of(write_project(projects / "upper.JSON", opened_project("/upper", 99))), "ok");
  ASSERT_EQ(sentence_of(write_project(projects / "never.json", opened_project("/never", std::nullopt))), "ok");
  folders.dir().write("config/audio.vorn.desktop/Projects/broken.json", R"({"version":1,"root":)");
  // The content is a whole record of `song`, so if this name were accepted, that project would be
  // listed twice. To std::filesystem, ".json" is a stem without an extension.
  folders.dir().write("config/audio.vorn.desktop/Projects/.json", test::slurp(*projects_path(song)));
  fs::create_directories(projects / "folder.json");

  const auto rows = recent_projects();
  ASSERT_TRUE(rows);
  // Rows for missing roots stay in the list with exists false, and a root that is now a file
  // counts as gone. "/" has an empty filename, so its name is the root itself.
  const std::vector<RecentProject> expected = {
      {song.string(), song.filename().string(), 50, 12, 7, true},
      {gone.string(), "Gone", 40, 12, 7, false},
      {now_a_file.string(), "Now a file", 30, 12, 7, false},
      {"/", "/", 20, 12, 7, true},
  };
  EXPECT_EQ(*rows, expected);
  EXPECT_EQ(json::write_compact(expected[3]),
            R"({"root":"/","name":"/","lastOpened":20,"files":12,"tracks":7,"exists":true})");
}

TEST(RecentProjects, IsEmptyWithoutAProjectsFolderAndFailsWithoutADataFolder) {
  AppFolders folders;
  // No Projects folder simply means no projects yet: a success with no rows, kept apart from the
  // failure below.
  const auto empty = recent_projects();
  ASSERT_TRUE(empty);
  EXPECT_TRUE(empty->empty());

  // Either variable can lead to the config folder, since HOME is the usual fallback for
  // XDG_CONFIG_HOME, so both have to go.
  for (const char* name : {"HOME", "XDG_CONFIG_HOME"}) folders.set(name, {});
  const auto none = recent_projects();
  ASSERT_FALSE(none);
  EXPECT_EQ(core_error_message(none.error()), "Vorn couldn't find its data folder.");
}

// Doubled and trailing separators and "." make no difference, though projects_path would give such
// spellings different files. Case does count, and ".." is not folded: with a symlink at Other,
// "Other/.." need not be /music.
TEST(SamePath, ComparesComponentByComponent) {
  const struct {
    std::string_view a;
    std::string_view b;
    bool same;
  } cases[] = {
      {"/music/Song", "/music/Song", true},
      {"/music/Song", "/music//Song/", true},
      {"/music/Song", "/music/./Song", true},
      {"/music/Song", "/music/song", false},
      {"/music/Song", "/music/Other/../Song", false},
      {"/music/Song", "music/Song", false},
      {"/", "//", true},
  };
  for (const auto& c : cases) EXPECT_EQ(same_path(c.a, c.b), c.same) << c.a << " vs " << c.b;
}

}  // namespace
}  // namespace vorn::app
