// The tempo a folder scan measures for drum grooves, with the committed beat model and without it.

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "core/analysis/beats.hpp"
#include "core/scan/folder.hpp"
#include "tests/support/drum_grooves.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::scan {
namespace {

// Grooves whose tempo the onset route alone gets wrong: it hears the slow ones at double and the fast ones at half
// their tempo.
const test::Groove kGrooves[] = {
    {.bpm = 70.0},
    {.bpm = 75.0, .beats_per_bar = 3},
    {.bpm = 160.0},
    {.bpm = 165.0, .swing = 0.2},
    {.bpm = 175.0, .beats_per_bar = 3},
    {.bpm = 180.0},
};
constexpr double kTolerance = 1.5;

void write_grooves(const std::filesystem::path& root) {
  for (std::size_t i = 0; i < std::size(kGrooves); ++i) {
    const std::vector<float> mono = test::drum_groove(kGrooves[i], 44100);
    test::write_wav(root / ("drum groove " + std::to_string(i) + ".wav"), 44100, 1, audio::SampleFormat::I16, mono);
  }
}

// Scans the folder and exits with one bit set for each groove whose measured tempo is off; the tempos go to
// standard error to read when the test fails.
[[noreturn]] void scan_and_exit(const std::filesystem::path& root, const std::filesystem::path& model) {
  analysis::set_beats_model_path(model);
  ::unsetenv("VORN_BEATS_MODEL");
  const ScanOptions options;
  std::atomic<bool> cancel{false};
  const ScanSink sink = [](const ScanEvent&) {};
  auto walked = walk_scan_folder(root, options, cancel, sink);
  if (!walked) std::_Exit(255);
  const std::unordered_map<std::string, Asset> previous;
  ScanCounters counters;
  const auto assets =
      scan_folder_worker({walked->files, previous, walked->size_counts, options, cancel, counters, sink});
  int off = 0;
  for (std::size_t i = 0; i < std::size(kGrooves); ++i) {
    const std::string name = "drum groove " + std::to_string(i) + ".wav";
    double bpm = 0.0;
    for (const auto& asset : assets) {
      if (asset && asset->file_name == name && asset->features && asset->features->tempo)
        bpm = asset->features->tempo->bpm;
    }
    std::fprintf(stderr, "%s: %.1f BPM measured, %.1f played\n", name.c_str(), bpm, kGrooves[i].bpm);
    if (std::abs(bpm - kGrooves[i].bpm) > kTolerance) off |= 1 << i;
  }
  std::_Exit(off);
}

class ScanTempo : public testing::Test {
 protected:
  void SetUp() override {
    GTEST_FLAG_SET(death_test_style, "threadsafe");
    write_grooves(dir_.path());
  }
  test::TempDir dir_;
};

TEST_F(ScanTempo, TheBeatModelGetsTheGroovesTheOnsetsAloneMiss) {
  const auto model = std::filesystem::path(VORN_PROGRAM).parent_path() / "resources" / "models" / "beats.onnx";
  ASSERT_TRUE(std::filesystem::exists(model));
  EXPECT_EXIT(scan_and_exit(dir_.path(), model), testing::ExitedWithCode(0), "");
  // Without the model the same scan misses at least one of them, so the table holds real cases.
  EXPECT_EXIT(
      scan_and_exit(dir_.path(), dir_.path() / "no model.onnx"),
      [](int status) { return WIFEXITED(status) && WEXITSTATUS(status) != 0; }, "");
}

}  // namespace
}  // namespace vorn::scan
