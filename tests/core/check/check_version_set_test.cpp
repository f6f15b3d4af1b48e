// The per-track rules in a whole check: a delivery written to disk, its versions told from their names and
// lengths, its stems lined up per cutdown folder and its versions' lengths compared.

#include <gtest/gtest.h>

#include <atomic>
#include <cstdint>
#include <optional>
#include <string>
#include <vector>

#include "core/base/error.hpp"
#include "core/check/check.hpp"
#include "core/spec/rule_id.hpp"
#include "tests/support/delivery_folder.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::delivery {
namespace {

namespace fs = std::filesystem;
using test::TempDir;

// A low rate keeps files of up to 40 s small, and it divides evenly by 5, so the fifths of a
// second below are whole frames.
constexpr std::uint32_t kRate = 8000;

// A quiet mono tone of exactly `frames` frames at 8 kHz.
void tone(const fs::path& path, std::uint64_t frames) {
  std::vector<float> samples(frames);
  // Eight samples up and eight down make a 500 Hz square wave. The sound hardly matters here, the
  // number of frames does.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 16 < 8) ? 0.05f : -0.05f;
  test::write_wav(path, kRate, 1, audio::SampleFormat::I16, samples);
}

// On an error the test is marked as failed and an empty report returned, so the caller's
// comparisons still run without reaching into a missing value.
DeliveryReport checked(const fs::path& root, const DeliverySpec& spec) {
  const std::atomic<bool> cancel{false};
  auto report = run_delivery_check(root, spec, {}, cancel);
  EXPECT_TRUE(report) << (report ? "" : core_error_message(report.error()));
  return report ? std::move(*report) : DeliveryReport{};
}

// The fields of a result these tests pin down. The default comparison lets whole lists be compared
// at once.
struct Seen {
  RuleId rule;
  Outcome outcome;
  std::string subject;
  std::optional<std::string> track;
  std::string found;
  std::string evidence;

