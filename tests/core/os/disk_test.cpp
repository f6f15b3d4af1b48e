#include "core/os/disk.hpp"

#include <fstream>
#include <iterator>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;
using namespace vorn::test;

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
  EXPECT_EQ(io->path, taken);
  EXPECT_EQ(slurp(taken), "old");
  EXPECT_EQ(slurp(from), "new");

  ASSERT_TRUE(rename_no_replace(from, dir / "free"));
  EXPECT_EQ(slurp(dir / "free"), "new");
  EXPECT_FALSE(fs::exists(from));
}

TEST(AvailableSpaceAt, AsksTheNearestExistingAncestor) {
  TempDir dir;
  EXPECT_TRUE(free_space_bytes(dir.path()));
  EXPECT_FALSE(free_space_bytes(dir / "not" / "there"));
  EXPECT_TRUE(available_space_at(dir / "not" / "there" / "yet"));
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
