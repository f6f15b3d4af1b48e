/*
 * Checks the life of staged files and folders: the hidden names they get beside their target, the
 * step that gives them their final name, and the sweep of what stopped runs left. The sweep
 * decides by kind, name, process id and age, so the helpers plant entries with set-back times, and
 * the tests compare both its count and what remains on disk. Asking for some staging paths also
 * sweeps the folder, which a few tests rely on. The rename tests install a hook that acts just
 * before a rename, to play another writer who takes the name first.
 */
#include "core/os/partial_files.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <fmt/format.h>
#include <fstream>
#include <iterator>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/os/process.hpp"
#include "core/os/rename_seam.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// A negative age puts the time in the future, which the -1h cases use.
void set_age(const fs::path& path, fs::file_time_type::duration age) {
  fs::last_write_time(path, fs::file_time_type::clock::now() - age);
}

// A symlink's own time, which std::filesystem can only set on the target.
void set_link_age(const fs::path& link, std::chrono::seconds age) {
  const auto when = std::chrono::system_clock::now() - age;
  const auto secs = std::chrono::duration_cast<std::chrono::seconds>(when.time_since_epoch()).count();
  // The access time, then the modification time, both in whole seconds.
  const timespec times[2] = {{secs, 0}, {secs, 0}};
  ASSERT_EQ(::utimensat(AT_FDCWD, link.c_str(), times, AT_SYMLINK_NOFOLLOW), 0);
}

// A partial result folder holding one file, everything in it last changed `age` ago.
fs::path partial_folder(const fs::path& parent, const std::string& name, fs::file_time_type::duration age) {
  const auto folder = parent / name;
  fs::create_directories(folder / "stems");
  const auto inner = folder / "stems" / "Kick.wav";
  std::ofstream(inner) << "RIFF";
  // Times are set once everything is made, because adding an entry renews the modification time of
  // the folder it goes into.
  set_age(inner, age);
  set_age(folder / "stems", age);
  set_age(folder, age);
  return folder;
}

// Making the file renews the time of `parent`, so a test that needs an old parent ages it
// afterwards.
fs::path old_file(const fs::path& parent, const std::string& name, fs::file_time_type::duration age) {
  const auto file = parent / name;
  std::ofstream(file) << "data";
  set_age(file, age);
  return file;
}

// An id that differs from this process's own: 4242, or 4243 when this process happens to be 4242.
std::string other_pid() { return current_process_id() == 4242 ? "4243" : "4242"; }

