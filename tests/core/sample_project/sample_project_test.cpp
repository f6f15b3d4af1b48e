/*
 * Checks the generated demo project from two sides: the finished folder on disk, read back through
 * WAV decoding, byte reads and the sox tools, and the synth and mix functions called directly in
 * memory. Each test that writes to disk makes its own temporary base, so no test depends on
 * another's files or on run order. Most then call write_sample_project and look at the returned
 * path or error. The later tests cover calls that meet something already there: a finished folder,
 * a stranger's folder, a leftover work folder or seven other calls at once.
 */
#include "core/sample_project/sample_project.hpp"

#include <gtest/gtest.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <filesystem>
#include <fstream>
#include <string>
#include <thread>
#include <vector>

#include "core/base/error.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::sample_project {
namespace {

namespace fs = std::filesystem;

// Expected format of one stem; the path is relative to the project folder and the rate is in Hz.
struct StemFacts {
  std::string path;
  std::uint32_t rate;
  std::uint16_t channels;
  std::uint16_t bits;
};

TEST(SampleProject, WritesEveryStemWithItsRateChannelsAndDepth) {
  test::TempDir base;
  auto folder = write_sample_project(base.path());
  // ASSERT leaves the test on failure, so the dereferences of the result below never run on an
  // error.
  ASSERT_TRUE(folder) << core_error_message(folder.error());
  EXPECT_EQ(*folder, base / kProjectFolder);

  const std::vector<StemFacts> stems = {
      {"Drums/Kick In.wav", 48000, 1, 24},       {"Drums/Snare Top.wav", 48000, 1, 24},
      {"Drums/Hats 92bpm.wav", 48000, 1, 24},    {"Bass DI.wav", 48000, 1, 24},
      {"Keys Am 92bpm.wav", 48000, 2, 24},       {"Pad Wide.wav", 44100, 2, 16},
      {"Vocals/Lead Vox.wav", 48000, 1, 24},     {"Vocals/Lead Vox (1).wav", 48000, 1, 24},
      {"Vocals/Lead Vox old.wav", 48000, 1, 24}, {"Midnight Drive rough mix.wav", 48000, 2, 16},
  };
  for (const auto& stem : stems) {
    SCOPED_TRACE(stem.path);
    // The sample count is over all channels: Pad Wide has 6.5 * 44100 = 286,650 frames, times 2
    // channels = 573,300 values.
    const auto decoded = test::decode_wav(*folder / stem.path);
    EXPECT_EQ(decoded.info.sample_rate, stem.rate);
    EXPECT_EQ(decoded.channels, stem.channels);
    EXPECT_EQ(decoded.info.bits_per_sample, stem.bits);
    // 6.5 s at every rate.
    EXPECT_EQ(decoded.samples.size(), static_cast<std::size_t>(6.5 * stem.rate) * stem.channels);
  }
  // Counts bytes, so any rewording of the note changes this number and the same one in the
  // concurrent test.
  EXPECT_EQ(test::slurp(*folder / kNoteName).size(), 196U);
  EXPECT_TRUE(test::slurp(*folder / kNoteName).ends_with("Thanks, Pim\n"));
  EXPECT_EQ(test::slurp(*folder / kMarkerName), kMarkerText);
  // The line above compares the file with the constant itself; only this fixed length notices a
  // change in the constant.
  EXPECT_EQ(kMarkerText.size(), 49U);
  // Nothing but the finished folder is left in the base.
  std::vector<std::string> names;
  // The iterator also lists names that start with a dot, so a work folder left behind would show
  // up here.
  for (const auto& entry : fs::directory_iterator(base.path())) names.push_back(entry.path().filename().string());
  EXPECT_EQ(names, std::vector<std::string>{std::string(kProjectFolder)});
}

TEST(SampleProject, TheCopiedTakeIsByteForByteAndTheOlderTakeIsOlderAndDifferent) {
  test::TempDir base;
  auto folder = write_sample_project(base.path());
  ASSERT_TRUE(folder);
  const auto vox = test::slurp(*folder / "Vocals/Lead Vox.wav");
  EXPECT_EQ(test::slurp(*folder / "Vocals/Lead Vox (1).wav"), vox);
  // Compares decoded audio, not file bytes, so a difference in the header alone would not pass.
  EXPECT_NE(test::decode_wav(*folder / "Vocals/Lead Vox old.wav").samples,
            test::decode_wav(*folder / "Vocals/Lead Vox.wav").samples);
  const auto current = fs::last_write_time(*folder / "Vocals/Lead Vox.wav");
  const auto older = fs::last_write_time(*folder / "Vocals/Lead Vox old.wav");
  // The cast drops part hours: a gap of 71 h 59 min counts as 71 and still passes, which leaves
  // room around three days.
  const auto age = std::chrono::duration_cast<std::chrono::hours>(current - older).count();
  EXPECT_GE(age, 71);
  EXPECT_LE(age, 73);
}

TEST(SampleProject, TheRoughMixIsTheClampedSumOfTheSixStemsAsWritten) {
  test::TempDir base;
  auto folder = write_sample_project(base.path());
  ASSERT_TRUE(folder);
  const auto mix = test::decode_wav(*folder / "Midnight Drive rough mix.wav").samples;
  // The mix is interleaved stereo, so mono stems are widened first to make index i mean the same
  // frame and side in all six. The chords need no widening, as they come out in stereo.
  const auto kick = mono_to_stereo(synth_kick());
  const auto snare = mono_to_stereo(synth_snare());
  const auto hats = mono_to_stereo(synth_hats());
  const auto bass = mono_to_stereo(synth_bass());
  const auto keys = synth_chords(kRate, 0.0F);
  const auto vocal = mono_to_stereo(synth_lead_vocal(kCurrentMelody));
  // Must stop the test on a mismatch, since the loop uses the mix's length to index the stems.
  ASSERT_EQ(mix.size(), kick.size());
  double worst = 0;
  for (std::size_t i = 0; i < mix.size(); ++i) {
    // The gain comes before the clamp: a raw sum of 2 becomes 0.8 and survives, where clamping
    // first would give 0.4.
    const float sum = (kick[i] + snare[i] + hats[i] + bass[i] + keys[i] + vocal[i]) * 0.4F;
    const float expected = std::clamp(sum, -1.0F, 1.0F);
    // Keeps only the largest error, so a broken mix gives one failure and not one per sample.
    worst = std::max(worst, static_cast<double>(std::abs(mix[i] - expected)));
  }
  EXPECT_LT(worst, 1.0 / 16384);  // within the 16-bit step
  // The mix is not silence.
  EXPECT_GT(*std::max_element(mix.begin(), mix.end()), 0.2F);
}

TEST(SampleProject, RoughMixClampsAndSumsAsTheTableSays) {
  struct Case {
    float each;
    float expected;
  };
  // Six stems at 0.5 sum to 3, times 0.4 is 1.2, clamped to 1. At -0.5 / 6 they sum to -0.5, which
  // gives -0.2 with no clamping.
  for (const Case c : {Case{0.5F, 1.0F}, Case{-0.5F, -1.0F}, Case{-0.5F / 6.0F, -0.2F}, Case{0.0F, 0.0F}}) {
    const std::vector<float> signal(4, c.each);
    // The spans only view the signal, which has to outlive the mix call.
    const std::array<std::span<const float>, 6> stems{signal, signal, signal, signal, signal, signal};
    const auto mix = demo_rough_mix(stems);
    ASSERT_EQ(mix.size(), 4U);
    for (const float sample : mix) EXPECT_NEAR(sample, c.expected, 1e-6) << c.each;
  }
  const std::vector<float> empty;
  const std::vector<float> other(4, 0.1F);
  EXPECT_TRUE(demo_rough_mix(std::array<std::span<const float>, 6>{empty, other, other, other, other, other}).empty());
}

TEST(SampleProject, GeneratingTwiceGivesTheSameSamples) {
  EXPECT_EQ(synth_snare(), synth_snare());
  EXPECT_EQ(synth_hats(), synth_hats());
  EXPECT_EQ(synth_chords(kPadRate, 0.004F), synth_chords(kPadRate, 0.004F));
  EXPECT_EQ(synth_chords(kPadRate, 0.004F).size(), 286'650U * 2);
  // The detune makes the pad differ from the keys resampled in time only.
  EXPECT_NE(synth_chords(kRate, 0.0F), synth_chords(kRate, 0.004F));
}

TEST(SampleProject, ASecondCallAnswersTheSameFolderAndWritesNothing) {
  test::TempDir base;
  auto first = write_sample_project(base.path());
  ASSERT_TRUE(first);
  // One stem is removed and another overwritten, so a second call that wrote anything back would
  // be seen in either.
  fs::remove(*first / "Bass DI.wav");
  // The temporary stream closes at the end of this statement, so the edit is on disk before the
  // second call.
  std::ofstream(*first / "Keys Am 92bpm.wav", std::ios::trunc) << "edited";
  auto second = write_sample_project(base.path());
  ASSERT_TRUE(second);
  EXPECT_EQ(*second, *first);
  EXPECT_FALSE(fs::exists(*first / "Bass DI.wav"));
  EXPECT_EQ(test::slurp(*first / "Keys Am 92bpm.wav"), "edited");
}

TEST(SampleProject, AFolderOfThatNameVornDidNotMakeIsRefusedAndLeftAlone) {
  enum class Made { Empty, WithAFile, MarkerIsAFolder, IsAFile };
  for (const Made made : {Made::Empty, Made::WithAFile, Made::MarkerIsAFolder, Made::IsAFile}) {
    test::TempDir base;
    const fs::path folder = base / kProjectFolder;
    if (made == Made::IsAFile) {
      base.write(std::string(kProjectFolder), "mine");
    } else {
      fs::create_directories(folder);
    }
    if (made == Made::WithAFile) std::ofstream(folder / "mine.txt") << "mine";
    // Puts a directory under the marker's name, to show that the name alone does not make the
    // folder count as Vorn's.
    if (made == Made::MarkerIsAFolder) fs::create_directories(folder / kMarkerName);
    auto written = write_sample_project(base.path());
    ASSERT_FALSE(written);
    // It is in Vorn's hidden data folder: the sentence says where, and what to do.
    EXPECT_EQ(core_error_message(written.error()),
              "There's already a folder called “Midnight Drive (sample project)” that Vorn didn't make. It's at " +
                  folder.string() + ", in Vorn's own data folder: move or rename it, then try again.");
    if (made == Made::WithAFile) {
      EXPECT_EQ(test::slurp(folder / "mine.txt"), "mine");
    }
    if (made == Made::IsAFile) {
      EXPECT_EQ(test::slurp(folder), "mine");
    }
    if (made == Made::Empty) {
      EXPECT_TRUE(fs::is_empty(folder));
    }
  }
}

TEST(SampleProject, ALeftoverWorkFolderOfThisProcessIsReplaced) {
  test::TempDir base;
  // Has to match the work folder name the writer builds, process id included. Ids get reused, so a
  // run that died can leave exactly this name behind.
  const fs::path leftover = base / (".Midnight Drive (sample project).partial-" + std::to_string(::getpid()));
  fs::create_directories(leftover / "Drums");
  // Not a valid WAV, so the decode at the end would fail to give the full frame count if this file
  // reached the finished folder.
  std::ofstream(leftover / "Drums/Kick In.wav") << "half";
  auto folder = write_sample_project(base.path());
  ASSERT_TRUE(folder) << core_error_message(folder.error());
  EXPECT_FALSE(fs::exists(leftover));
  EXPECT_EQ(test::decode_wav(*folder / "Drums/Kick In.wav").samples.size(), kFrames);
}

TEST(SampleProject, CallsAtOnceAllAnswerTheOneFinishedFolder) {
  // A double-click sends two requests that run side by side; no call may clear or publish another's work.
  constexpr int kCalls = 8;
  // Whether calls collide depends on timing, so the race is run ten times, each on a new base
  // where nothing exists yet.
  for (int round = 0; round < 10; ++round) {
    SCOPED_TRACE(round);
    test::TempDir base;
    // Each slot starts as an error, so a call that never stored its answer fails the check below.
    std::vector<Result<fs::path>> answers(kCalls, std::unexpected(message_error("not run")));
    {
      // The inner scope ends by destroying the jthreads, which joins them; the answers are read
      // only after that.
      std::vector<std::jthread> calls;
      for (int i = 0; i < kCalls; ++i) {
        // Takes i by copy because the loop goes on changing it. Each thread writes its own element
        // and the vector is never resized, so the writes need no lock.
        calls.emplace_back([&, i] { answers[i] = write_sample_project(base.path()); });
      }
    }
    for (const auto& answer : answers) {
      ASSERT_TRUE(answer) << core_error_message(answer.error());
      EXPECT_EQ(*answer, base / kProjectFolder);
    }
    const fs::path folder = base / kProjectFolder;
    EXPECT_EQ(test::slurp(folder / kMarkerName), kMarkerText);
    EXPECT_EQ(test::slurp(folder / kNoteName).size(), 196U);
    EXPECT_EQ(test::decode_wav(folder / "Midnight Drive rough mix.wav").samples.size(), kFrames * 2);
    EXPECT_EQ(test::decode_wav(folder / "Drums/Kick In.wav").samples.size(), kFrames);
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(base.path())) names.push_back(entry.path().filename().string());
    EXPECT_EQ(names, std::vector<std::string>{std::string(kProjectFolder)});
  }
}

TEST(SampleProject, ANonWritableBaseFailsAndLeavesNoFolder) {
  test::TempDir base;
  // A file where the base folder should be: nothing can be made inside it.
  const fs::path not_a_folder = base.write("base", "a file");
  auto written = write_sample_project(not_a_folder);
  ASSERT_FALSE(written);
  // The file standing in the base's place must survive the failed call unchanged.
  EXPECT_EQ(test::slurp(not_a_folder), "a file");
}

TEST(SampleProject, SoxReadsTheRoughMix) {
  test::TempDir base;
  auto folder = write_sample_project(base.path());
  ASSERT_TRUE(folder);
  const auto info = test::tool_output("soxi", {(*folder / "Midnight Drive rough mix.wav").string()});
  // These strings follow soxi's column spacing exactly. Its sample count is per channel: 6.5 *
  // 48000 = 312,000, though the stereo file holds 624,000 values.
  EXPECT_NE(info.find("Channels       : 2"), std::string::npos) << info;
  EXPECT_NE(info.find("Sample Rate    : 48000"), std::string::npos) << info;
  EXPECT_NE(info.find("312000 samples"), std::string::npos) << info;
  // sox decodes it to the end without a complaint.
  test::tool_output("sox", {(*folder / "Midnight Drive rough mix.wav").string(), "-n", "stat"});
}

}  // namespace
}  // namespace vorn::sample_project
