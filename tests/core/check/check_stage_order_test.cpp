// The check's stages report in one order: every file's rules, then track by track, then the book as a whole, then
// the tags, then the null tests.

#include <gtest/gtest.h>

#include <atomic>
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
using metadata::TagField;
using test::plain_wav;
using test::TempDir;

// Two tracks: "Other", with no stems, and "Song", with two stems. In report order the files are other.wav,
// song.wav and the two stems. A tag result names the track that lists its file: each mix is its track's full
// mix, and the stems are Song's.
void write_two_tracks(const fs::path& root) {
  plain_wav(root / "Other.wav");
  plain_wav(root / "Song.wav");
  plain_wav(root / "Stems" / "Song Bass.wav");
  plain_wav(root / "Stems" / "Song Drums.wav");
}

constexpr const char* kBass = "Stems/Song Bass.wav";
constexpr const char* kDrums = "Stems/Song Drums.wav";

DeliveryReport checked(const fs::path& root, const DeliverySpec& spec) {
  const std::atomic<bool> cancel{false};
  auto report = run_delivery_check(root, spec, {}, cancel);
  EXPECT_TRUE(report) << (report ? "" : core_error_message(report.error()));
  return report ? std::move(*report) : DeliveryReport{};
}

TEST(DeliveryCheckStageOrder, FileRulesThenTrackByTrackThenBookThenTagsThenNullTests) {
  const TempDir dir;
  write_two_tracks(dir.path());
  DeliverySpec spec{.name = "Everything"};
  spec.audio.sample_rates = {48000};
  spec.versions = {VersionKind::Clean};
  spec.require_stems = true;
  spec.max_length_variance_secs = 1.0;
  spec.null_test = NullRule{.max_residual_db = -50};
  spec.stems_start_together = StemsTogetherRule{};
  spec.audiobook = AudiobookRules{.chapter_numbering = true};
  spec.metadata = MetadataRules{.valid_codes = true, .same_across_versions = {TagField::Artist}};

  const DeliveryReport report = checked(dir.path(), spec);
  std::vector<std::pair<RuleId, std::string>> order;
  for (const auto& result : report.results) order.emplace_back(result.rule, result.subject);
  const std::vector<std::pair<RuleId, std::string>> want{
      {RuleId::SampleRate, "Other.wav"},
      {RuleId::SampleRate, "Song.wav"},
      {RuleId::SampleRate, kBass},
      {RuleId::SampleRate, kDrums},
      // The track rules are judged: each track has only its full mix, so no clean version and no other length
      // to compare; only Song has stems, and they line up.
      {RuleId::Versions, "Other"},
      {RuleId::Stems, "Other"},
      {RuleId::Versions, "Song"},
      {RuleId::Stems, "Song"},
      {RuleId::StemsTogether, "Song"},
      // None of the four names carries a chapter number.
      {RuleId::ChapterNumbering, "The book"},
      // The tag rules are judged: no file carries a code to check, Other has only one file to compare, and no
      // file of Song carries an artist, so they agree.
      {RuleId::MetadataCodes, "Other.wav"},
      {RuleId::MetadataCodes, "Song.wav"},
      {RuleId::MetadataCodes, kBass},
      {RuleId::MetadataCodes, kDrums},
      {RuleId::MetadataConsistent, "Other"},
      {RuleId::MetadataConsistent, "Song"},
      {RuleId::NullTest, "Song"},
  };
  EXPECT_EQ(order, want);
  EXPECT_EQ(report.counts.pass, 7u);
  EXPECT_EQ(report.counts.fail, 5u);
  EXPECT_EQ(report.counts.not_checked, want.size() - 12);
  // Each stem is the whole mix over again, so the two add up to twice the mix and the null test fails.
  ASSERT_EQ(report.null_tests.size(), 1u);
  EXPECT_EQ(report.null_tests[0].track, "Song");
  EXPECT_EQ(report.null_tests[0].result.passed, false);
  EXPECT_NE(report.results.back().evidence.find("The stems add up 6.0 dB louder than the mix."), std::string::npos)
      << report.results.back().evidence;
  // The failures of the track rules fail the delivery, and the summary still owns up to the rules left unchecked.
  EXPECT_FALSE(report.passed);
  EXPECT_EQ(report.plain.headline,
            "Not ready to send: 5 problems to fix in 3 files or tracks, and 5 rules couldn't be measured.");
}

TEST(DeliveryCheckStageOrder, ASpecAskingNoBookRuleGetsNoBookResult) {
  const TempDir dir;
  write_two_tracks(dir.path());
  // Tag settings that ask no tag rule (only whether stems are held to the required fields, with none required).
  DeliverySpec spec{.name = "No book rules"};
  spec.audio.sample_rates = {48000};
  spec.metadata = MetadataRules{.required_on_stems = true};
  const DeliveryReport report = checked(dir.path(), spec);
  ASSERT_EQ(report.results.size(), 4u);
  for (const auto& result : report.results) {
    EXPECT_EQ(result.rule, RuleId::SampleRate);
    EXPECT_EQ(result.outcome, Outcome::Pass);
  }
  EXPECT_EQ(report.counts.not_checked, 0u);
  EXPECT_TRUE(report.passed);

  // A per-file audiobook rule is the file rules' business: no result for the book as a whole.
  spec.audiobook = AudiobookRules{.max_file_mb = 500};
  const DeliveryReport book = checked(dir.path(), spec);
  for (const auto& result : book.results) {
    EXPECT_NE(result.subject, "The book");
    EXPECT_TRUE(result.rule == RuleId::SampleRate || result.rule == RuleId::FileSize) << display_name(result.rule);
  }
}

}  // namespace
}  // namespace vorn::delivery