TEST(SweepStalePartials, DecidesByKindNameAndAge) {
  const std::string own = std::to_string(current_process_id());
  struct Case {
    bool folder;
    std::string name;
    fs::file_time_type::duration age;
    bool deleted;
  };
  // The limit lies at ten minutes: 9min stays, 10min + 5s goes, and a time in the future counts as
  // recent. A folder needs a leading dot, the lower-case mark once, and an id of digits alone that
  // isn't this process's. A plain file ends in the bare mark, with no id to look at, or in the tag
  // mark with another process's id. Marks don't cross kinds: a file named like a partial folder
  // stays, and so does a folder named like a staged file.
  const Case cases[] = {
      {true, ".Session.vorn-partial-" + other_pid(), 11min, true},
      {true, ".Session.vorn-partial-" + other_pid(), 9min, false},
      {true, ".Session.vorn-partial-" + other_pid(), 10min + 5s, true},
      {true, ".Session.vorn-partial-" + own, 11min, false},
      {true, ".Session.vorn-partial-", 11min, false},
      {true, ".Session.vorn-partial-42x", 11min, false},
      {true, "Session.vorn-partial-42", 11min, false},
      {true, ".Session.VORN-PARTIAL-42", 11min, false},
      {true, ".a.vorn-partial-1.vorn-partial-2", 11min, false},
      {true, ".take.wav.vorn-partial", 11min, false},
      {true, ".Session.vorn-partial-" + other_pid(), -1h, false},
      {false, ".take.wav.vorn-partial", 11min, true},
      {false, ".take.wav.vorn-partial", 9min, false},
      {false, ".vorn-partial", 11min, true},
      {false, "take.wav.vorn-partial", 11min, false},
      {false, ".take.wav.Vorn-Partial", 11min, false},
      {false, ".x.vorn-partial-42", 11min, false},
      {false, "song.zip.part", 11min, false},
      {false, ".song.zip.part", 11min, false},
      {false, "movie.part", 11min, false},
      {false, ".take.wav.vorn-partial", -1h, false},
      {false, ".Kick.wav.vorn-tag-" + other_pid(), 11min, true},
      {false, ".Kick.wav.vorn-tag-" + other_pid(), 9min, false},
      {false, ".Kick.wav.vorn-tag-" + own, 11min, false},
      {false, ".Kick.wav.vorn-tag-", 11min, false},
      {false, ".Kick.wav.vorn-tag-42x", 11min, false},
      {false, "Kick.wav.vorn-tag-42", 11min, false},
      {false, ".Kick.wav.vorn-tag-" + other_pid(), -1h, false},
      {true, ".Kick.wav.vorn-tag-" + other_pid(), 11min, false},
      {true, ".vorn-convert-" + other_pid(), 11min, true},
      {true, ".vorn-convert-" + other_pid(), 9min, false},
      {true, ".vorn-convert-" + own, 11min, false},
      {true, ".vorn-convert-", 11min, false},
      {true, ".vorn-convert-42x", 11min, false},
      {true, "vorn-convert-42", 11min, false},
      {false, ".vorn-convert-" + other_pid(), 11min, false},
  };
  for (const auto& c : cases) {
    SCOPED_TRACE(fmt::format("{} {}", c.folder ? "folder" : "file", c.name));
    // A new folder for each case, so the count of 0 or 1 speaks of this one entry.
    test::TempDir dir;
    const auto path = c.folder ? partial_folder(dir.path(), c.name, c.age) : old_file(dir.path(), c.name, c.age);
    EXPECT_EQ(sweep_stale_partials(dir.path()), c.deleted ? 1u : 0u);
    EXPECT_EQ(fs::exists(path), !c.deleted);
    // A kept folder must be kept whole; had the sweep emptied it and left the shell, the check
    // above would still pass.
    if (c.folder && !c.deleted) {
      EXPECT_TRUE(fs::exists(path / "stems" / "Kick.wav"));
    }
  }
}

TEST(SweepStalePartials, KeepsFolderWithRecentChangeDeepInside) {
  test::TempDir dir;
  const auto folder = partial_folder(dir.path(), ".Session.vorn-partial-" + other_pid(), 11min);
  // Writing into an existing file renews its own time and not its folder's. Both folders look 11
  // minutes old here, so the sweep has to find the 2-minute-old file inside to know that the
  // folder is still in use.
  set_age(folder / "stems" / "Kick.wav", 2min);
  set_age(folder / "stems", 11min);
  EXPECT_EQ(sweep_stale_partials(dir.path()), 0u);
  EXPECT_TRUE(fs::exists(folder / "stems" / "Kick.wav"));
}

TEST(SweepStalePartials, NeverTouchesLinksOrWhatTheyPointTo) {
  test::TempDir dir;
  const auto target_folder = partial_folder(dir.path(), "Delivery", 1h);
  const auto target_file = old_file(dir.path(), "take.wav", 1h);
  // Both links have names the sweep would delete, and both get an age of an hour below, so being
  // links is all that keeps them.
  const auto folder_link = dir / (".Session.vorn-partial-" + other_pid());
  const auto file_link = dir / ".take.wav.vorn-partial";
  fs::create_directory_symlink(target_folder, folder_link);
  fs::create_symlink(target_file, file_link);
  set_link_age(folder_link, 1h);
  set_link_age(file_link, 1h);

  EXPECT_EQ(sweep_stale_partials(dir.path()), 0u);
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(folder_link)));
  EXPECT_TRUE(fs::is_symlink(fs::symlink_status(file_link)));
  EXPECT_TRUE(fs::exists(target_folder / "stems" / "Kick.wav"));
  EXPECT_TRUE(fs::exists(target_file));
}

