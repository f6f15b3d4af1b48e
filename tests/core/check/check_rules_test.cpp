// Every per-file rule through the whole check: a small delivery is written, checked against a spec that asks the
// one rule, and the result for the file must come out with its outcome and its sentences.

#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <functional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/check/check.hpp"
#include "core/check/facts.hpp"
#include "tests/support/delivery_folder.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::delivery {
namespace {

namespace fs = std::filesystem;
using audio::SampleFormat;
using test::sine;
using test::write_wav;

// Runs small generated deliveries through run_delivery_check and compares the result for one file
// with an expected outcome and wording. rule_cases builds the table; a row holds a MakeFile
// closure instead of audio, so the samples come into being only when the first test reaches that
// row. That test gives the row a fresh folder, calls make before the check, and finds the result
// by rule and by the relative path make returned. The second test writes its own folder with one
// unreadable file beside a good one. Signal levels and expected sentences are tied together:
// change an amplitude, length or rate in a helper and the numbers in the table change too.
constexpr std::uint32_t kRate = 48000;

// Writes the one file of a case into the folder and gives its relative path.
using MakeFile = std::function<std::string(const fs::path&)>;

// The closure keeps its own copies of the name and the generator, since it runs long after this
// call has returned. The rate given here goes into the header and `samples` has to generate at the
// same one, which is why the 44.1 kHz case names 44100 twice.
MakeFile wav(std::string name, std::uint32_t rate, std::uint16_t channels, SampleFormat format,
             std::function<std::vector<float>()> samples) {
  return [=](const fs::path& root) {
    write_wav(root / name, rate, channels, format, samples());
    return name;
  };
}

// A quiet stereo tone with `run` samples at `value` in the left channel from half a second in (each channel's
// runs count on their own).
std::vector<float> tone_with_full_scale_run(std::size_t run, float value) {
  // The 0.1 tone stays far below full scale, so the samples written over it are the only ones that
  // can count as clipped.
  auto samples = sine(1.0, kRate, 2, 997, 0.1);
  // Samples are interleaved, so frame n of the left channel sits at index 2n. A run of 3 writes
  // indices 48000, 48002 and 48004: frames 24000 to 24002, which the report gives as 0:00.5. A
  // step of one would split the run between both channels. The tone is one second long, so `run`
  // must not exceed 24000 or the write goes past the end.
  for (std::size_t i = 0; i < run; ++i) samples[(kRate / 2 + i) * 2] = value;
  return samples;
}

// A stereo 100 Hz tone driven into full scale so that every half cycle is flat, then turned down 6 dB, as a
// clipped master is after a gain: 100 flat tops a second in each channel, at -6.0 dBFS.
std::vector<float> clipped_then_turned_down() {
  auto samples = sine(1.0, kRate, 2, 100, 2.0);
  // The clamp has to come before the gain, or the tops would stay round. A sine of amplitude 2 is
  // over 1 from 30 to 150 degrees, so about 160 of the 480 samples in a cycle are flat. With a top
  // and a bottom in each of 100 cycles, in two channels, that makes the 400 places the table
  // expects.
  for (auto& s : samples) s = std::clamp(s, -1.0f, 1.0f) * 0.5f;
  return samples;
}

// One second of 997 Hz holds whole cycles, so the tone itself averages zero and the mean of the
// file is the offset alone: 0.02 reads as 2.00%.
std::vector<float> offset_tone(double offset) {
  auto samples = sine(1.0, kRate, 2, 997, 0.1);
  for (auto& s : samples) s = static_cast<float>(s + offset);
  return samples;
}

// Left and right different tones, or the right the left turned upside down (or, with a sign of 0, silent).
std::vector<float> stereo_of(double seconds, double right_hertz, double right_sign) {
  // Both tones are made with the same length and rate, which lets the loop below index `right` by
  // the size of `left`. With 997 Hz on the right, a sign of -1 gives a correlation of -1 and a
  // sign of 1 would give dual mono.
  const auto left = sine(seconds, kRate, 1, 997, 0.3);
  const auto right = sine(seconds, kRate, 1, right_hertz, 0.3);
  std::vector<float> samples(left.size() * 2);
  for (std::size_t i = 0; i < left.size(); ++i) {
    samples[2 * i] = left[i];
    samples[2 * i + 1] = static_cast<float>(right_sign * right[i]);
  }
  return samples;
}

// One row of the table. `what` only labels a failure in the trace; `found` is the short label of
// the result and is compared in full, as `evidence` is.
struct RuleCase {
  const char* what;
  MakeFile make;
  DeliverySpec spec;
  RuleId rule;
  Outcome outcome;
  std::string found;
  std::string evidence;  // the whole sentence
};

// Takes the spec by value, so the designated initializers in the table can name just the rule
// group they set, and the name is filled in here.
DeliverySpec asking(DeliverySpec spec) {
  spec.name = "One rule";
  return spec;
}

// Gives the first match, or null when the rule reported nothing for that subject. The pointer
// leads into report.results, so the report must outlive it and its results must not change
// meanwhile.
const RuleResult* result_for(const DeliveryReport& report, RuleId rule, const std::string& subject) {
  for (const auto& result : report.results) {
    if (result.rule == rule && result.subject == subject) return &result;
  }
  return nullptr;
}

std::vector<RuleCase> rule_cases() {
  const auto stereo24 = [](std::string name, std::function<std::vector<float>()> samples) {
    return wav(std::move(name), kRate, 2, SampleFormat::I24, std::move(samples));
  };
  // Both channels carry the same samples, which is why this signal serves as the passing file for
  // several rules and as the failing one for dual mono.
  const auto plain = [] { return sine(1.0, kRate, 2, 997, 0.1); };
  const DeliverySpec rates = asking({.audio = AudioRules{.sample_rates = {48000}}});
  const DeliverySpec depths = asking({.audio = AudioRules{.bit_depths = {16, 24, 32}}});
  const DeliverySpec only24 = asking({.audio = AudioRules{.bit_depths = {24}}});
  const DeliverySpec stereo = asking({.audio = AudioRules{.channels = {2}}});
  const DeliverySpec wav_only = asking({.audio = AudioRules{.formats = {DeliveryFormat::Wav}}});
  const DeliverySpec naming = asking({.naming = NamingRule{.pattern = "{title}_{version}"}});
  // A 997 Hz sine at 0.1 in both channels peaks at -20 dBFS and measures -20.0 LUFS, as the second
  // channel makes up the 3 dB between a sine's peak and its mean power. The same file is therefore
  // on target here and 3.0 LU too loud for the -23 target, where only 1 LU is allowed.
  const DeliverySpec at_minus_20 = asking({.loudness = LoudnessRule{.target_lufs = -20, .tolerance_lu = 1}});
  const DeliverySpec at_minus_23 = asking({.loudness = LoudnessRule{.target_lufs = -23, .tolerance_lu = 1}});
  // An amplitude of 0.5 is -6.0 dB and passes. 0.99 is about -0.09 dB, shown as -0.1, and lies 0.9
  // dB over this ceiling.
  const DeliverySpec ceiling = asking({.true_peak = TruePeakRule{.max_dbtp = -1}});
  const DeliverySpec clipping = asking({.quality = QualityRules{.no_clipping = true}});
  const DeliverySpec dc = asking({.quality = QualityRules{.max_dc_offset_pct = 1}});
  // Two failures are told apart under this rule: all samples exactly zero is "blank", while a tone
  // at 0.0005, about -66 dBFS, has signal but stays below -60 dBFS and is "silent".
  const DeliverySpec silence = asking({.quality = QualityRules{.no_silent_files = true}});
  const DeliverySpec dual_mono = asking({.quality = QualityRules{.no_dual_mono = true}});
  // A dead channel or a very quiet file has to come out as NotChecked under this rule, not as a
  // pass or a failure. The quiet case uses 0.002, about -54 dBFS, so it is above the -60 dBFS that
  // the silence rule names and still too low to read a correlation from.
  const DeliverySpec phase = asking({.quality = QualityRules{.min_correlation = -0.2}});
  using R = RuleId;
  using O = Outcome;
  return {
      {"right rate", stereo24("Mix.wav", plain), rates, R::SampleRate, O::Pass, "48 kHz",
       "The header says 48 kHz (48000 Hz)."},
      {"wrong rate", wav("Mix.wav", 44100, 2, SampleFormat::I24, [] { return sine(1.0, 44100, 2, 997, 0.1); }), rates,
       R::SampleRate, O::Fail, "44.1 kHz", "The header says 44.1 kHz (44100 Hz)."},
      {"wrong depth", wav("Mix.wav", kRate, 2, SampleFormat::I16, plain), only24, R::BitDepth, O::Fail, "16-bit",
       "The file is 16-bit."},
      {"float depth", wav("Mix.wav", kRate, 2, SampleFormat::F32, plain), depths, R::BitDepth, O::Pass, "32-bit float",
       "The file is 32-bit float."},
      {"mono for stereo", wav("Mix.wav", kRate, 1, SampleFormat::I24, [] { return sine(1.0, kRate, 1, 997, 0.1); }),
       stereo, R::Channels, O::Fail, "mono", "The file is mono."},
      {"WAV asked", stereo24("Mix.wav", plain), wav_only, R::Format, O::Pass, "WAV",
       "The file is WAV (read from its contents)."},
      {"FLAC for WAV",
       [](const fs::path& root) {
         // The encoder needs a WAV to read, so one is made in a subfolder and used as its input.
         test::plain_wav(root / "source" / "Mix.wav");
         test::tool_output("flac",
                           {"--silent", "-o", (root / "Mix.flac").string(), (root / "source/Mix.wav").string()});
         // The source must be gone before the check runs, because files in subfolders belong to a
         // delivery too and Mix.flac is meant to be the only one.
         fs::remove_all(root / "source");
         return std::string("Mix.flac");
       },
       wav_only, R::Format, O::Fail, "FLAC", "The file is FLAC; the spec asks for WAV."},
      {"name fits", stereo24("song_instrumental.wav", plain), naming, R::Naming, O::Pass, "song_instrumental",
       "\"song_instrumental\" fits {title}_{version}."},
      {"name doesn't fit", stereo24("Song Full.wav", plain), naming, R::Naming, O::Fail, "Song Full",
       "\"Song Full\" doesn't fit {title}_{version}."},
      {"loudness on target", stereo24("Mix.wav", [] { return sine(3.0, kRate, 2, 997, 0.1); }), at_minus_20,
       R::Loudness, O::Pass, "-20.0 LUFS", "Measured -20.0 LUFS integrated: on target."},
      {"loudness too loud", stereo24("Mix.wav", [] { return sine(3.0, kRate, 2, 997, 0.1); }), at_minus_23, R::Loudness,
       O::Fail, "-20.0 LUFS", "Measured -20.0 LUFS integrated: 3.0 LU louder than the target."},
      {"true peak under", stereo24("Mix.wav", [] { return sine(1.0, kRate, 2, 997, 0.5); }), ceiling, R::TruePeak,
       O::Pass, "-6.0 dBTP", "The highest true peak is -6.0 dBTP."},
      {"true peak over", wav("Mix.wav", kRate, 2, SampleFormat::F32, [] { return sine(1.0, kRate, 2, 997, 0.99); }),
       ceiling, R::TruePeak, O::Fail, "-0.1 dBTP",
       "The highest true peak is -0.1 dBTP, 0.9 dB over the ceiling, first at 0:00.0."},
      {"two samples at full scale", stereo24("Mix.wav", [] { return tone_with_full_scale_run(2, 1.0f); }), clipping,
       R::Clipping, O::Pass, "none", "No clipped samples."},
      {"three samples at full scale", stereo24("Mix.wav", [] { return tone_with_full_scale_run(3, 1.0f); }), clipping,
       R::Clipping, O::Fail, "1 place",
       "Clips in 1 place, first at 0:00.5 (3 or more samples in a row at full scale)."},
      {"clipped, then turned down 6 dB", stereo24("Mix.wav", clipped_then_turned_down), clipping, R::Clipping, O::Fail,
       "400 places",
       "Clips in 400 places, first at 0:00.0 (3 or more samples in a row flat at its -6.0 dBFS peak: clipped, then "
       "turned down)."},
      {"a clean tone at the same peak", stereo24("Mix.wav", [] { return sine(1.0, kRate, 2, 997, 0.5); }), clipping,
       R::Clipping, O::Pass, "none", "No clipped samples."},
      {"float overs", wav("Mix.wav", kRate, 2, SampleFormat::F32, [] { return tone_with_full_scale_run(5, 1.5f); }),
       clipping, R::Clipping, O::Pass, "none",
       "No clipping. It goes over full scale in places, but it's a 32-bit float file, so nothing is lost yet: it will "
       "clip if converted to 16 or 24-bit as it is."},
      {"DC offset", wav("Mix.wav", kRate, 2, SampleFormat::F32, [] { return offset_tone(0.02); }), dc, R::DcOffset,
       O::Fail, "2.00%", "The waveform sits 2.00% off centre."},
      {"blank", stereo24("Mix.wav", [] { return std::vector<float>(kRate * 2, 0.0f); }), silence, R::Silence, O::Fail,
       "blank", "Every sample is zero: an empty or failed render."},
      {"silent", stereo24("Mix.wav", [] { return sine(1.0, kRate, 2, 997, 0.0005); }), silence, R::Silence, O::Fail,
       "silent", "Below -60 dBFS for its whole length."},
      {"sound", stereo24("Mix.wav", plain), silence, R::Silence, O::Pass, "has sound", "The file has sound in it."},
      {"dual mono", stereo24("Mix.wav", plain), dual_mono, R::DualMono, O::Fail, "dual mono",
       "Left and right are the same: it's mono in a stereo file."},
      {"real stereo", stereo24("Mix.wav", [] { return stereo_of(1.0, 1500, 1); }), dual_mono, R::DualMono, O::Pass,
       "stereo", "Left and right differ."},
      {"the right channel dead", stereo24("Mix.wav", [] { return stereo_of(2.0, 997, 0); }), dual_mono, R::DualMono,
       O::Pass, "stereo",
       "Left and right differ, but only because one channel is silent from start to end (every sample is zero). Check "
       "the bounce or the routing."},
      {"silent stereo", stereo24("Mix.wav", [] { return std::vector<float>(kRate * 2, 0.0f); }), dual_mono, R::DualMono,
       O::NotChecked, "couldn't measure", "Couldn't measure: the file is silent."},
      {"anti-phase", stereo24("Mix.wav", [] { return stereo_of(2.0, 997, -1); }), phase, R::Phase, O::Fail,
       "lowest -1.00",
       "Left and right work against each other in places (lowest correlation -1.00, first at 0:00.0): those parts get "
       "quieter or vanish in mono."},
      {"phase with the right channel dead", stereo24("Mix.wav", [] { return stereo_of(2.0, 997, 0); }), phase, R::Phase,
       O::NotChecked, "couldn't measure",
       "Couldn't measure: one channel is silent from start to end (every sample is zero). Check the bounce or the "
       "routing."},
      {"phase of a file too quiet to read", stereo24("Mix.wav", [] { return sine(2.0, kRate, 2, 997, 0.002); }), phase,
       R::Phase, O::NotChecked, "couldn't measure", "Couldn't measure: no stretch is loud enough to read."},
      {"cut short",
       [](const fs::path& root) {
         // Taking 6000 bytes off the end leaves the header as it was written, so it promises more
         // audio than the file holds. The spec asks for a sample rate, yet the result looked up is
         // Readable, which no spec here asks for.
         const fs::path path = test::plain_wav(root / "Mix.wav");
         fs::resize_file(path, fs::file_size(path) - 6000);
         return std::string("Mix.wav");
       },
       rates, R::Readable, O::Fail, "unreadable", std::string(kCutShort)},
  };
}

TEST(DeliveryCheckRules, EachRuleComesOutOfTheWholeCheckWithItsSentences) {
  for (const auto& c : rule_cases()) {
    SCOPED_TRACE(c.what);
    // A new folder for each row keeps the files of one case, many of them called Mix.wav, out of
    // the next.
    const test::TempDir dir;
    const std::string rel_path = c.make(dir.path());
    const std::atomic<bool> cancel{false};
    auto report = run_delivery_check(dir.path(), c.spec, {}, cancel);
    // A failed ASSERT leaves the whole test, so the rows after it don't run; the EXPECT lines
    // further down let the loop go on.
    ASSERT_TRUE(report) << core_error_message(report.error());
    const RuleResult* result = result_for(*report, c.rule, rel_path);
    ASSERT_NE(result, nullptr);
    EXPECT_EQ(result->outcome, c.outcome);
    EXPECT_EQ(result->found, c.found);
    EXPECT_EQ(result->evidence, c.evidence);
    EXPECT_EQ(result->fix.empty(), c.outcome == Outcome::Pass) << "advice for every result that didn't pass";
    // NotChecked leaves the delivery passed; only Fail turns it down. The line also shows that no
    // other rule failed the file unnoticed.
    EXPECT_EQ(report->passed, c.outcome != Outcome::Fail);
  }
}

TEST(DeliveryCheckRules, AFileThatCannotBeReadFailsReadableAndIsNotMeasured) {
  const test::TempDir dir;
  // The length is given because the literal has zero bytes in it; without it the string would end
  // at the first one.
  test::write_file(
      dir / "Broken.wav",
      std::string("RIFF\x24\0\0\0WAVEfmt \x10\0\0\0\x01\0\0\0\x44\xac\0\0\0\0\0\0\0\0\x10\0data\0\0\0\0", 44));
  test::plain_wav(dir / "Mix.wav");
  const DeliverySpec spec = asking({.audio = AudioRules{.sample_rates = {48000}},
                                    .naming = NamingRule{.pattern = "{title}"},
                                    .loudness = LoudnessRule{.target_lufs = -20, .tolerance_lu = 1}});
  const std::atomic<bool> cancel{false};
  auto report = run_delivery_check(dir.path(), spec, {}, cancel);
  ASSERT_TRUE(report) << core_error_message(report.error());
  // The size is asserted before files[0] is read, and the name after it, as the rest relies on
  // Broken.wav being listed ahead of Mix.wav.
  ASSERT_EQ(report->files.size(), 2u);
  const FileFacts& broken = report->files[0];
  ASSERT_EQ(broken.rel_path, "Broken.wav");
  ASSERT_TRUE(broken.error.has_value());

  std::vector<const RuleResult*> results;
  for (const auto& result : report->results) {
    if (result.subject == "Broken.wav") results.push_back(&result);
  }
  // Readable's failure and one NotChecked each for sample rate and loudness. The spec asks for
  // naming as well, but no naming result is expected for a file that can't be read.
  ASSERT_EQ(results.size(), 3u);
  EXPECT_EQ(results[0]->rule, RuleId::Readable);
  EXPECT_EQ(results[0]->outcome, Outcome::Fail);
  // Compared with the error stored in the file's facts, so the test holds the two together without
  // fixing the wording.
  EXPECT_EQ(results[0]->evidence, *broken.error);
  for (const auto* result : {results[1], results[2]}) {
    EXPECT_EQ(result->outcome, Outcome::NotChecked);
    EXPECT_EQ(result->evidence, "Couldn't measure: the file couldn't be read (" + *broken.error + ").");
  }
  EXPECT_EQ(results[1]->rule, RuleId::SampleRate);
  EXPECT_EQ(results[2]->rule, RuleId::Loudness);
  EXPECT_FALSE(report->passed);
  // These counts cover the whole report, so they also show that Mix.wav added no failure and no
  // unmeasured rule.
  EXPECT_EQ(report->counts.fail, 1u);
  EXPECT_EQ(report->counts.not_checked, 2u);
}

}  // namespace
}  // namespace vorn::delivery
