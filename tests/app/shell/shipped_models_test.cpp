// The listening models the build ships, found the way the program finds them at start: a scan of one drum
// groove loads both.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <unordered_map>
#include <vector>

#include "app/shell/startup.hpp"
#include "core/analysis/beats.hpp"
#include "core/analysis/tagger.hpp"
#include "core/scan/folder.hpp"
#include "tests/support/drum_grooves.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::app {
namespace {

namespace fs = std::filesystem;

// The program's resource folder: the build copies the committed models into it.
fs::path program_resources() { return fs::path(VORN_PROGRAM).parent_path() / "resources"; }

// A name the scan hears as drums, so the beat model is asked whatever the file sounds like; 8 s passes the
// shortest file the beat model listens to.
fs::path drum_groove_file(const fs::path& folder) {
  const std::vector<float> mono = test::drum_groove({.bpm = 120.0, .seconds = 8.0}, 44100);
  return test::write_wav(folder / "Drums.wav", 44100, 1, audio::SampleFormat::I16, mono);
}

// Exits with a bit set for each status that is wrong: before the scan both models wait, after it both are loaded.
[[noreturn]] void scan_and_exit(const fs::path& folder) {
  ::unsetenv("VORN_BEATS_MODEL");
  ::unsetenv("KELM_TAGGER_MODEL");
  apply_model_locations(find_model_locations(program_resources()));
  int fault = 0;
  if (analysis::tagger_model_status() != "ready") fault |= 1;
  if (analysis::beats_model_status() != "ready") fault |= 2;

  const scan::ScanOptions options;
  std::atomic<bool> cancel{false};
  const scan::ScanSink sink = [](const scan::ScanEvent&) {};
  auto walked = scan::walk_scan_folder(folder, options, cancel, sink);
  if (!walked || walked->files.size() != 1) std::_Exit(255);
  const std::unordered_map<std::string, scan::Asset> previous;
  scan::ScanCounters counters;
  const auto assets =
      scan::scan_folder_worker({walked->files, previous, walked->size_counts, options, cancel, counters, sink});
  if (assets.size() != 1 || !assets[0] || !assets[0]->features) fault |= 4;

  if (analysis::tagger_model_status() != "loaded") fault |= 8;
  if (analysis::beats_model_status() != "loaded") fault |= 16;
  std::_Exit(fault);
}

TEST(ShippedModels, AreReadyAtStartAndLoadedAfterOneScan) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  ASSERT_TRUE(fs::is_regular_file(program_resources() / "models" / "tagger.onnx"));
  ASSERT_TRUE(fs::is_regular_file(program_resources() / "models" / "beats.onnx"));
  const test::TempDir folder;
  drum_groove_file(folder.path());
  // The models are loaded once per process, so the scan runs in a fresh child.
  EXPECT_EXIT(scan_and_exit(folder.path()), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vorn::app
