#include "core/os/digest.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>

#include "core/base/blake3.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::os {
namespace {

std::string patterned_bytes(std::size_t size) {
  std::string bytes(size, '\0');
  for (std::size_t i = 0; i < size; ++i) {
    bytes[i] = static_cast<char>((i * 7 + i / 251) % 256);
  }
  return bytes;
}

TEST(FileBlake3Hex, HashesTheWholeFileWhateverItsSize) {
  // Empty, inside one read, and spanning several reads of 8 KiB or 64 KiB with a ragged end.
  const std::size_t sizes[] = {
      0, 1, 8 * 1024 - 1, 8 * 1024 + 1, 64 * 1024, 64 * 1024 + 1, 3 * 64 * 1024 + 517, 2 * 1024 * 1024 + 3};
  const test::TempDir dir;
  for (const std::size_t size : sizes) {
    SCOPED_TRACE(size);
    const std::string bytes = patterned_bytes(size);
    Blake3Hasher hasher;
    hasher.update(bytes);
    const auto hex = file_blake3_hex(dir.write("audio.wav", bytes));
    ASSERT_TRUE(hex.has_value()) << core_error_message(hex.error());
    EXPECT_EQ(*hex, blake3_hex(hasher.finalize()));
  }
}

// A picture of many gigabytes is hashed twice while a session is saved; a Stop mustn't wait for that.
TEST(FileBlake3Hex, ARaisedStopEndsTheReadAsCancelledAndALoweredOneChangesNothing) {
  const test::TempDir dir;
  const auto path = dir.write("picture.mov", patterned_bytes(3 * 64 * 1024 + 5));
  const std::atomic<bool> raised{true};
  const auto stopped = file_blake3_hex(path, &raised);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is<error::Cancelled>()) << core_error_message(stopped.error());

  const std::atomic<bool> lowered{false};
  EXPECT_EQ(file_blake3_hex(path, &lowered).value(), file_blake3_hex(path).value());
}

TEST(ShortFileHash, IsTheDigestsFirst32DigitsOrNoneForAFileThatCantBeRead) {
  const test::TempDir dir;
  // A known digest: BLAKE3 of "abc".
  const auto short_hash = short_file_hash(dir.write("abc.wav", "abc"));
  ASSERT_TRUE(short_hash);
  EXPECT_EQ(*short_hash, "6437b3ac38465133ffb63b75273a8db5");
  EXPECT_EQ(short_file_hash(dir / "gone.wav"), std::nullopt);
  EXPECT_EQ(short_file_hash(dir.path()), std::nullopt);
}

TEST(FileBlake3Hex, MissingFileIsAnIoErrorNamingIt) {
  const test::TempDir dir;
  const auto path = dir / "gone.wav";
  const auto hex = file_blake3_hex(path);
  ASSERT_FALSE(hex.has_value());
  const auto* io = hex.error().as<error::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, path);
  EXPECT_EQ(io->io.kind, IoKind::NotFound);
  const std::string message = core_error_message(hex.error());
  EXPECT_NE(message.find(path.string()), std::string::npos) << message;
  EXPECT_NE(message.find("it isn't there any more"), std::string::npos) << message;
}

TEST(FileBlake3Hex, UnreadableFileIsAnIoErrorNamingIt) {
  // A folder is not a file to hash: the Io error carries its path.
  const test::TempDir dir;
  const auto hex = file_blake3_hex(dir.path());
  ASSERT_FALSE(hex.has_value());
  const auto* io = hex.error().as<error::Io>();
  ASSERT_NE(io, nullptr);
  EXPECT_EQ(io->path, dir.path());
  EXPECT_EQ(io->io.raw_os_error, EISDIR);
}

}  // namespace
}  // namespace vorn::os
