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

}  // namespace
}  // namespace vorn::os