TEST(SweepStalePartials, DeletingAStaleFolderLeavesWhatItsLinksPointTo) {
  test::TempDir dir;
  // The target is brand new on purpose. If the age were read through the link, the stale folder
  // would look recent and stay.
  const auto outside = old_file(dir.path(), "Mix.wav", 0min);
  const auto folder = partial_folder(dir.path(), ".Session.vorn-partial-" + other_pid(), 11min);
  fs::create_symlink(outside, folder / "stems" / "Mix.wav");
  set_link_age(folder / "stems" / "Mix.wav", 11min);
  // Adding the link renewed the time of `stems`, so it is aged again to leave nothing recent in
  // the folder.
  set_age(folder / "stems", 11min);

  EXPECT_EQ(sweep_stale_partials(dir.path()), 1u);
  EXPECT_FALSE(fs::exists(folder));
  EXPECT_TRUE(fs::exists(outside));
}

TEST(SweepStalePartials, LooksOnlyAtDirectEntriesAndCountsEachDeletion) {
  test::TempDir dir;
  partial_folder(dir.path(), ".A.vorn-partial-1", 11min);
  partial_folder(dir.path(), ".B.vorn-partial-2", 11min);
  old_file(dir.path(), ".c.wav.vorn-partial", 11min);
  fs::create_directory(dir / "Album");
  // Stale and rightly named, but one level down: the sweep doesn't go into folders that aren't
  // staging folders themselves.
  const auto nested = old_file(dir / "Album", ".d.wav.vorn-partial", 11min);
  set_age(dir / "Album", 11min);

  EXPECT_EQ(sweep_stale_partials(dir.path()), 3u);
  EXPECT_TRUE(fs::exists(nested));
  // A folder that is missing, or a path that is a file, gives a count of 0 rather than an
  // exception.
  EXPECT_EQ(sweep_stale_partials(dir / "missing"), 0u);
  EXPECT_EQ(sweep_stale_partials(nested), 0u);
}

TEST(PartialPath, OwnFolderIsNamedForThisProcessAndSurvivesSweeps) {
  test::TempDir dir;
  const auto leftover = old_file(dir.path(), ".Old.wav.vorn-partial", 11min);
  // Asking for the path sweeps the folder first, which is why the leftover is gone below although
  // the test hasn't swept. The path itself is only named, not made.
  const auto path = partial_path_for(dir.path(), "Session");
  EXPECT_EQ(path, dir / fmt::format(".Session.vorn-partial-{}", current_process_id()));
  EXPECT_FALSE(fs::exists(path));
  EXPECT_FALSE(fs::exists(leftover));

  // An hour is far past the limit, so it is this process's id in the name that saves the folder.
  partial_folder(dir.path(), path.filename().string(), 1h);
  EXPECT_EQ(sweep_stale_partials(dir.path()), 0u);
  EXPECT_TRUE(fs::exists(path));
}

TEST(StagedFilePath, StagedFilesAreHiddenBesideTheTargetAndSweptWhenStale) {
  test::TempDir dir;
  const auto staged = staged_file_path(dir.path(), "Stems.zip");
  // The name holds no process id, so nothing but its age protects such a file from the sweep.
  EXPECT_EQ(staged, dir / ".Stems.zip.vorn-partial");
  old_file(dir.path(), staged.filename().string(), 11min);
  EXPECT_EQ(sweep_stale_partials(dir.path()), 1u);
  EXPECT_FALSE(fs::exists(staged));
}

