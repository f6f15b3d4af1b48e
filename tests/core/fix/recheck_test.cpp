/*
 * Builds fixed copies in a temporary folder and checks what recheck_fixed_copy reports and leaves
 * on disk. Built holds the delivered folder, the folder the copy is made in and the final name.
 * Its make() first applies the plan and then rechecks the result, an order the recheck depends on
 * because it reads the files that were just written. The tests then compare the returned result
 * with the build record, the receipt and the bytes of the copy.
 */
#include "core/fix/recheck.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "core/os/digest.hpp"
#include "core/os/whole_file.hpp"
#include "core/session/record.hpp"
#include "core/tags/tag_io.hpp"
#include "tests/support/delivery_folder.hpp"
#include "tests/support/file_tree.hpp"
#include "tests/support/fix_plans.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/wav_files.hpp"

namespace vorn::fix {
namespace {

namespace fs = std::filesystem;
using audio::SampleFormat;
using test::copied_file;
using test::plan_over;
using test::summed_file;

// The stop flag for runs that should finish; being const, it can't be set by one test and stop
// another.
const std::atomic<bool> kGoOn{false};

// Sets a name and no rules, so that a test adds just the rules it is about.
delivery::DeliverySpec named_spec() {
  delivery::DeliverySpec spec;
  spec.name = "Broadcast";
  return spec;
}

// A delivery "Album" and the folder its copy is built in, beside the final name the copy will take.
struct Built {
  // Must stay the first member: the paths below are initialized from it, in order of declaration.
  test::TempDir dir;
  fs::path root = dir / "Album";
  fs::path folder = dir / ".Album (fixed).building";
  fs::path final_name = dir / "Album (fixed)";

  Built() { fs::create_directories(folder / ".vorn"); }

  void wav(const std::string& rel, const std::vector<float>& samples) const {
    test::write_wav(root / rel, 48000, 2, SampleFormat::I24, samples);
  }

  // The count passed to apply_fix_plan covers planned files and extras together, as both are
  // written into the copy.
  Result<FixRunResult> make(const FixPlan& plan, const delivery::DeliverySpec& spec = named_spec(),
                            const FixEventSink& events = {}) const {
    VORN_TRY(apply_fix_plan(plan, {}, plan.files.size() + plan.extras.size(), folder, kGoOn));
    const RecheckInputs inputs{folder, final_name, "9.9.9", "2026-12-19 12:00"};
    return recheck_fixed_copy(inputs, plan, events, spec, kGoOn);
  }