  bool operator==(const Seen&) const = default;
};

// Lets GoogleTest print a readable line when lists differ. It must stay in the namespace of Seen
// to be found.
std::ostream& operator<<(std::ostream& out, const Seen& seen) {
  return out << display_name(seen.rule) << " | " << static_cast<int>(seen.outcome) << " | " << seen.subject << " | "
             << seen.track.value_or("(no track)") << " | " << seen.found << " | " << seen.evidence;
}

// Keeps the order of the results, so the comparisons also fix which rule is told first.
std::vector<Seen> seen_in(const DeliveryReport& report) {
  std::vector<Seen> seen;
  for (const auto& r : report.results) seen.push_back({r.rule, r.outcome, r.subject, r.track, r.found, r.evidence});
  return seen;
}

TEST(DeliveryCheckVersionSet, AFullDeliveryIsJudgedTrackByTrack) {
  const TempDir dir;
  const fs::path& root = dir.path();
  tone(root / "Song Full Mix.wav", 40 * kRate);
  // 321600 frames are 40.2 s, within the 0.5 s allowed against the full mix's 40.0 s.
  tone(root / "Song Instrumental.wav", 40 * kRate + kRate / 5);  // 0.2 s longer than the full mix
  tone(root / "Song 30s.wav", 30 * kRate);
  // 126400 frames are 15.8 s. A cutdown is held to its own nominal length, not to the full mix,
  // and 0.8 s is over the 0.5 s allowed.
  tone(root / "Song 15s.wav", 15 * kRate + kRate * 4 / 5);  // 0.8 s over
  tone(root / "Stems" / "Song Bass.wav", 40 * kRate);
  tone(root / "Stems" / "Song Drums.wav", 40 * kRate);
  // Stems in a cutdown's folder are lined up among themselves. Compared with the 40 s stems above,
  // they would be 10 s short.
  tone(root / "Stems" / "Song 30s" / "Bass.wav", 30 * kRate);
  // Ten frames are about a millisecond, yet a fault under a tolerance of 0 frames.
  tone(root / "Stems" / "Song 30s" / "Drums.wav", 30 * kRate - 10);

  DeliverySpec spec{.name = "Library",
                    .versions = {VersionKind::FullMix, VersionKind::Instrumental, VersionKind::Cut30,
                                 VersionKind::Cut15, VersionKind::ACappella},
                    .require_stems = true};
  spec.max_length_variance_secs = 0.5;
  spec.stems_start_together = StemsTogetherRule{.tolerance_frames = 0};

  const DeliveryReport report = checked(root, spec);
  // Versions come in the order the spec asks for them, then stems, then stems together, then
  // lengths. The 4 stems count both folders.
  const std::vector<Seen> want{
      {RuleId::Versions, Outcome::Pass, "Song", "Song", "Song Full Mix.wav", "Full mix found: Song Full Mix.wav."},
      {RuleId::Versions, Outcome::Pass, "Song", "Song", "Song Instrumental.wav",
       "Instrumental found: Song Instrumental.wav."},
      {RuleId::Versions, Outcome::Pass, "Song", "Song", "Song 30s.wav", "30 s cutdown found: Song 30s.wav."},
      {RuleId::Versions, Outcome::Pass, "Song", "Song", "Song 15s.wav", "15 s cutdown found: Song 15s.wav."},
      {RuleId::Versions, Outcome::Fail, "Song", "Song", "missing", "No a cappella of Song in the package."},
      {RuleId::Stems, Outcome::Pass, "Song", "Song", "4 stems", "4 stems found for Song."},
      {RuleId::StemsTogether, Outcome::Pass, "Song", "Song", "together",
       "2 stems, all 320000 frames long, same start time."},
      {RuleId::StemsTogether, Outcome::Fail, "Song (Song 30s)", "Song", "lengths differ",
       "Lengths differ by up to 10 frames (Drums.wav shorter than the longest)."},
      {RuleId::LengthVariance, Outcome::Pass, "Song Instrumental.wav", "Song", "0:40.2",
       "0:40.2 against the full mix's 0:40.0: 0.20 s longer."},
      {RuleId::LengthVariance, Outcome::Pass, "Song 30s.wav", "Song", "0:30.0",
       "A 30 s cutdown that runs 30.00 s (+0.00 s)."},
      {RuleId::LengthVariance, Outcome::Fail, "Song 15s.wav", "Song", "0:15.8",
       "A 15 s cutdown that runs 15.80 s (+0.80 s)."},
  };
  EXPECT_EQ(seen_in(report), want);
  // The missing a cappella, the uneven 30 s stems and the long 15 s cutdown.
  EXPECT_EQ(report.counts.fail, 3u);
  EXPECT_FALSE(report.passed);
  // Whatever didn't pass must tell the user what to do about it.
  for (const auto& result : report.results) {
    if (result.outcome != Outcome::Pass) {
      EXPECT_FALSE(result.fix.empty()) << display_name(result.rule);
    }
  }
}

TEST(DeliveryCheckVersionSet, AStemOfNoTrackIsWarnedAboutAfterTheTrackRules) {
  const TempDir dir;
  const fs::path& root = dir.path();
  tone(root / "Alpha.wav", kRate);
  tone(root / "Beta.wav", kRate);
  // Names neither Alpha nor Beta, and its folder is no help, so it belongs to no track. Beta
  // Bass.wav names Beta and is matched.
  tone(root / "Stems" / "Gamma Pad.wav", kRate);
  tone(root / "Stems" / "Beta Bass.wav", kRate);

  // Stems not required: the loose stem is still reported, and it makes no track's stems.
  const DeliveryReport loose = checked(root, DeliverySpec{.name = "Stems"});
  const std::vector<Seen> want_loose{
      {RuleId::Stems, Outcome::Warn, "Stems/Gamma Pad.wav", std::nullopt, "no matching track",
       "This stem's name and folder don't mention any track in the package, so it wasn't matched (or "
       "null-tested)."},
  };
  EXPECT_EQ(seen_in(loose), want_loose);
  EXPECT_EQ(loose.loose_stems, std::vector<std::string>{"Stems/Gamma Pad.wav"});
  EXPECT_TRUE(loose.passed) << "a warning never fails a delivery";

  // Now each track is judged: Alpha has no stems and fails, Beta passes with one. The warning
  // about the loose stem still comes last and doesn't count for Alpha.
  const DeliveryReport required = checked(root, DeliverySpec{.name = "Stems", .require_stems = true});
  std::vector<std::pair<std::string, Outcome>> order;
  for (const auto& r : required.results) order.emplace_back(r.subject, r.outcome);
  const std::vector<std::pair<std::string, Outcome>> want{
      {"Alpha", Outcome::Fail}, {"Beta", Outcome::Pass}, {"Stems/Gamma Pad.wav", Outcome::Warn}};
  EXPECT_EQ(order, want);
}

}  // namespace
}  // namespace vorn::delivery