// A file tagged in place is staged beside it under a name of the call's own; what a killed run left there is a
// staged file like any other, which a later run sweeps once it has lain untouched ten minutes.
TEST(OwnStagedFilePath, EachCallHasItsOwnNameAndAKilledRunsIsSwept) {
  test::TempDir dir;
  const auto first = own_staged_file_path(dir.path(), "Mix.wav");
  const auto second = own_staged_file_path(dir.path(), "Mix.wav");
  EXPECT_NE(first, second);
  for (const auto& staged : {first, second}) {
    EXPECT_EQ(staged.parent_path(), dir.path());
    const std::string name = staged.filename().string();
    // The id stands in the middle and the name ends in the bare mark, so the sweep takes it for a
    // plain staged file. That is why `first` goes at 11 minutes although it carries the id of this
    // very process.
    EXPECT_TRUE(name.starts_with(".Mix.wav-" + std::to_string(current_process_id()) + "-")) << name;
    EXPECT_TRUE(name.ends_with(".vorn-partial")) << name;
  }
  old_file(dir.path(), first.filename().string(), 11min);
  old_file(dir.path(), second.filename().string(), 1min);
  // Called for the sweep it does on the way; the name it returns isn't needed.
  own_staged_file_path(dir.path(), "Mix.wav");
  EXPECT_FALSE(fs::exists(first));
  EXPECT_TRUE(fs::exists(second)) << "a file still being written is left alone";
}

// A final name may take all 255 bytes Linux allows (some 80 characters of CJK); every staging name made for it must
// still be one the disk takes, two long names alike at their start must never share one, and what a killed run left
// under such a name is still swept.
TEST(StagingNames, AFinalNameOfAnyLegalLengthStagesPublishesAndIsSwept) {
  std::string cjk;
  for (int i = 0; i < 80; ++i) cjk += "\u66f2";  // 3 bytes each
  const std::string names[] = {
      std::string(196, 'a') + ".wav",  // 200 bytes: its staging names fit whole
      std::string(246, 'b') + ".wav",  // 250 bytes
      std::string(251, 'c') + ".wav",  // 255 bytes, the most a name may take
      cjk + "ab.wav",                  // 246 bytes
  };
  for (const auto& base : names) {
    SCOPED_TRACE(base.size());
    test::TempDir dir;
    // Siblings that differ only in their last byte before the extension.
    std::string sibling = base;
    // The byte just before the four of ".wav": index 195 in the 200-byte name. In the CJK name it
    // falls on the 'b', so no 3-byte character is broken.
    sibling[sibling.size() - 5] = '9';
    const std::pair<fs::path, fs::path> stagings[] = {
        {staged_file_path(dir.path(), base), staged_file_path(dir.path(), sibling)},
        {own_staged_file_path(dir.path(), base), own_staged_file_path(dir.path(), sibling)},
        {partial_path_for(dir.path(), base), partial_path_for(dir.path(), sibling)},
        {own_partial_path_for(dir.path(), base), own_partial_path_for(dir.path(), sibling)},
    };
    for (const auto& [first, second] : stagings) {
      // Shortening by cutting off the end alone would give both siblings one name, and one staged
      // file would overwrite the other.
      EXPECT_NE(first, second);
      EXPECT_EQ(first.parent_path(), dir.path());
      EXPECT_LE(first.filename().native().size(), 255u) << first.filename();
      EXPECT_TRUE(first.filename().native().starts_with('.')) << first.filename();
    }
    // With the dot in front and the 13 bytes of ".vorn-partial" this name comes to 214 bytes,
    // within 255. The 250-byte name would come to 264 and has to be shortened.
    if (base.size() == 200) {
      EXPECT_EQ(stagings[0].first, dir / ("." + base + ".vorn-partial")) << "a name that fits keeps its staging name";
    }

    // Both siblings are published into the same folder, each holding its own name as contents, so
    // the read below shows whether one landed on the other.
    for (const auto& name : {base, sibling}) {
      StagedFile staged(dir / name);
      // The unnamed stream closes at the end of this statement, so the contents are written out
      // before publish renames the file.
      std::ofstream(staged.path()) << name;
      ASSERT_TRUE(fs::exists(staged.path())) << "the staged file couldn't be made";
      const auto published = staged.publish();
      ASSERT_TRUE(published) << core_error_message(published.error());
      EXPECT_FALSE(fs::exists(staged.path()));
    }
    std::ifstream in(dir / base);
    EXPECT_EQ(std::string(std::istreambuf_iterator<char>(in), {}), base);

    // What a killed run left under each kind of staging name is swept once stale; the sibling files stay.
    // Another process's id of as many digits as this one's, so its folder's name is as long as this one's.
    const std::string own = std::to_string(current_process_id());
    // Changes the first digit alone: 1234 becomes 2234 and 5678 becomes 1678. The result differs
    // from the own id and doesn't start with 0.
    const std::string other = (own[0] == '1' ? "2" : "1") + own.substr(1);
    std::string other_folder = partial_path_for(dir.path(), base).filename().string();
    // The folder's name ends in this process's id, so the last own.size() characters are exactly
    // what must be exchanged.
    other_folder.replace(other_folder.size() - own.size(), own.size(), other);
    partial_folder(dir.path(), other_folder, 11min);
    old_file(dir.path(), stagings[0].first.filename().string(), 11min);
    old_file(dir.path(), stagings[1].first.filename().string(), 11min);
    // One folder of another process and two plain files. The second file carries this process's id
    // and goes all the same, since files with the bare mark are judged by age.
    EXPECT_EQ(sweep_stale_partials(dir.path()), 3u);
    std::vector<std::string> left;
    for (const auto& entry : fs::directory_iterator(dir.path())) left.push_back(entry.path().filename().string());
    // directory_iterator gives entries in no set order, so both lists are sorted before they are
    // compared.
    std::sort(left.begin(), left.end());
    std::vector<std::string> expected{base, sibling};
    std::sort(expected.begin(), expected.end());
    EXPECT_EQ(left, expected);
  }
}

