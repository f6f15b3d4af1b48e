/*
 * Checks which font files unicode_font_files answers with: the DejaVu and IPA Gothic paths when no
 * setting is given, and the existing files of a colon-separated list when there is one.
 */
#include "core/os/fonts.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace vorn::os {
namespace {

// The packages scripts/setup-deps installs.
const std::filesystem::path kSans = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";
const std::filesystem::path kSansBold = "/usr/share/fonts/truetype/dejavu/DejaVuSans-Bold.ttf";
const std::filesystem::path kGothic = "/usr/share/fonts/opentype/ipafont-gothic/ipag.ttf";

TEST(UnicodeFontFiles, FindsTheSansThenTheGothicWhereDebianPutsThem) {
  const auto files = unicode_font_files(std::nullopt);
  EXPECT_EQ(files.regular, (std::vector{kSans, kGothic}));
  // The bold face comes first and the whole regular list follows it, so order counts here as well
  // as contents.
  EXPECT_EQ(files.bold, (std::vector{kSansBold, kSans, kGothic}));
}

TEST(UnicodeFontFiles, TakesTheListTheEnvironmentGives) {
  test::TempDir dir;
  const auto missing = (dir.path() / "missing.ttf").string();
  struct Case {
    std::string setting;
    std::vector<std::filesystem::path> files;
  };
  // An empty setting means no files, unlike std::nullopt, which gives the defaults. The fifth case
  // drops the missing path and the empty part between the two colons.
  const Case cases[] = {
      {"", {}},
      {":", {}},
      {missing, {}},
      {kGothic.string(), {kGothic}},
      {missing + ":" + kGothic.string() + "::" + kSans.string(), {kGothic, kSans}},
      {dir.path().string(), {}},
  };
  for (const auto& c : cases) {
    const auto files = unicode_font_files(c.setting);
    EXPECT_EQ(files.regular, c.files) << c.setting;
    EXPECT_EQ(files.bold, c.files) << c.setting;
  }
}

}  // namespace
}  // namespace vorn::os
