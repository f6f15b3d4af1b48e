/*
 * Checks the two ways OutFile opens a file for writing: create_new refuses a name that anything
 * stands at, while create writes over a plain file and puts a new file in the place of a link.
 * Both must leave the target of a link as it was, and must not bring a missing target into being.
 */
#include "core/os/out_file.hpp"

#include <cstdint>
#include <span>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;

// Views the text's bytes without copying them, so the text must outlive the span; the string
// literals used here do.
std::span<const std::uint8_t> bytes_of(std::string_view text) {
  return {reinterpret_cast<const std::uint8_t*>(text.data()), text.size()};
}

TEST(OutFileCreateNew, CreatesAFileOnlyWhereNothingStands) {
  const test::TempDir dir;
  auto fresh = OutFile::create_new(dir / "new.txt");
  ASSERT_TRUE(fresh) << core_error_message(fresh.error());
  ASSERT_TRUE(fresh->write(bytes_of("written")));
  ASSERT_TRUE(fresh->close());
  EXPECT_EQ(test::slurp(dir / "new.txt"), "written");

  const fs::path kept = dir.write("kept.txt", "untouched");
  fs::create_symlink(kept, dir / "link to a file");
  fs::create_symlink(dir / "created.txt", dir / "link to nothing");
  fs::create_directories(dir / "folder");
  // The link to nothing is the telling case: a check that follows links finds the name free, and
  // opening through it would make created.txt.
  for (const fs::path& taken : {kept, dir / "link to a file", dir / "link to nothing", dir / "folder"}) {
    auto refused = OutFile::create_new(taken);
    ASSERT_FALSE(refused) << taken;
    const auto* io = refused.error().as<error::Io>();
    ASSERT_NE(io, nullptr);
    EXPECT_EQ(io->io.kind, IoKind::AlreadyExists);
    EXPECT_EQ(io->path, taken);
  }
  EXPECT_EQ(test::slurp(kept), "untouched");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "created.txt")));
}

// A link at the name, planted in a folder others can write to, must never make the write land elsewhere.
TEST(OutFileCreate, ReplacesALinkAtTheNameAndNeverWritesItsTarget) {
  const test::TempDir dir;
  const fs::path victim = dir.write("victim.txt", "the user's own file");
  struct Case {
    const char* what;
    fs::path target;
  };
  const Case cases[] = {
      {"a link to a file", victim},
      {"a link to nothing yet", dir / "planted.txt"},
      {"a link to a folder", dir / "folder"},
  };
  fs::create_directories(dir / "folder");
  for (const Case& c : cases) {
    const fs::path name = dir / "Mix.wav.vorn-partial";
    // The round before left a regular file here, and create_symlink fails on a name that is taken.
    fs::remove(name);
    fs::create_symlink(c.target, name);
    auto file = OutFile::create(name);
    ASSERT_TRUE(file) << c.what << ": " << core_error_message(file.error());
    ASSERT_TRUE(file->write(bytes_of("staged")));
    ASSERT_TRUE(file->close());
    // symlink_status looks at the name itself; status would follow a link still there and report
    // the file behind it.
    EXPECT_EQ(fs::symlink_status(name).type(), fs::file_type::regular) << c.what;
    EXPECT_EQ(test::slurp(name), "staged") << c.what;
  }
  EXPECT_EQ(test::slurp(victim), "the user's own file");
  EXPECT_FALSE(fs::exists(fs::symlink_status(dir / "planted.txt")));
  EXPECT_TRUE(fs::is_empty(dir / "folder"));

  // A file already there is written over as before.
  const fs::path plain = dir.write("plain.txt", "old contents, longer");
  // The new text has 3 bytes and the old one 20, so a file that wasn't cut short would show the
  // old tail.
  auto over = OutFile::create(plain);
  ASSERT_TRUE(over);
  ASSERT_TRUE(over->write(bytes_of("new")));
  ASSERT_TRUE(over->close());
  EXPECT_EQ(test::slurp(plain), "new");
}

}  // namespace
}  // namespace vorn::os