TEST(UniquePath, TakesTheFirstFreeNumberedName) {
  struct Case {
    std::vector<std::string> present;
    std::string expected;
  };
  // The bare name is tried first, then numbers from 2, and the first gap wins: Mix beside Mix 3
  // gives Mix 2, and a lone Mix 2 leaves Mix free. A trailing slash asks the loop below for a
  // folder.
  const Case cases[] = {
      {{}, "Mix"},         {{"Mix", "Mix 2"}, "Mix 3"}, {{"Mix 2"}, "Mix"}, {{"Mix", "Mix 3"}, "Mix 2"},
      {{"Mix/"}, "Mix 2"},  // a folder takes the name too
  };
  for (const auto& c : cases) {
    test::TempDir dir;
    for (const auto& name : c.present) {
      if (name.ends_with('/')) {
        fs::create_directory(dir / name.substr(0, name.size() - 1));
      } else {
        dir.write(name, "");
      }
    }
    const auto [name, path] = unique_path(dir.path(), "Mix");
    EXPECT_EQ(name, c.expected);
    EXPECT_EQ(path, dir / c.expected);
  }
}

TEST(RenameToFreeName, TakesTheNextFreeNameWhileOthersTakeEachFirst) {
  // Clears the hook however the test ends, also when an ASSERT returns early. The hook refers to
  // variables of the loop below, so it must not be called once they are gone.
  struct Restore {
    ~Restore() { before_renames_for_tests({}); }
  } restore;
  struct Case {
    std::vector<std::string> taken_at_the_last_moment;
    std::string ends_in;
  };
  const Case cases[] = {{{}, "Mix"}, {{"Mix"}, "Mix 2"}, {{"Mix", "Mix 2"}, "Mix 3"}};
  for (const auto& c : cases) {
    SCOPED_TRACE(c.ends_in);
    test::TempDir dir;
    const fs::path from = dir / ".Mix.vorn-partial";
    test::write_file(from / "take.wav", "ours");
    // Each name is taken by another writer just before this one's first rename onto it.
    std::set<fs::path> left_to_take;
    for (const auto& name : c.taken_at_the_last_moment) left_to_take.insert(dir / name);
    before_renames_for_tests([&](const fs::path&, const fs::path& to) {
      // erase answers 1 just the first time a name comes up, so each name is taken once. The file
      // inside matters: a plain rename could replace an empty folder, but not one that holds
      // something.
      if (left_to_take.erase(to) == 1) test::write_file(to / "theirs.txt", "theirs");
    });
    std::vector<fs::path> remade_for;
    // Called with the next name before the rename to it is tried, while the contents still lie
    // under `from`. This is the chance to rewrite whatever depends on the final name.
    const RenamedFor remake = [&](const fs::path& folder) -> Result<void> {
      EXPECT_TRUE(fs::exists(from / "take.wav")) << "remade while still staged";
      remade_for.push_back(folder);
      return {};
    };

    const auto placed = rename_to_free_name(from, dir / "Mix", dir.path(), "Mix", remake);
    ASSERT_TRUE(placed) << core_error_message(placed.error());
    EXPECT_EQ(*placed, dir / c.ends_in);
    EXPECT_EQ(test::tree_of(*placed), (std::set<std::string>{"take.wav"}));
    EXPECT_FALSE(fs::exists(from));
    std::vector<fs::path> expected_remakes;
    // The first name needs no remake. With Mix and Mix 2 both lost, the calls are for Mix 2 and
    // then Mix 3, so there are as many remakes as lost names.
    for (std::size_t i = 1; i <= c.taken_at_the_last_moment.size(); ++i) {
      expected_remakes.push_back(dir / fmt::format("Mix {}", i + 1));
    }
    EXPECT_EQ(remade_for, expected_remakes);
    for (const auto& name : c.taken_at_the_last_moment) {
      // The other writer's folders must hold just what was put there, with nothing of ours merged
      // into them.
      EXPECT_EQ(test::tree_of(dir / name), (std::set<std::string>{"theirs.txt"})) << name;
    }
  }
}

