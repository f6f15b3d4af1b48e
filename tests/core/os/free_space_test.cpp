#include "core/os/disk.hpp"

#include <sys/stat.h>
#include <sys/statvfs.h>

#include <gtest/gtest.h>

#include <algorithm>
#include <optional>

#include "tests/support/temp_dir.hpp"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

struct Place {
  std::string name;
  fs::path asked;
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

std::optional<std::uint64_t> statvfs_free(const fs::path& path) {
  struct statvfs facts {};
  if (::statvfs(path.c_str(), &facts) != 0) return std::nullopt;
  return static_cast<std::uint64_t>(facts.f_bavail) * (facts.f_frsize ? facts.f_frsize : facts.f_bsize);
}

// Another program may change the free space between two questions; the answer must lie between two looks at
// the volume taken around it.
void expect_free_space_of(const fs::path& asked, const fs::path& volume) {
  const auto before = statvfs_free(volume);
  const auto answer = available_space_at(asked);
  const auto after = statvfs_free(volume);
  ASSERT_TRUE(before && answer && after) << asked;
  EXPECT_GE(*answer, std::min(*before, *after)) << asked;
  EXPECT_LE(*answer, std::max(*before, *after)) << asked;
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
  if (::stat("/dev/shm", &shm_facts) != 0 || ::stat(dir.path().c_str(), &temp_facts) != 0 ||
      shm_facts.st_dev == temp_facts.st_dev) {
    GTEST_SKIP() << "no separately mounted /dev/shm here";
  }
  expect_free_space_of(fs::path("/dev/shm") / "vorn-not-there" / "file.wav", "/dev/shm");
}

}  // namespace
}  // namespace vorn::os
