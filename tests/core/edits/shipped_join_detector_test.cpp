// The join detector the build ships in the program's resource folder: its four files are there, it loads as the
// program loads it, and the process finds it there with no setting.

#include <gtest/gtest.h>

#include <cstdlib>
#include <filesystem>

#include "core/analysis/f32_file.hpp"
#include "core/base/error.hpp"
#include "core/edits/join_detector.hpp"

namespace vorn::edits {
namespace {

namespace fs = std::filesystem;

fs::path shipped_models() { return fs::path(VORN_PROGRAM).parent_path() / "resources" / "models"; }

TEST(ShippedJoinDetector, HoldsItsFourFilesAndLoads) {
  const fs::path models = shipped_models();
  for (const char* name : {"joins.onnx", "joins_meta.json", "joins_melfb_wide.f32", "joins_melfb_zoom.f32"}) {
    EXPECT_TRUE(fs::is_regular_file(models / name)) << name << " is not in " << models;
  }
  // Each filterbank fits its view, and every band of it hears some bins.
  const struct {
    const char* file;
    ViewSpec spec;
  } banks[] = {{"joins_melfb_wide.f32", kWideView}, {"joins_melfb_zoom.f32", kZoomView}};
  for (const auto& bank : banks) {
    SCOPED_TRACE(bank.file);
    const auto floats = analysis::read_f32_file(models / bank.file);
    ASSERT_TRUE(floats) << core_error_message(floats.error());
    const auto front_end = new_view_front_end(bank.spec, *floats);
    ASSERT_TRUE(front_end);
    for (const MelBand& band : front_end->bands) EXPECT_FALSE(band.weights.empty());
  }

  const auto detector = load_join_detector(models);
  ASSERT_TRUE(detector) << core_error_message(detector.error());
  // A line at either end would call every moment heard, or none.
  EXPECT_GT(detector->line, 0.05f);
  EXPECT_LT(detector->line, 0.95f);
}

TEST(ShippedJoinDetector, IsFoundInTheShippedFolderWithNoSetting) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  // The process's detector is loaded once, so each look runs in a fresh child: with the folder start-up records
  // it is found, and switched off it is not, whatever the folder holds.
  const auto found = [](const char* judge) {
    ::unsetenv("VORN_MUSIC_DIR");
    if (judge != nullptr) ::setenv("VORN_JUDGE", judge, 1);
    else ::unsetenv("VORN_JUDGE");
    set_join_detector_dir(shipped_models());
    std::_Exit(join_detector() != nullptr ? 0 : 1);
  };
  EXPECT_EXIT(found(nullptr), testing::ExitedWithCode(0), "");
  EXPECT_EXIT(found("0"), testing::ExitedWithCode(1), "");
}

}  // namespace
}  // namespace vorn::edits
