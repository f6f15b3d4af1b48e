#include "core/os/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;

TEST(ReadFileOpenPlain, OpensPlainFilesOnlyAndNeverWaits) {
  const test::TempDir dir;
  const fs::path plain = dir.write("take.wav", "RIFF");
  const fs::path pipe = dir / "pipe.wav";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_directories(dir / "folder.wav");

  auto file = ReadFile::open_plain(plain);
  ASSERT_TRUE(file) << core_error_message(file.error());
  // The descriptor reads as any other: not left non-blocking.
  EXPECT_EQ(::fcntl(file->fd(), F_GETFL) & O_NONBLOCK, 0);
  std::array<std::byte, 8> bytes{};
  const auto got = file->read_full(bytes);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 4u);

  // Without a writer, a plain open of the pipe would wait for ever; this one answers at once.
  EXPECT_FALSE(ReadFile::open_plain(pipe));
  EXPECT_FALSE(ReadFile::open_plain(dir / "folder.wav"));
  EXPECT_FALSE(ReadFile::open_plain(dir / "missing.wav"));
}

// What was found is what is read: a path swapped for a link to another file after the find changes nothing.
TEST(FoundFile, ReadsTheFileItFoundAndNamesItsRealPlace) {
  const test::TempDir dir;
  const fs::path take = dir.write("take.wav", "RIFF take");
  const fs::path elsewhere = dir.write("elsewhere.txt", "not the take");
  const fs::path link = dir / "link.wav";
  fs::create_symlink(take, link);

  auto found = FoundFile::find(link);
  ASSERT_TRUE(found) << core_error_message(found.error());
  const auto real = found->real_path();
  ASSERT_TRUE(real);
  EXPECT_EQ(*real, fs::canonical(take));
  EXPECT_TRUE(found->is_plain());

  fs::remove(link);
  fs::create_symlink(elsewhere, link);
  auto file = found->open_for_reading();
  ASSERT_TRUE(file) << core_error_message(file.error());
  EXPECT_EQ(::fcntl(file->fd(), F_GETFL) & O_NONBLOCK, 0);
  std::array<std::byte, 32> bytes{};
  const auto got = file->read_full(bytes);
  ASSERT_TRUE(got);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), *got), "RIFF take");
}

TEST(FoundFile, FindsPipesAndFoldersWithoutOpeningThemAndTellsThemApart) {
  const test::TempDir dir;
  const fs::path pipe = dir / "pipe.wav";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_directories(dir / "folder.wav");
  for (const fs::path& path : {pipe, dir / "folder.wav"}) {
    SCOPED_TRACE(path);
    // Finding the pipe would wait for a writer for ever if it opened it.
    auto found = FoundFile::find(path);
    ASSERT_TRUE(found);
    EXPECT_FALSE(found->is_plain());
    EXPECT_FALSE(found->open_for_reading());
  }
  EXPECT_FALSE(FoundFile::find(dir / "missing.wav"));
}

}  // namespace
}  // namespace vorn::os
