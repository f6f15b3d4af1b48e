/*
 * Checks how files are opened, read, copied and described when the path may be a pipe, a folder, a
 * device or a link. Opening must refuse anything but a regular file, and do so without waiting, so
 * opens of a pipe with no writer run under a time limit. Whole reads, digests and copies have to
 * give the same refusal as the open itself. FoundFile splits finding from opening, and its tests
 * change the path between the two steps; entry_facts describes the entry itself and doesn't follow
 * links.
 */
#include "core/os/file.hpp"

#include <fcntl.h>
#include <sys/stat.h>

#include <array>
#include <cerrno>
#include <chrono>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/os/digest.hpp"
#include "core/os/whole_file.hpp"
#include "tests/support/lonely_pipe.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;

// An upper bound for calls that should return at once. It is generous so that a slow machine
// doesn't fail the tests, while a call that really waits on the pipe still does.
constexpr std::chrono::seconds kPromptly{10};

TEST(ReadFileOpen, OpensPlainFilesOnlyAndNeverWaits) {
  const test::TempDir dir;
  const fs::path plain = dir.write("take.wav", "RIFF");
  const test::LonelyPipe pipe(dir / "pipe.wav");
  fs::create_directories(dir / "folder.wav");

  auto file = ReadFile::open(plain);
  ASSERT_TRUE(file) << core_error_message(file.error());
  // The descriptor reads as any other: not left non-blocking.
  EXPECT_EQ(::fcntl(file->fd(), F_GETFL) & O_NONBLOCK, 0);
  // The buffer is larger than the file: read_full stops at the end of the file and reports the 4
  // bytes it got, which is a success and not an error.
  std::array<std::byte, 8> bytes{};
  const auto got = file->read_full(bytes);
  ASSERT_TRUE(got);
  EXPECT_EQ(*got, 4u);

  // Without a writer, a plain open of the pipe would wait for ever; this one answers at once.
  EXPECT_FALSE(test::ends_within(kPromptly, {&pipe}, [&] { return ReadFile::open(pipe.path()).has_value(); }));
  EXPECT_FALSE(ReadFile::open(dir / "folder.wav"));
  EXPECT_FALSE(ReadFile::open(dir / "missing.wav"));
}

TEST(ReadFileOpen, RefusesWhatIsNotARegularFileInOnePlainSentence) {
  const test::TempDir dir;
  const fs::path plain = dir.write("Kick.wav", "RIFF");
  const test::LonelyPipe pipe(dir / "Pipe.wav");
  fs::create_directories(dir / "Folder.wav");
  fs::create_symlink(plain, dir / "Link.wav");
  fs::create_symlink(pipe.path(), dir / "Pipe Link.wav");

  struct Case {
    fs::path path;
    Links links;
  };
  // With links followed, the target decides, so a link to a pipe is refused just like the pipe.
  // With links refused, the link itself is enough, even when it leads to a regular file.
  const Case refused[] = {
      {pipe.path(), Links::Follow},      {pipe.path(), Links::Refuse},           {"/dev/null", Links::Follow},
      {dir / "Link.wav", Links::Refuse}, {dir / "Pipe Link.wav", Links::Follow}, {dir / "Pipe Link.wav", Links::Refuse},
  };
  for (const Case& c : refused) {
    SCOPED_TRACE(c.path.string() + (c.links == Links::Refuse ? ", links refused" : ""));
    const auto opened = test::ends_within(kPromptly, {&pipe}, [&] { return ReadFile::open(c.path, c.links); });
    ASSERT_FALSE(opened);
    EXPECT_TRUE(opened.error().is<error::NotAFile>());
    // The message names the path the caller gave, so for a link it is the link's path and not that
    // of its target.
    EXPECT_EQ(core_error_message(opened.error()), c.path.string() + " isn't a regular file, so Vorn doesn't read it.");
  }

  // A folder is refused as the system says it, "is a directory".
  const auto folder = ReadFile::open(dir / "Folder.wav");
  ASSERT_FALSE(folder);
  // Folders come back as error::Io with EISDIR, not as error::NotAFile, so code that tells
  // refusals apart has to handle both kinds.
  ASSERT_TRUE(folder.error().is<error::Io>());
  EXPECT_EQ(folder.error().as<error::Io>()->io.raw_os_error, EISDIR);

  // A link to a regular file is read through when links are followed; a missing file stays an I/O error.
  auto through_link = ReadFile::open(dir / "Link.wav");
  ASSERT_TRUE(through_link) << core_error_message(through_link.error());
  std::array<std::byte, 8> bytes{};
  // A failed read counts as 0 here and so fails the comparison, without the result being read when
  // it holds no value.
  EXPECT_EQ(through_link->read_full(bytes).value_or(0), 4u);
  // Refusing links doesn't turn a missing file into error::NotAFile; only something that exists
  // can be refused for what it is.
  const auto missing = ReadFile::open(dir / "Missing.wav", Links::Refuse);
  ASSERT_FALSE(missing);
  EXPECT_TRUE(missing.error().is<error::Io>());
}

