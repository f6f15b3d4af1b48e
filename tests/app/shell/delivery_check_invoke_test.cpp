// The delivery check as scripts reach it, through `vorn-audio invoke`: progress on standard error as the check
// reads the files, and the report as the answer.

#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <vector>

#include <nlohmann/json.hpp>

#include "tests/support/delivery_folder.hpp"
#include "tests/support/invoke_program.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn {
namespace {

namespace fs = std::filesystem;
using nlohmann::json;

// One program run checks six WAV files against a spec that asks for 48000 Hz and 24 bits, and the
// test reads both the report and the progress messages sent on the way. Five files conform and one
// breaks both rules, so the expected tallies follow from the number of files times the number of
// rules.
TEST(DeliveryCheckProgram, StreamsReadingProgressAndAnswersTheReport) {
  const test::TempDir home;
  const test::TempDir delivery;
  for (int i = 0; i < 5; ++i) test::plain_wav(delivery / ("Song " + std::to_string(i) + ".wav"));
  test::write_wav(delivery / "Song 44k.wav", 44100, 2, audio::SampleFormat::I16, test::sine(0.5, 44100, 2, 440, 0.1));

  // The empty lists for formats and channels set no rule: the passes and failures below add up to
  // 12, which is six files times the two rules that have values.
  const json spec = {
      {"vornspec", 1},
      {"name", "Library"},
      {"revision", 2},
      {"audio",
       {{"sampleRates", {48000}}, {"bitDepths", {24}}, {"formats", json::array()}, {"channels", json::array()}}}};
  const auto run = test::invoke_program(
      VORN_PROGRAM, home.path(),
      {"delivery_check", json{{"root", delivery.path().string()}, {"spec", spec}, {"onEvent", "channel"}}.dump()});
  ASSERT_EQ(run.code, 0) << run.errors;
  ASSERT_EQ(run.results.size(), 1u) << run.errors;
  const json& report = run.results[0];
  ASSERT_TRUE(report.is_object()) << report;

  std::vector<std::string> keys;
  for (const auto& [key, value] : report.items()) keys.push_back(key);
  std::vector<std::string> expected_keys = {"root",      "spec",   "files",  "tracks", "looseStems", "results",
                                            "nullTests", "counts", "passed", "notes",  "plain"};
  // A json object hands out its keys in alphabetical order, so the expected list has to be sorted
  // before the two can be equal.
  std::sort(expected_keys.begin(), expected_keys.end());
  EXPECT_EQ(keys, expected_keys);
  ASSERT_EQ(report["files"].size(), 6u);
  // The odd file is last because '.' sorts before '4', which puts "Song 4.wav" ahead of "Song
  // 44k.wav".
  EXPECT_EQ(report["files"][5]["relPath"], "Song 44k.wav");
  EXPECT_EQ(report["files"][5]["sampleRate"], 44100);
  EXPECT_FALSE(report["passed"].get<bool>());

  std::vector<json> failed;
  for (const auto& result : report["results"]) {
    if (result["outcome"] == "fail") failed.push_back(result);
  }
  ASSERT_EQ(failed.size(), 2u) << report["results"];
  EXPECT_EQ(failed[0]["rule"], "sampleRate");
  EXPECT_EQ(failed[0]["subject"], "Song 44k.wav");
  EXPECT_EQ(failed[1]["rule"], "bitDepth");
  EXPECT_EQ(report["counts"]["fail"], 2);
  // Five conforming files pass two rules each, giving 10; the odd file accounts for the 2
  // failures.
  EXPECT_EQ(report["counts"]["pass"], 10);

  std::vector<int> done;
  for (const auto& message : run.messages) {
    EXPECT_EQ(message["message"]["type"], "reading") << message;
    EXPECT_EQ(message["message"]["total"], 6) << message;
    done.push_back(message["message"]["done"]);
  }
  // Progress comes in steps, not once per file: six files give one message at 4 and one at 6.
  // Sorting keeps the order of arrival out of the comparison.
  std::sort(done.begin(), done.end());
  EXPECT_EQ(done, (std::vector<int>{4, 6}));
}

}  // namespace
}  // namespace vorn
