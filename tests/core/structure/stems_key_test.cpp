/*
 * Pins the cache key of a list of stems, both as an exact byte layout and by how it reacts to
 * changes. Each test writes small files into its own temporary folder, fixes their modification
 * times and passes path and name pairs to stems_key, which takes size and time from the file
 * system. Two tests build the expected digest by hand with Blake3Hasher, so a change of field
 * order or width fails there. The others compare keys before and after one change.
 */
#include "core/structure/stems_key.hpp"

#include <chrono>
#include <cstdint>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <gtest/gtest.h>

namespace vorn::structure {
namespace {

namespace fs = std::filesystem;

// The __extension__ mark keeps pedantic builds from warning about the non-standard 128-bit type.
__extension__ typedef unsigned __int128 U128;

struct Stem {
  fs::path path;
  std::string name;
};

class StemsKeyTest : public ::testing::Test {
 protected:
  // The process id and test name keep tests that run at the same time in separate folders.
  // Removing the folder first clears what a crashed run with the same id may have left.
  void SetUp() override {
    folder_ = fs::temp_directory_path() / ("vorn-stems-key-" + std::to_string(::getpid()) + "-" +
                                           ::testing::UnitTest::GetInstance()->current_test_info()->name());
    fs::remove_all(folder_);
    fs::create_directories(folder_);
  }
  void TearDown() override { fs::remove_all(folder_); }

  // A stem file of `bytes`, last written at `when` (seconds since 1970).
  Stem stem(const std::string& name, const std::string& bytes, std::int64_t when = 1'000'000'000) {
    const auto path = folder_ / (name + ".wav");
    // The temporary stream closes at the end of this statement, so the bytes are written before
    // set_time runs. In the other order the write would replace the chosen time with the current
    // one.
    std::ofstream(path, std::ios::binary) << bytes;
    set_time(path, when);
    return {path, name};
  }
  static void set_time(const fs::path& path, std::int64_t seconds) {
    const auto sys = std::chrono::sys_seconds(std::chrono::seconds(seconds));
    fs::last_write_time(path, std::chrono::file_clock::from_sys(sys));
  }