// The error of a failed result; none for a success.
template <class T>
std::optional<CoreError> failure_of(const Result<T>& result) {
  // Dropping the value lets readers with different result types share the one function signature
  // that the table of cases below needs.
  if (result) return std::nullopt;
  return result.error();
}

// The readers built on the one open: each refuses the pipe at once and names it.
TEST(ReadFileOpen, WholeReadsDigestsAndCopiesRefuseAPipe) {
  const test::TempDir dir;
  const test::LonelyPipe pipe(dir / "Notes.json");
  const fs::path copy = dir / "Copy.json";
  struct Case {
    std::string what;
    std::function<std::optional<CoreError>()> read;
  };
  // The lambdas hold pipe and copy by reference, so the table must not outlive this test's locals.
  const std::vector<Case> cases = {
      {"whole read", [&] { return failure_of(read_whole_file(pipe.path(), 1 << 20)); }},
      {"digest", [&] { return failure_of(file_blake3_hex(pipe.path())); }},
      {"copy", [&] { return failure_of(copy_whole_file(pipe.path(), copy)); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const auto failure = test::ends_within(kPromptly, {&pipe}, c.read);
    ASSERT_TRUE(failure.has_value());
    EXPECT_EQ(core_error_message(*failure), pipe.path().string() + " isn't a regular file, so Vorn doesn't read it.");
  }
  EXPECT_FALSE(fs::exists(copy)) << "nothing is made of a refused copy";
}

TEST(CopyWholeFile, CopiesTheBytesAndRefusesALinkWhereLinksAreRefused) {
  const test::TempDir dir;
  const std::string bytes(3'000'000, 'x');  // more than one piece of the copy
  const fs::path source = dir.write("Kick.wav", bytes);
  fs::create_symlink(source, dir / "Kick Link.wav");

  const auto copied = copy_whole_file(source, dir / "Copy.wav");
  ASSERT_TRUE(copied) << core_error_message(copied.error());
  // The result is the number of bytes copied, which also shows that the count runs over all the
  // pieces and isn't that of the last one.
  EXPECT_EQ(*copied, bytes.size());
  EXPECT_EQ(test::slurp(dir / "Copy.wav"), bytes);

  // The link leads to a good file, so only Links::Refuse can make this fail. The refusal has to
  // come before the target is made, or be cleaned up after, since no Linked.wav may remain.
  const auto through_link = copy_whole_file(dir / "Kick Link.wav", dir / "Linked.wav", Links::Refuse);
  ASSERT_FALSE(through_link);
  EXPECT_TRUE(through_link.error().is<error::NotAFile>());
  EXPECT_FALSE(fs::exists(dir / "Linked.wav"));
}

// What was found is what is read: a path swapped for a link to another file after the find changes nothing.
TEST(FoundFile, ReadsTheFileItFoundAndNamesItsRealPlace) {
  const test::TempDir dir;
  const fs::path take = dir.write("take.wav", "RIFF take");
  const fs::path elsewhere = dir.write("elsewhere.txt", "not the take");
  const fs::path link = dir / "link.wav";
  fs::create_symlink(take, link);

  // Finding follows the link, so what is held from here on is the take and not the link.
  auto found = FoundFile::find(link);
  ASSERT_TRUE(found) << core_error_message(found.error());
  const auto real = found->real_path();
  ASSERT_TRUE(real);
  // The expected path is made canonical as well, because the temporary folder may itself be
  // reached through a link.
  EXPECT_EQ(*real, fs::canonical(take));
  EXPECT_TRUE(found->is_plain());

  // The swap has to come after the find and before the open. An open that went by the path again
  // would now read "not the take".
  fs::remove(link);
  fs::create_symlink(elsewhere, link);
  auto file = found->open_for_reading();
  ASSERT_TRUE(file) << core_error_message(file.error());
  EXPECT_EQ(::fcntl(file->fd(), F_GETFL) & O_NONBLOCK, 0);
  std::array<std::byte, 32> bytes{};
  const auto got = file->read_full(bytes);
  ASSERT_TRUE(got);
  // Only the first 9 of the 32 bytes were filled, so the string is cut to the count that was read.
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(bytes.data()), *got), "RIFF take");
}

