/*
 * Builds real folder trees in temporary directories, runs remove_organised_copy on them and checks
 * both the returned result and what is left on disk. Most tests start from CopyFolder, whose files
 * and record agree; a test then changes the disk, or the manifest followed by save(), so that the
 * two disagree. The refusal test writes its records as raw text instead, so that it can hold ones
 * that don't parse.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/base/error.hpp"
#include "core/json/json.hpp"
#include "core/os/digest.hpp"
#include "core/samples/organise.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::samples {
namespace {

namespace fs = std::filesystem;

// A copy folder with `files` (path, contents) and its record; `listed` changes what the record says of them.
struct CopyFolder {
  test::TempDir dir;
  // Built from dir, so dir has to be declared first. Being one level below it leaves room for a
  // file beside the copy, and lets the copy vanish while the temporary directory stays.
  fs::path folder = dir / "Lib (Vorn Audio)";
  CopyManifest manifest;

  explicit CopyFolder(const std::vector<std::pair<std::string, std::string>>& files) {
    manifest.source = "/somewhere/Lib";
    for (const auto& [path, bytes] : files) {
      test::write_file(folder / path, bytes);
      // The hash is read back from the disk, so the file must be written before this.
      manifest.files.push_back({path, bytes.size(), os::file_blake3_hex(folder / path).value()});
    }
    save();
  }
  // The removal gets only the folder's path, so a change to manifest counts for nothing until this
  // has run again.
  void save() const { test::write_file(folder / kCopyRecord, json::write_indented(manifest).value()); }
};

TEST(RemoveOrganisedCopy, RemovesTheFilesAndFoldersItMadeDeepestFirst) {
  CopyFolder copy({{"Kicks/808/Boom.wav", "boom"}, {"Kicks/Kick.wav", "kick"}, {"Snares/Snare.wav", "snare"}});
  auto removed = remove_organised_copy(copy.folder);
  ASSERT_TRUE(removed) << core_error_message(removed.error());
  // Counts the three listed files; the record goes too but isn't counted.
  EXPECT_EQ(removed->removed, 3U);
  EXPECT_FALSE(removed->folder_kept);
  EXPECT_FALSE(fs::exists(copy.folder));
}

TEST(RemoveOrganisedCopy, KeepsEveryFileThatIsNotAsCopied) {
  struct Case {
    std::string what;
    std::function<void(CopyFolder&)> change;
  };
  // Each change spoils only Kicks/Kick.wav, so Snares/Snare.wav must still go: one removed, one
  // kept. "KICK" has the 4 bytes of "kick", which leaves the hash alone to tell them apart.
  const std::vector<Case> cases = {
      {"same size, other bytes", [](CopyFolder& c) { test::write_file(c.folder / "Kicks/Kick.wav", "KICK"); }},
      {"other size", [](CopyFolder& c) { test::write_file(c.folder / "Kicks/Kick.wav", "kick, longer"); }},
      {"no hash recorded",
       [](CopyFolder& c) {
         // The constructor keeps the order of its list, so entry 0 is Kicks/Kick.wav.
         c.manifest.files[0].hash.reset();
         c.save();
       }},
      {"hash in capitals",
       [](CopyFolder& c) {
         // The same digest in other letters: the file is untouched, yet must be kept, so the hash
         // has to match as text. toupper is undefined for negative values, hence the cast to
         // unsigned char.
         auto& hash = *c.manifest.files[0].hash;
         for (char& ch : hash) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
         c.save();
       }},
      {"a folder in its place",
       [](CopyFolder& c) {
         // A directory can't be created over a regular file, so the file goes first.
         fs::remove(c.folder / "Kicks/Kick.wav");
         fs::create_directories(c.folder / "Kicks/Kick.wav");
       }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    CopyFolder copy({{"Kicks/Kick.wav", "kick"}, {"Snares/Snare.wav", "snare"}});
    c.change(copy);
    auto removed = remove_organised_copy(copy.folder);
    ASSERT_TRUE(removed) << core_error_message(removed.error());
    EXPECT_EQ(removed->removed, 1U);
    EXPECT_TRUE(removed->folder_kept);
    EXPECT_TRUE(fs::exists(copy.folder / "Kicks/Kick.wav"));
    EXPECT_FALSE(fs::exists(copy.folder / "Snares"));
    // The record goes even when a file stays, so a second removal would be refused as for a folder
    // without a record.
    EXPECT_FALSE(fs::exists(copy.folder / kCopyRecord));
  }
}

TEST(RemoveOrganisedCopy, NeverFollowsALinkOutOfTheCopy) {
  // The user's own library elsewhere, with the very bytes the record lists.
  test::TempDir elsewhere;
  test::write_file(elsewhere / "Kick.wav", "kick");
  test::write_file(elsewhere / "Snare.wav", "snare");
  CopyFolder copy({{"Kicks/Kick.wav", "kick"}, {"Snare.wav", "snare"}});
  // A folder of the copy swapped for a link to the library, and a file swapped for a link to a file there.
  fs::remove_all(copy.folder / "Kicks");
  fs::create_directory_symlink(elsewhere.path(), copy.folder / "Kicks");
  fs::remove(copy.folder / "Snare.wav");
  fs::create_symlink(elsewhere / "Snare.wav", copy.folder / "Snare.wav");
  // And a record line that climbs out.
  copy.manifest.files.push_back({"../outside.wav", 4, os::file_blake3_hex(elsewhere / "Kick.wav").value()});
  // Lies beside the copy, where "../outside.wav" leads from inside it. Its size and hash match the
  // entry, so only the path can rule it out.
  test::write_file(copy.dir / "outside.wav", "kick");
  copy.save();

  auto removed = remove_organised_copy(copy.folder);
  ASSERT_TRUE(removed) << core_error_message(removed.error());
  EXPECT_EQ(removed->removed, 0U);
  EXPECT_EQ(test::slurp(elsewhere / "Kick.wav"), "kick");
  EXPECT_EQ(test::slurp(elsewhere / "Snare.wav"), "snare");
  EXPECT_EQ(test::slurp(copy.dir / "outside.wav"), "kick");
  // is_symlink looks at the link itself, so the link must be left as well as its target.
  EXPECT_TRUE(fs::is_symlink(copy.folder / "Kicks"));
  EXPECT_TRUE(removed->folder_kept);
}

TEST(RemoveOrganisedCopy, RefusesAFolderWithoutItsRecordOrWithADamagedOne) {
  struct Case {
    std::optional<std::string> record;  // none: no record at all
    std::string sentence;
  };
  // Expected when there is no record, or when its createdBy or kind is another; a record with both
  // right but a missing field or trailing text gets the other sentence.
  const std::string ours = "This folder wasn't made by Vorn, so it won't be changed.";
  const std::string damaged = "Vorn's record of this copy is damaged, so nothing was removed.";
  const std::vector<Case> cases = {
      {std::nullopt, ours},
      {R"({"createdBy":"Vorn","kind":"stems","version":1,"source":"/x","files":[]})", ours},
      {R"({"createdBy":"Someone","kind":"samples","version":1,"source":"/x","files":[]})", ours},
      {R"({"createdBy":"Vorn","kind":"samples","version":1,"files":[]})", damaged},
      {R"({"createdBy":"Vorn","kind":"samples","version":1,"source":"/x","files":[{"path":"a.wav"}]})", damaged},
      {R"({"createdBy":"Vorn","kind":"samples","version":1,"source":"/x","files":[]} trailing)", damaged},
      {"", damaged},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.record.value_or("(none)"));
    test::TempDir dir;
    test::write_file(dir / "Kicks/Kick.wav", "kick");
    if (c.record) test::write_file(dir / kCopyRecord, *c.record);
    // Taken once the record is in place, so the comparison after the refusal covers the record
    // too.
    const auto before = test::tree_digest(dir.path());
    auto removed = remove_organised_copy(dir.path());
    ASSERT_FALSE(removed);
    EXPECT_EQ(core_error_message(removed.error()), c.sentence);
    EXPECT_EQ(test::tree_digest(dir.path()), before);
  }
}

TEST(RemoveOrganisedCopy, AFileListedTwiceIsRemovedOnce) {
  CopyFolder copy(std::vector<std::pair<std::string, std::string>>{{"Kick.wav", "kick"}});
  // The argument refers into the vector that is growing; push_back allows that even when it
  // reallocates.
  copy.manifest.files.push_back(copy.manifest.files.front());
  copy.save();
  auto removed = remove_organised_copy(copy.folder);
  ASSERT_TRUE(removed);
  EXPECT_EQ(removed->removed, 1U);
  // The repeated entry must not count as a kept file, which would hold the folder back.
  EXPECT_FALSE(removed->folder_kept);
}

}  // namespace
}  // namespace vorn::samples