  // Expectations are used because a fatal assertion can't return from a function that gives back a
  // value. If reading fails, the test is marked failed and goes on with an empty manifest.
  session::Manifest record() const {
    const auto text = os::read_whole_file(folder / kBuildRecordPath, 1 << 20);
    EXPECT_TRUE(text);
    auto read = session::read_build_record(text.value_or(""));
    EXPECT_TRUE(read);
    return read.value_or(session::Manifest{});
  }
};

std::vector<float> tone(double level) { return test::sine(1.0, 48000, 2, 997, level); }

// The integrated loudness stored in the bext chunk of a WAV, in hundredths of a LUFS; none without a bext chunk.
std::optional<std::int16_t> bext_loudness_hundredths(const fs::path& path) {
  const std::string bytes = test::slurp(path);
  const auto at = bytes.find("bext");
  // Description 256, originator 32, reference 32, date 10, time 8, time reference 8, version 2, UMID 64.
  constexpr std::size_t kLoudnessOffset = 412;
  // The search result is tested first, because adding to npos would wrap round to a small number
  // and pass the length check.
  if (at == std::string::npos || at + 8 + kLoudnessOffset + 2 > bytes.size()) return std::nullopt;
  std::int16_t value = 0;
  // Copied byte by byte since the value may not be aligned. WAV stores it in little-endian order,
  // so this reads it rightly on a little-endian machine.
  std::memcpy(&value, bytes.data() + at + 8 + kLoudnessOffset, sizeof value);
  return value;
}

TEST(RecheckFixedCopy, RecordsKeptFilesExtrasTheReceiptPairAndTheMarkerLast) {
  Built b;
  b.wav("Bass.wav", tone(0.1));
  b.wav("Keys.wav", tone(0.1));
  test::write_file(b.root / "notes.txt", "n");
  test::write_file(b.root / "Art/cover.jpg", "c");
  auto bass = copied_file("Bass.wav", "Bass.wav");
  // Bass is needed only as a source for Mix.wav, so it must be missing from the record.
  bass.keep = false;
  const auto plan =
      plan_over(b.root, {bass, copied_file("Keys.wav", "Keys.wav"), summed_file("Mix.wav", {"Bass.wav", "Keys.wav"})},
                {"notes.txt", "Art/cover.jpg"});

  const auto result = b.make(plan);
  ASSERT_TRUE(result) << core_error_message(result.error());
  std::vector<std::string> listed;
  // Binding to a member of the returned manifest keeps the whole temporary alive for the length of
  // the loop.
  for (const auto& file : b.record().files) {
    listed.push_back(file.path);
    EXPECT_EQ(file.hash, os::file_blake3_hex(b.folder / file.path).value()) << file.path;
    EXPECT_EQ(file.bytes, fs::file_size(b.folder / file.path)) << file.path;
  }
  // The order is part of what is checked: kept files, extras as the plan lists them, the two
  // receipts, and the marker at the end. The record doesn't list itself.
  EXPECT_EQ(listed, (std::vector<std::string>{"Keys.wav", "Mix.wav", "notes.txt", "Art/cover.jpg",
                                              "Vorn check receipt.vorncheck", "Vorn check receipt.txt",
                                              ".vorn/Make it pass.json"}));
  EXPECT_EQ(b.record().source, b.root);
  EXPECT_EQ(b.record().daw, daw::Daw::Other);
  EXPECT_EQ(result->written, 4u);  // two kept planned files and two extras; the intermediate isn't one
  // Only the record and the marker are hidden; no staged record is left beside it.
  EXPECT_EQ(test::tree_of(b.folder / ".vorn"), (std::set<std::string>{"Make it pass.json", "build.json"}));
}

TEST(RecheckFixedCopy, NamesTheFinalFolderAndTellsCheckingThenReceipt) {
  Built b;
  b.wav("Mix.wav", tone(0.1));
  const auto plan = plan_over(b.root, {copied_file("Mix.wav", "Mix.wav")});
  test::KeptFixEvents kept;

  const auto result = b.make(plan, named_spec(), kept.sink());
  ASSERT_TRUE(result) << core_error_message(result.error());
  // The result already speaks of the final folder, although the files still lie in the building
  // folder. That is why the receipt below is opened through b.folder.
  EXPECT_EQ(result->out_dir, b.final_name);
  EXPECT_EQ(result->report.root, b.final_name);
  EXPECT_EQ(result->receipt, b.final_name / "Vorn check receipt.vorncheck");
  ASSERT_EQ(kept.events.size(), 2u);
  EXPECT_TRUE(std::holds_alternative<progress::fix_event::Checking>(kept.events[0]));
  EXPECT_TRUE(std::holds_alternative<progress::fix_event::Receipt>(kept.events[1]));
  const auto receipt = delivery::read_receipt_file(b.folder / "Vorn check receipt.vorncheck");
  ASSERT_TRUE(receipt);
  EXPECT_EQ(receipt->delivery, "Album (fixed)");
  ASSERT_TRUE(receipt->fixed);
  EXPECT_EQ(receipt->fixed->from, "Album");
  EXPECT_EQ(receipt->fixed->changes, (std::vector<std::string>{"Made the files 48 kHz 24-bit."}));
}

TEST(RecheckFixedCopy, ListsOnlyMustPassFailuresAsStillFailing) {
  Built b;
  b.wav("Mix.wav", tone(0.1));
  auto spec = named_spec();
  spec.audio.sample_rates = {44100};
  spec.audio.channels = {1};
  // The file is 48 kHz stereo, so it breaks both the 44100 rule and the mono rule. With channels
  // set to warn only, the sample rate is the one failure left to list.
  spec.severity = {{delivery::RuleId::Channels, delivery::RuleSeverity::WarningOnly}};

  const auto result = b.make(plan_over(b.root, {copied_file("Mix.wav", "Mix.wav")}), spec);
  ASSERT_TRUE(result) << core_error_message(result.error());
  ASSERT_EQ(result->still_failing.size(), 1u);
  EXPECT_EQ(result->still_failing[0].rule, delivery::RuleId::SampleRate);
  EXPECT_FALSE(result->report.passed);
}

TEST(RecheckFixedCopy, StampsMeasuredLoudnessIntoWavMixesOnlyWhenThePlanAsks) {
  struct Case {
    const char* name;
    bool asks;
    bool measured;  // whether the spec makes the check measure loudness
  };
  // Stamping needs both the step in the plan and a measured value, so each is also tried without
  // the other.
  for (const auto& c : {Case{"a bext step and measured loudness", true, true},
                        Case{"measured loudness without a bext step", false, true},
                        Case{"a bext step without measured loudness", true, false}}) {
    SCOPED_TRACE(c.name);
    Built b;
    b.wav("Song.wav", tone(0.1));
    b.wav("Stems/Song Bass.wav", tone(0.1));
    auto plan = plan_over(
        b.root, {copied_file("Song.wav", "Song.wav"), copied_file("Stems/Song Bass.wav", "Stems/Song Bass.wav")});
    if (c.asks) plan.steps.push_back(FixStep{FixStepKind::Bext, std::nullopt, "", "Stamped the loudness."});
    auto spec = named_spec();
    if (c.measured) spec.loudness = delivery::LoudnessRule{.target_lufs = -23, .tolerance_lu = 2};

    const auto result = b.make(plan, spec);
    ASSERT_TRUE(result) << core_error_message(result.error());
    // Holds in all three cases: a stamp may change the file's metadata but not its audio.
    EXPECT_EQ(metadata::audio_content_hash(b.folder / "Song.wav").value(),
              metadata::audio_content_hash(b.root / "Song.wav").value());
    std::optional<double> lufs;
    for (const auto& facts : result->report.files) {
      if (facts.rel_path == "Song.wav") lufs = facts.lufs;
    }
    EXPECT_EQ(lufs.has_value(), c.measured);
    if (c.asks && c.measured) {
      EXPECT_EQ(result->bext, 1u);
      // The chunk holds whole hundredths, so a measured -23.04 is stored as -2304.
      EXPECT_EQ(bext_loudness_hundredths(b.folder / "Song.wav"), static_cast<std::int16_t>(std::lround(*lufs * 100)));
    } else {
      EXPECT_EQ(result->bext, 0u);
      // Without a stamp the mix must be the same byte for byte, not just in its audio.
      EXPECT_EQ(test::slurp(b.folder / "Song.wav"), test::slurp(b.root / "Song.wav"));
    }
    // A stem is never stamped.
    EXPECT_EQ(test::slurp(b.folder / "Stems/Song Bass.wav"), test::slurp(b.root / "Stems/Song Bass.wav"));
    // The record holds the stamped file as it is now.
    for (const auto& file : b.record().files) {
      EXPECT_EQ(file.hash, os::file_blake3_hex(b.folder / file.path).value()) << file.path;
    }
    EXPECT_FALSE(fs::exists(b.folder / "Song.vorn-bext"));
  }
}

TEST(RecheckFixedCopy, AStoppedCheckLeavesARecordThatListsTheCopy) {
  Built b;
  b.wav("Mix.wav", tone(0.1));
  const auto plan = plan_over(b.root, {copied_file("Mix.wav", "Mix.wav")});
  // The copy is finished before the stop flag comes into play, so what is stopped is the check and
  // not the copying.
  ASSERT_TRUE(apply_fix_plan(plan, {}, 1, b.folder, kGoOn));
  std::atomic<bool> stop{false};
  test::KeptFixEvents kept;
  // The first event sets the flag, which stops the check after it has begun and not before.
  kept.at_each = [&](const progress::FixEvent&) { stop.store(true); };

  const auto result =
      recheck_fixed_copy(RecheckInputs{b.folder, b.final_name, "9.9.9", "now"}, plan, kept.sink(), named_spec(), stop);
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().is<error::Cancelled>());
  std::vector<std::string> listed;
  for (const auto& file : b.record().files) listed.push_back(file.path);
  // The record was written before the check ended, so the copy's files are known even after a
  // stop. The receipts are absent because the run never got as far as writing them.
  EXPECT_EQ(listed, (std::vector<std::string>{"Mix.wav", ".vorn/Make it pass.json"}));
}

}  // namespace
}  // namespace vorn::fix