  fs::path folder_;
};

TEST_F(StemsKeyTest, AnEmptyListIsTheDigestOfTheKindAlone) {
  // b3sum of the four bytes 04 00 00 00.
  EXPECT_EQ(stems_key(std::vector<Stem>{}, 4), "669c13550a3e727bb53d0d458f2e96e4");
  EXPECT_NE(stems_key(std::vector<Stem>{}, 2), stems_key(std::vector<Stem>{}, 4));
}

TEST_F(StemsKeyTest, DigestsPathNameSizeAndNanosecondsInOrder) {
  const auto kick = stem("Kick", "abc", 1'700'000'000);
  // The extra 123 ns show that the key counts below whole seconds. The file system has to store
  // nanoseconds for the expected digest to match.
  const auto sys = std::chrono::sys_seconds(std::chrono::seconds(1'700'000'000)) + std::chrono::nanoseconds(123);
  fs::last_write_time(kick.path, std::chrono::file_clock::from_sys(sys));

  Blake3Hasher want;
  const auto le = [&](std::uint64_t value, std::size_t width) {
    std::vector<std::byte> bytes(width);
    // Writes the value lowest byte first. The bound of 8 matters for the 16-byte time field, since
    // shifting a 64-bit value by 64 or more is undefined; the upper bytes stay zero from the
    // vector's initialisation.
    for (std::size_t i = 0; i < 8 && i < width; ++i) bytes[i] = static_cast<std::byte>((value >> (8 * i)) & 0xff);
    want.update(bytes);
  };
  // The layout is the kind in 4 bytes, then for the stem its path, its name, the size in 8 bytes
  // and the time in 16. "abc" gives the size 3.
  le(4, 4);
  want.update(std::string_view(kick.path.native()));
  want.update("Kick");
  le(3, 8);
  le(1'700'000'000'000'000'123ull, 16);
  // The key is the first 32 hex digits of the digest, which is 128 bits.
  EXPECT_EQ(stems_key(std::vector<Stem>{kick}, 4), blake3_hex(want.finalize()).substr(0, 32));
}

TEST_F(StemsKeyTest, ChangesWithEveryChangeOfTheSet) {
  const auto kick = stem("Kick", "kick");
  const auto bass = stem("Bass", "bass");
  const std::vector<Stem> set = {kick, bass};
  const auto key = stems_key(set, 4);
  EXPECT_EQ(key.size(), 32u);
  EXPECT_EQ(key.find_first_not_of("0123456789abcdef"), std::string::npos);
  EXPECT_EQ(stems_key(set, 4), key) << "the same set keys the same";

  EXPECT_NE(stems_key(std::vector<Stem>{bass, kick}, 4), key) << "reordered";
  EXPECT_NE(stems_key(std::vector<Stem>{kick}, 4), key) << "a stem left out";
  EXPECT_NE(stems_key(std::vector<Stem>{kick, {bass.path, "Bass 2"}}, 4), key) << "renamed";
  EXPECT_NE(stems_key(set, 2), key) << "another kind";

  set_time(kick.path, 1'000'000'001);
  const auto touched = stems_key(set, 4);
  EXPECT_NE(touched, key) << "touched";
  std::ofstream(kick.path, std::ios::binary | std::ios::app) << "!";
  // Appending moved the time to now. Setting it back leaves the size, grown from 4 to 5 bytes, as
  // the only difference from the touched key.
  set_time(kick.path, 1'000'000'001);
  EXPECT_NE(stems_key(set, 4), touched) << "grown at the same time";

  const auto before_delete = stems_key(set, 4);
  // The list still names the deleted file, so stems_key has to give a key for a stem whose size
  // and time can't be read.
  fs::remove(bass.path);
  const auto deleted = stems_key(set, 4);
  EXPECT_NE(deleted, before_delete) << "a stem deleted after listing";
  EXPECT_NE(deleted, stems_key(std::vector<Stem>{kick}, 4)) << "a deleted stem still counts by path and name";
}

TEST_F(StemsKeyTest, TimesPastTheYear2262KeepEveryNanosecond) {
  // Nanoseconds since 1970 pass 2^63 in April 2262, where the standard library's file clock ends; the key's time
  // field is 128 bits wide, so later times still count in full. 2300-01-01 is 10,413,792,000 s after 1970. The
  // time is set through the system, as the standard library can't set it either.
  const auto late = stem("Late", "x");
  // utimensat takes the access time first and the modification time second; the key uses the
  // second.
  const struct timespec when[2] = {{10'413'792'000, 7}, {10'413'792'000, 7}};
  struct stat facts {};
  if (::utimensat(AT_FDCWD, late.path.c_str(), when, 0) != 0 || ::stat(late.path.c_str(), &facts) != 0 ||
      facts.st_mtim.tv_sec != 10'413'792'000) {
    GTEST_SKIP() << "this file system doesn't keep times past 2262";
  }

  Blake3Hasher want;
  const auto le = [&](U128 value, std::size_t width) {
    std::vector<std::byte> bytes(width);
    for (std::size_t i = 0; i < width; ++i) bytes[i] = static_cast<std::byte>((value >> (8 * i)) & 0xff);
    want.update(bytes);
  };
  le(4, 4);
  want.update(std::string_view(late.path.native()));
  want.update("Late");
  le(1, 8);
  // The cast comes before the multiplication so that it runs in 128 bits. The product is about
  // 1.04e19, beyond the signed 64-bit limit of about 9.22e18.
  le(static_cast<U128>(10'413'792'000ull) * 1'000'000'000u + 7u, 16);
  EXPECT_EQ(stems_key(std::vector<Stem>{late}, 4), blake3_hex(want.finalize()).substr(0, 32));
}

TEST_F(StemsKeyTest, TimesBefore1970CountAsZero) {
  const auto old = stem("Old", "x", -100'000'000);
  const auto key = stems_key(std::vector<Stem>{old}, 4);
  // One second before 1970 must give the same key as a time years earlier, so negative times are
  // clamped to zero and not wrapped. The last check, at one second after 1970, shows that the time
  // still counts from there on.
  set_time(old.path, -1);
  EXPECT_EQ(stems_key(std::vector<Stem>{old}, 4), key);
  set_time(old.path, 0);
  EXPECT_EQ(stems_key(std::vector<Stem>{old}, 4), key) << "1970 itself is 0 as well";
  set_time(old.path, 1);
  EXPECT_NE(stems_key(std::vector<Stem>{old}, 4), key);
}

}  // namespace
}  // namespace vorn::structure