TEST(RenameToFreeName, AnyOtherFailureEndsItWithoutTryingAnotherName) {
  test::TempDir dir;
  // Nothing to rename: not a lost name, so no other is tried.
  const auto missing =
      rename_to_free_name(dir / ".gone", dir / "Mix", dir.path(), "Mix", [](const fs::path&) -> Result<void> {
        ADD_FAILURE() << "remade for a failure that isn't a lost name";
        return {};
      });
  ASSERT_FALSE(missing);
  const auto* io = missing.error().as<error::Io>();
  ASSERT_NE(io, nullptr);
  // The error names the place that was wanted, not the staged folder that is missing.
  EXPECT_EQ(io->path, dir / "Mix");

  // A remake that fails ends the run with its own error, the staged folder left for its caller.
  const fs::path from = dir / ".Mix.vorn-partial";
  test::write_file(from / "take.wav", "ours");
  // Mix is taken from the start, so the first rename loses its name without any hook and the
  // remake for Mix 2 is asked for. Its failure comes before the second rename, so Mix 2 must not
  // appear.
  test::write_file(dir / "Mix/theirs.txt", "theirs");
  const auto unmade = rename_to_free_name(from, dir / "Mix", dir.path(), "Mix", [](const fs::path&) -> Result<void> {
    return std::unexpected(message_error("the session couldn't be written"));
  });
  ASSERT_FALSE(unmade);
  EXPECT_EQ(core_error_message(unmade.error()), "the session couldn't be written");
  EXPECT_TRUE(fs::exists(from / "take.wav"));
  EXPECT_FALSE(fs::exists(dir / "Mix 2"));
}

}  // namespace
}  // namespace vorn::os
