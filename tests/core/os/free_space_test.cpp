/*
 * Checks how the os layer finds the volume that a path not made yet would land on, how much room
 * it tells there, and whether it refuses the place as read-only. Free space is compared with
 * statvfs readings taken around the call. The read-only answer is tried first on made-up facts,
 * then on a real tmpfs mounted in a forked child, which reports through its exit code alone. Where
 * /dev/shm isn't a volume of its own, or no mount can be made, the test concerned is skipped.
 */
#include "core/os/disk.hpp"

#include <sched.h>
#include <sys/mount.h>
#include <sys/stat.h>
#include <sys/statvfs.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>

#include "tests/support/temp_dir.hpp"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct Place {
  std::string name;
  fs::path asked;
  // None when no part of the asked path exists, as for a relative name whose first folder is
  // missing.
  std::optional<fs::path> place;
};

TEST(FreeSpacePlace, TheNearestPartThatExists) {
  TempDir dir;
  const fs::path file = dir.write("take.wav", "RIFF");
  fs::create_directories(dir / "Song");
  fs::create_symlink(dir / "Song", dir / "link to song");
  fs::create_symlink(dir / "nowhere", dir / "dangling");
  const std::vector<Place> cases = {
      {"an existing folder", dir / "Song", dir / "Song"},
      {"an existing file", file, file},
      {"an output folder and a file in it, both missing", dir / "Song" / "Out" / "Mix.wav", dir / "Song"},
      {"a link to a folder counts as the place", dir / "link to song" / "new", dir / "link to song"},
      {"a dangling link is passed over", dir / "dangling" / "x", dir.path()},
      {"below a file", file / "inside", file},
      {"a relative name that doesn't exist", fs::path("vorn-no-such-folder") / "below", std::nullopt},
      {"an empty path", fs::path(), std::nullopt},
  };
  for (const auto& c : cases) EXPECT_EQ(free_space_place(c.asked), c.place) << c.name;
}