TEST(FoundFile, FindsPipesAndFoldersWithoutOpeningThemAndTellsThemApart) {
  const test::TempDir dir;
  const fs::path pipe = dir / "pipe.wav";
  // The pipe is made directly and has no writer, and no time limit guards this test: if the find
  // or the open below waited on it, the test would hang instead of failing.
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  fs::create_directories(dir / "folder.wav");
  for (const fs::path& path : {pipe, dir / "folder.wav"}) {
    SCOPED_TRACE(path);
    // Finding the pipe would wait for a writer for ever if it opened it.
    auto found = FoundFile::find(path);
    ASSERT_TRUE(found);
    // Finding succeeds for both kinds, so a caller has to ask is_plain or be ready for
    // open_for_reading to fail.
    EXPECT_FALSE(found->is_plain());
    EXPECT_FALSE(found->open_for_reading());
  }
  EXPECT_FALSE(FoundFile::find(dir / "missing.wav"));
}

TEST(EntryFacts, TellOfTheEntryItselfAndNeverOfWhatALinkPointsTo) {
  const test::TempDir dir;
  const fs::path take = dir.write("take.wav", "RIFF");
  const fs::path link = dir / "link.wav";
  fs::create_symlink(take, link);
  fs::create_directories(dir / "folder.wav");
  const fs::path pipe = dir / "pipe.wav";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  const auto set_modified = [](const fs::path& path, std::int64_t unix_secs) {
    // The two entries are the access time and the modification time, in that order.
    // AT_SYMLINK_NOFOLLOW stamps the link itself; without it, stamping the link would overwrite
    // the take's time, and the take would be found at 1'700'000'000.
    const struct timespec times[2] = {{unix_secs, 0}, {unix_secs, 0}};
    ASSERT_EQ(::utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
  };
  set_modified(take, 1'600'000'000);
  set_modified(link, 1'700'000'000);
  // One day before the Unix epoch: times are signed, and an early one must come back as a negative
  // number, not wrapped to a huge one or cut to zero.
  set_modified(pipe, -86'400);

  const auto file = entry_facts(take);
  ASSERT_TRUE(file);
  EXPECT_EQ(file->type, fs::file_type::regular);
  EXPECT_EQ(file->bytes, 4u);
  EXPECT_EQ(file->modified_unix, 1'600'000'000);

  const auto linked = entry_facts(link);
  ASSERT_TRUE(linked);
  EXPECT_EQ(linked->type, fs::file_type::symlink);
  EXPECT_EQ(linked->bytes, take.native().size());  // a link's own size is that of the path it holds
  EXPECT_EQ(linked->modified_unix, 1'700'000'000);

  EXPECT_EQ(entry_facts(dir / "folder.wav")->type, fs::file_type::directory);
  const auto piped = entry_facts(pipe);
  ASSERT_TRUE(piped);
  EXPECT_EQ(piped->type, fs::file_type::fifo);
  EXPECT_EQ(piped->modified_unix, -86'400);
  EXPECT_FALSE(entry_facts(dir / "missing.wav"));
}

}  // namespace
}  // namespace vorn::os
