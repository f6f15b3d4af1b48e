// The listening models the build ships, found the way the program finds them at start: a scan of one drum
// groove loads both, and the join detector loads from the resource folder with nothing set.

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
#include "core/edits/join_detector.hpp"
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

// Exits with a bit set for each status that is wrong: "ready" at start, then the detector itself, "loaded" after.
[[noreturn]] void load_detector_and_exit() {
  ::unsetenv("VORN_JUDGE");
  ::unsetenv("VORN_MUSIC_DIR");
  apply_model_locations(find_model_locations(program_resources()));
  int fault = 0;
  if (edits::join_detector_status() != "ready") fault |= 1;
  const auto detector = edits::join_detector();
  if (!detector) fault |= 2;
  if (edits::join_detector_status() != "loaded") fault |= 4;
  // It hears: a steady groove playing on through its bar line at 4 s is not heard there, the same groove 12 dB
  // quieter from that line on is, and that drop is not heard at a moment a second before it.
  if (detector) {
    const std::vector<float> groove = test::drum_groove({.bpm = 120.0, .seconds = 8.0}, 44100);
    const auto stereo = [&](float after) {
      std::vector<float> out(2 * groove.size());
      for (std::size_t i = 0; i < groove.size(); ++i)
        out[2 * i] = out[2 * i + 1] = (i >= 4 * 44100 ? after : 0.25f) * groove[i];
      return out;
    };
    const std::vector<float> steady = stereo(0.25f);
    const std::vector<float> dropped = stereo(0.06f);
    const struct {
      const std::vector<float>* audio;
      double at;
      bool heard;
    } cases[] = {{&steady, 4.0, false}, {&dropped, 4.0, true}, {&dropped, 3.0, false}};
    for (const auto& c : cases) {
      const auto p = edits::judge_join_at(*detector, *c.audio, groove.size(), 44100, c.at);
      if (!p || (*p > detector->line) != c.heard) fault |= 8;
    }
  }
  std::_Exit(fault);
}

TEST(ShippedModels, JoinDetectorLoadsFromTheResourcesWithNoSetting) {
  GTEST_FLAG_SET(death_test_style, "threadsafe");
  for (const char* file : {"joins.onnx", "joins_meta.json", "joins_melfb_wide.f32", "joins_melfb_zoom.f32"}) {
    ASSERT_TRUE(fs::is_regular_file(program_resources() / "models" / file)) << file;
  }
  // The detector is loaded once per process, so it is asked in a fresh child.
  EXPECT_EXIT(load_detector_and_exit(), testing::ExitedWithCode(0), "");
}

}  // namespace
}  // namespace vorn::app