// Multiplies the blocks open to unprivileged users by the fragment size, or by the block size
// where the fragment size is told as 0: 1000 blocks of 4096 bytes give 4096000. The cast comes
// first so that the product is worked out in 64 bits.
std::optional<std::uint64_t> statvfs_free(const fs::path& path) {
  struct statvfs facts {};
  if (::statvfs(path.c_str(), &facts) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(facts.f_bavail) * (facts.f_frsize ? facts.f_frsize : facts.f_bsize);
}

// Another program may change the free space between two questions; the answer must lie between two looks at
// the volume taken around it. Other writers can also free space and take it again between the looks, so a few
// tries are allowed: the answer of another volume would miss every time.
void expect_free_space_of(const fs::path& asked, const fs::path& volume) {
  std::string last;
  for (int attempt = 0; attempt < 50; ++attempt) {
    const auto before = statvfs_free(volume);
    const auto answer = available_space_at(asked);
    const auto after = statvfs_free(volume);
    ASSERT_TRUE(before && answer && after) << asked;
    // Free space may have gone up or down between the looks, hence min and max: with 900 before
    // and 700 after, 800 passes and 650 leads to another try.
    if (*answer >= std::min(*before, *after) && *answer <= std::max(*before, *after)) return;
    last = fmt::format("{} not between {} and {}", *answer, *before, *after);
  }
  ADD_FAILURE() << asked << ": " << last;
}

TEST(AvailableSpaceAt, IsTheFreeSpaceOfTheVolumeOfTheNearestExistingFolder) {
  TempDir dir;
  expect_free_space_of(dir / "Out" / "Mix.wav", dir.path());
  EXPECT_FALSE(available_space_at(fs::path("vorn-no-such-folder") / "below"));
}

TEST(AvailableSpaceAt, AFolderWithAnotherVolumeMountedOnItAnswersForThatVolume) {
  TempDir dir;
  struct stat temp_facts {};
  struct stat shm_facts {};
  // Equal st_dev values mean one volume holds both folders; the answer for the wrong one would
  // then pass too, so there is nothing to tell apart.
  if (::stat("/dev/shm", &shm_facts) != 0 || ::stat(dir.path().c_str(), &temp_facts) != 0 ||
      shm_facts.st_dev == temp_facts.st_dev) {
    GTEST_SKIP() << "no separately mounted /dev/shm here";
  }
  // Neither the folder nor the file is there, so the search has to climb to the mount point
  // itself.
  expect_free_space_of(fs::path("/dev/shm") / "vorn-not-there" / "file.wav", "/dev/shm");
}

constexpr std::string_view kReadOnly =
    ": the drive is read-only (locked, or a disk that can't be written to). Choose another place.";

TEST(WritableSpace, AReadOnlyVolumeIsRefusedAsReadOnlyWhateverItsFreeSpace) {
  const fs::path place = "/media/disc/Out";
  struct Case {
    const char* what;
    VolumeFacts facts;
    std::optional<std::uint64_t> free;  // none with `refused`: the read-only sentence
    bool refused;
  };
  // Room of 0 and room that isn't told are both successes, and they stay distinct. Read-only wins
  // over any room, even the 1 GiB of `1u << 30`.
  const Case cases[] = {
      {"a writable volume", {5000, false}, 5000, false},
      {"a full writable volume", {0, false}, 0, false},
      {"a writable volume that won't say", {std::nullopt, false}, std::nullopt, false},
      {"a read-only volume telling nothing free", {0, true}, std::nullopt, true},
      {"a read-only volume with room", {1u << 30, true}, std::nullopt, true},
      {"a read-only volume that won't say", {std::nullopt, true}, std::nullopt, true},
  };
  for (const auto& c : cases) {
    // The answer has two layers: the result says whether the place is refused, and the optional
    // inside it whether the volume told its free space.
    const auto space = writable_space(c.facts, place);
    if (c.refused) {
      ASSERT_FALSE(space) << c.what;
      EXPECT_EQ(core_error_message(space.error()), "Couldn't access " + place.string() + std::string(kReadOnly))
          << c.what;
    } else {
      ASSERT_TRUE(space) << c.what;
      EXPECT_EQ(*space, c.free) << c.what;
    }
  }
}

// Exit codes of the child that mounts a read-only volume.
constexpr int kNoMount = 77;
// The child can't report through gtest, so each wrong fact has a code of its own and 0 is left for
// success.
constexpr int kFacts = 1;
constexpr int kSentence = 2;
constexpr int kAvailable = 3;

// Mounts an empty read-only file system on `folder` in a mount namespace of its own, then answers what the os
// layer tells of a place below it; an exit code for each fact it gets wrong.
int look_at_read_only_mount(const fs::path& folder) {
  // The new user namespace gives this process the rights to mount inside the mount namespace made
  // with it, so root isn't needed. Systems that forbid this end in a skip.
  if (::unshare(CLONE_NEWUSER | CLONE_NEWNS) != 0) return kNoMount;
  // Made private before anything is mounted, so that the tmpfs below doesn't spread to other
  // namespaces.
  if (::mount("none", "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0) return kNoMount;
  if (::mount("vorn-read-only", folder.c_str(), "tmpfs", MS_RDONLY, "size=64k") != 0) return kNoMount;
  const fs::path asked = folder / "Out" / "Mix.wav";
  if (!volume_facts_at(asked).read_only) return kFacts;
  const auto space = writable_space_at(asked);
  // The sentence must name the path that was asked for, not the mount point the facts were read
  // from.
  if (space || core_error_message(space.error()) != "Couldn't access " + asked.string() + std::string(kReadOnly)) {
    return kSentence;
  }
  if (available_space_at(asked)) return kAvailable;
  return 0;
}

TEST(WritableSpace, AReallyReadOnlyMountIsToldReadOnly) {
  TempDir dir;
  fs::create_directories(dir / "Disc");
  // The folder is writable before the mount, so a read-only answer in the child can come only from
  // the mount.
  EXPECT_FALSE(volume_facts_at(dir / "Disc").read_only);
  // unshare changes the process that calls it, so a child does it and the test runner keeps its
  // own namespaces.
  const pid_t child = ::fork();
  ASSERT_GE(child, 0);
  // _exit ends the child at once: no exit handlers run, and output buffered before the fork isn't
  // written a second time.
  if (child == 0) ::_exit(look_at_read_only_mount(dir / "Disc"));
  int status = 0;
  ASSERT_EQ(::waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFEXITED(status));
  if (WEXITSTATUS(status) == kNoMount) GTEST_SKIP() << "no mount namespace can be made here";
  EXPECT_EQ(WEXITSTATUS(status), 0) << "1: not told read-only, 2: not the read-only sentence, 3: free space told";
}

}  // namespace
}  // namespace vorn::os
