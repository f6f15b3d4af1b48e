/*
 * Checks copying a whole file under a stop flag and creating a file only where its name is free.
 * Each test works in its own temporary folder and looks at what is left on disk as well as at the
 * result. FileSizeLimit brings about a write that fails partway, without needing a full disk.
 */
#include "core/os/whole_file.hpp"

#include <signal.h>
#include <sys/resource.h>

#include <atomic>
#include <filesystem>
#include <string>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;

// While it lives, files of this process can't grow past `bytes`: a write beyond fails as on a full disk (EFBIG), for
// root as for anyone.
class FileSizeLimit {
 public:
  // Exceeding the limit raises SIGXFSZ, which ends the process by default, so the signal is
  // ignored before the limit is set; the write then fails with EFBIG instead.
  explicit FileSizeLimit(rlim_t bytes) {
    ::getrlimit(RLIMIT_FSIZE, &saved_);
    previous_ = ::signal(SIGXFSZ, SIG_IGN);
    rlimit limit = saved_;
    // Only the soft limit is lowered, so the destructor can raise it again without privileges.
    limit.rlim_cur = bytes;
    ::setrlimit(RLIMIT_FSIZE, &limit);
  }
  ~FileSizeLimit() {
    ::setrlimit(RLIMIT_FSIZE, &saved_);
    ::signal(SIGXFSZ, previous_);
  }
  // A copy would put the saved limit and handler back a second time, perhaps while another limit
  // is in force.
  FileSizeLimit(const FileSizeLimit&) = delete;
  FileSizeLimit& operator=(const FileSizeLimit&) = delete;

 private:
  rlimit saved_{};
  sighandler_t previous_ = SIG_DFL;
};

TEST(CopyWholeFile, ARaisedStopEndsTheCopyAsCancelledAndALoweredOneCopiesEveryByte) {
  const test::TempDir dir;
  // The 7 extra bytes keep the size, 3,145,735, off any round block size, so the copy must handle
  // a short last piece.
  const auto source = dir.write("picture.mov", std::string(3 * 1024 * 1024 + 7, 'p'));
  const std::atomic<bool> raised{true};
  const auto stopped = copy_whole_file(source, dir / "stopped.mov", Links::Follow, &raised);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is<error::Cancelled>()) << core_error_message(stopped.error());
  // The target has been created by then and stays behind empty; file_size would throw if it were
  // missing.
  EXPECT_EQ(fs::file_size(dir / "stopped.mov"), 0u) << "nothing is read once the stop is up";

  const std::atomic<bool> lowered{false};
  const auto copied = copy_whole_file(source, dir / "copy.mov", Links::Follow, &lowered);
  ASSERT_TRUE(copied) << core_error_message(copied.error());
  EXPECT_EQ(*copied, fs::file_size(source));
  EXPECT_EQ(test::slurp(dir / "copy.mov"), test::slurp(source));
}

TEST(WriteNewFile, MakesTheFileOnlyWhereNothingStands) {
  const test::TempDir dir;
  ASSERT_TRUE(write_new_file(dir / "Receipt.txt", "new"));
  EXPECT_EQ(test::slurp(dir / "Receipt.txt"), "new");

  dir.write("Taken.txt", "old");
  fs::create_directory(dir / "Folder.txt");
  // The link's target doesn't exist, so a check that follows links would call this name free.
  fs::create_symlink(dir / "Target.txt", dir / "Dangling.txt");
  for (const char* name : {"Receipt.txt", "Taken.txt", "Folder.txt", "Dangling.txt"}) {
    const auto refused = write_new_file(dir / name, "newer");
    ASSERT_FALSE(refused) << name;
    const auto* io = refused.error().as<error::Io>();
    ASSERT_NE(io, nullptr) << name;
    EXPECT_EQ(io->io.kind, IoKind::AlreadyExists) << name;
    EXPECT_EQ(io->path, dir / name);
  }
  EXPECT_EQ(test::slurp(dir / "Receipt.txt"), "new");
  EXPECT_EQ(test::slurp(dir / "Taken.txt"), "old");
  // Not even the place a dangling link points to is made.
  EXPECT_FALSE(fs::exists(dir / "Target.txt"));
}

TEST(WriteNewFile, AFileThatCantBeWrittenWholeIsTakenBack) {
  const test::TempDir dir;
  Result<void> written;
  {
    // The limit covers the write alone and is lifted before the checks. The text has 20 bytes, so
    // at most the first four can reach the file.
    const FileSizeLimit limit(4);
    written = write_new_file(dir / "Receipt.txt", "more than four bytes");
  }
  ASSERT_FALSE(written);
  const auto* io = written.error().as<error::Io>();
  ASSERT_NE(io, nullptr) << core_error_message(written.error());
  EXPECT_EQ(io->path, dir / "Receipt.txt");
  // Looks at the name itself without following a link, so nothing at all may stand there.
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "Receipt.txt")));
}

}  // namespace
}  // namespace vorn::os
