#include "core/os/out_file.hpp"

#include <cstdint>
#include <span>
#include <string_view>

#include <gtest/gtest.h>

#include "tests/support/temp_dir.hpp"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;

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

}  // namespace
}  // namespace vorn::os
