/*
 * Checks the disk helpers on real files in temporary folders: renaming without replacing, copying
 * mode and owner, asking for free space and syncing. The rename promise is tested twice, once as
 * the system offers it and once with its calls made to refuse through a test switch, so that the
 * other ways of moving are exercised as well. Failures are checked for what they leave behind and
 * for the path they name, not just for being failures.
 */
#include "core/os/disk.hpp"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include "core/os/rename_seam.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;
using namespace vorn::test;

// A file that can't be opened reads as an empty string, so the tests compare only with text that
// isn't empty.
std::string slurp(const fs::path& p) {
  std::ifstream in(p, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

TEST(RenameNoReplace, MovesOnlyOntoAFreeName) {
  TempDir dir;
  const auto from = dir.write("from", "new");
  const auto taken = dir.write("taken", "old");

  auto refused = rename_no_replace(from, taken);
  ASSERT_FALSE(refused);
  const auto* io = refused.error().as<error::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->io.kind, IoKind::AlreadyExists);
  // The error names the target, whose name is taken, and not the source.
  EXPECT_EQ(io->path, taken);
  EXPECT_EQ(slurp(taken), "old");
  EXPECT_EQ(slurp(from), "new");

  ASSERT_TRUE(rename_no_replace(from, dir / "free"));
  EXPECT_EQ(slurp(dir / "free"), "new");
  EXPECT_FALSE(fs::exists(from));
}

// Volumes that refuse a flagged rename (network file systems, many FUSE mounts), some refusing hard links too,
// still take a file or folder under a free name and still never replace what is there.
TEST(RenameNoReplace, KeepsItsPromiseWhereTheVolumeRefusesFlaggedRenames) {
  // The refusal stays set until it is changed, and a failed ASSERT returns from the test at once.
  // The destructor lifts it on that way out too, so later tests don't run with renames refused.
  struct Restore {
    ~Restore() { refuse_renames_for_tests(RenameRefusal::None); }
  } restore;
  for (const RenameRefusal refusal : {RenameRefusal::Flagged, RenameRefusal::FlaggedAndLink}) {
    SCOPED_TRACE(refusal == RenameRefusal::Flagged ? "flagged renames refused" : "links refused too");
    refuse_renames_for_tests(refusal);
    // Each pass needs a fresh folder, since the first one leaves "free" taken.
    TempDir dir;
    const auto from = dir.write("from", "new");
    const auto taken = dir.write("taken", "old");

    auto refused = rename_no_replace(from, taken);
    ASSERT_FALSE(refused);
    const auto* io = refused.error().as<error::Io>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->io.kind, IoKind::AlreadyExists);
    EXPECT_EQ(io->path, taken);
    EXPECT_EQ(slurp(taken), "old");
    EXPECT_EQ(slurp(from), "new");

    auto moved = rename_no_replace(from, dir / "free");
    ASSERT_TRUE(moved) << core_error_message(moved.error());
    EXPECT_EQ(slurp(dir / "free"), "new");
    EXPECT_FALSE(fs::exists(from));

    fs::create_directory(dir / "folder");
    dir.write("folder/inside", "kept");
    // The target is empty on purpose: a plain POSIX rename replaces an empty folder without
    // complaint. Folders can't be hard-linked either, so a way that works for files by linking
    // doesn't cover them.
    fs::create_directory(dir / "taken folder");
    EXPECT_FALSE(rename_no_replace(dir / "folder", dir / "taken folder"));
    EXPECT_TRUE(fs::is_empty(dir / "taken folder"));
    auto folder_moved = rename_no_replace(dir / "folder", dir / "moved folder");
    ASSERT_TRUE(folder_moved) << core_error_message(folder_moved.error());
    EXPECT_EQ(slurp(dir / "moved folder" / "inside"), "kept");
    EXPECT_FALSE(fs::exists(dir / "folder"));

    auto missing = rename_no_replace(dir / "nothing here", dir / "somewhere");
    ASSERT_FALSE(missing);
    // A move that fails for want of a source mustn't leave anything under the new name.
    EXPECT_FALSE(fs::exists(dir / "somewhere"));
  }
}

TEST(CopyPermissions, GivesTheCopyTheOriginalsModeAndTheOwnerTheSystemAllows) {
  TempDir dir;
  const auto original = dir.write("original", "a");
  const auto copy = dir.write("copy", "b");
  // This is mode 0640, which a new file doesn't get under the common umask of 022, so equal modes
  // show that the mode was really copied.
  fs::permissions(original, fs::perms::owner_read | fs::perms::owner_write | fs::perms::group_read);
  // Only the superuser may give a file to someone else; anyone else's copy stays their own.
  const bool may_give_away = ::geteuid() == 0;
  if (may_give_away) {
    // The system takes bare numbers, so no such account need exist. User and group differ so that
    // mixing them up would show.
    ASSERT_EQ(::chown(original.c_str(), 4321, 4322), 0);
  }

  ASSERT_TRUE(copy_permissions(original, copy));
  EXPECT_EQ(fs::status(copy).permissions(), fs::status(original).permissions());
  struct stat facts {};
  ASSERT_EQ(::stat(copy.c_str(), &facts), 0);
  EXPECT_EQ(facts.st_uid, may_give_away ? 4321u : ::geteuid());
  if (may_give_away) {
    EXPECT_EQ(facts.st_gid, 4322u);
  }
  EXPECT_EQ(slurp(copy), "b");

  const auto missing = copy_permissions(dir / "gone", copy);
  ASSERT_FALSE(missing);
  ASSERT_NE(missing.error().as<error::Io>(), nullptr);
  EXPECT_EQ(missing.error().as<error::Io>()->path, dir / "gone");
}

TEST(AvailableSpaceAt, AsksTheNearestExistingAncestor) {
  TempDir dir;
  EXPECT_TRUE(free_space_bytes(dir.path()));
  EXPECT_FALSE(free_space_bytes(dir / "not" / "there"));
  // Three steps up, past "yet", "there" and "not", lead to the temporary folder, which exists.
  // free_space_bytes makes no such climb and fails on a missing path.
  EXPECT_TRUE(available_space_at(dir / "not" / "there" / "yet"));
  // A relative path whose parts are all missing runs out of ancestors and gives no answer; it
  // doesn't fall back on the working folder.
  EXPECT_FALSE(available_space_at(fs::path("vorn-no-such-folder") / "below"));
}

TEST(SyncFile, NamesAMissingFile) {
  TempDir dir;
  EXPECT_TRUE(sync_file(dir.write("f", "x")));
  auto missing = sync_file(dir / "missing");
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<error::Io>());
}

}  // namespace
}  // namespace vorn::os
