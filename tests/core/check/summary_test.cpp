#include "core/check/summary.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <string>
#include <vector>

#include "core/check/advice.hpp"

namespace vorn::delivery {
namespace {

// The golden texts are kept in the source tree; VORN_SOURCE_DIR is set for this file in tests/CMakeLists.txt.
std::string golden_text(std::string_view name) {
  const auto path = std::filesystem::path(VORN_SOURCE_DIR) / "tests" / "fixtures" / "delivery" / name;
  std::ifstream in(path, std::ios::binary);
  EXPECT_TRUE(in) << path;
  std::ostringstream text;
  text << in.rdbuf();
  return text.str();
}

// The summary as a person would read it, one finding to a block.
std::string summary_text(const PlainSummary& summary) {
  std::string text = summary.headline + "\n";
  for (const auto& file : summary.files) {
    text += "\n" + file.subject + " | " + file.verdict + "\n";
    for (const auto& item : file.items) {
      text += "- " + item.kind + (item.blocks ? " (blocks)" : "") + ": " + item.what + "\n";
      text += "  where: " + item.where + "\n";
      text += "  fix: " + item.fix + "\n";
    }
  }
  return text;
}

struct Finding {
  RuleId rule = RuleId::Readable;
  Outcome outcome = Outcome::Pass;
  std::string subject{};
  std::optional<std::string> track{};
  std::string evidence{};
  RuleSeverity severity = RuleSeverity::MustPass;
  std::vector<Span> spans{};
  std::string fix{};
  std::string expected{};
};

// A finished report of these results, counted; advice is left as each finding gives it.
DeliveryReport report_of(const std::vector<Finding>& findings) {
  DeliveryReport report;
  for (const auto& f : findings) {
    RuleResult result;
    result.rule = f.rule;
    result.outcome = f.outcome;
    result.subject = f.subject;
    result.track = f.track;
    result.evidence = f.evidence;
    result.severity = f.severity;
    result.spans = f.spans;
    result.fix = f.fix;
    result.expected = f.expected;
    report.results.push_back(std::move(result));
  }
  report.counts = count_outcomes(report.results);
  report.passed = passed_by(report.counts);
  return report;
}

Finding failure(std::string subject, RuleId rule = RuleId::SampleRate) {
  return {.rule = rule,
          .outcome = Outcome::Fail,
          .subject = std::move(subject),
          .evidence = "The header says 44.1 kHz (44100 Hz).",
          .expected = "48 kHz"};
}

Finding warning(std::string subject) {
  return {RuleId::DualMono,
          Outcome::Fail,
          std::move(subject),
          std::nullopt,
          "Left and right are the same: it's mono in a stereo file.",
          RuleSeverity::WarningOnly};
}

Finding unmeasured(std::string subject) {
  return {.rule = RuleId::Limiting,
          .outcome = Outcome::NotChecked,
          .subject = std::move(subject),
          .evidence = "Couldn't measure: the file is too short or too quiet to judge."};
}

Finding passed(std::string subject) {
  return {.rule = RuleId::Clipping,
          .outcome = Outcome::Pass,
          .subject = std::move(subject),
          .evidence = "No clipped samples."};
}

TEST(PlainSummary, AMixedReportReadsAsTheGoldenText) {
  const std::vector<Span> overs = {
      {SpanKind::TruePeakOver, 83.2, 85.0, "-0.4 dBTP"},
      {SpanKind::TruePeakOver, 125.0, 125.1, "-0.8 dBTP"},
  };
  const std::optional<std::string> song = "Song";
  const auto report = report_of({
      {.rule = RuleId::SampleRate,
       .outcome = Outcome::Fail,
       .subject = "Song/Song_Full.wav",
       .track = song,
       .evidence = "The header says 44.1 kHz (44100 Hz).",
       .expected = "48 kHz"},
      {.rule = RuleId::Loudness,
       .outcome = Outcome::Fail,
       .subject = "Song/Song_Full.wav",
       .track = song,
       .evidence = "Measured -16.5 LUFS integrated: 2.5 LU quieter than the target.",
       .severity = RuleSeverity::WarningOnly},
      {.rule = RuleId::TruePeak,
       .outcome = Outcome::Fail,
       .subject = "Song/Song_Full.wav",
       .track = song,
       .evidence = "The highest true peak is -0.4 dBTP, 0.6 dB over the ceiling, first at 1:23.2.",
       .spans = overs,
       .fix = "Bring the peaks under -1 dBTP with the limiter you mastered with."},
      passed("Song/Song_Full.wav"),
      unmeasured("b.wav"),
      warning("b.wav"),
      {.rule = RuleId::Phase,
       .outcome = Outcome::NotChecked,
       .subject = "A.wav",
       .evidence = "Doesn't apply: the file isn't stereo."},
      {.rule = RuleId::Format,
       .outcome = Outcome::Fail,
       .subject = "a.wav",
       .evidence = "The file is FLAC; the spec asks for WAV.",
       .expected = "WAV"},
      {.rule = RuleId::Versions,
       .outcome = Outcome::Warn,
       .subject = "Song",
       .track = song,
       .evidence = "The name says instrumental, but only just."},
      {.rule = RuleId::LengthVariance,
       .outcome = Outcome::NotChecked,
       .subject = "Song",
       .track = song,
       .evidence = "Alternate versions of Song can't be compared without a full mix."},
      passed("Other/Other_Full.wav"),
  });
  EXPECT_EQ(summary_text(plain_summary(report)), golden_text("plain_summary_mixed.txt"));
}

TEST(PlainSummary, HeadlinesFollowTheCounts) {
  struct HeadlineCase {
    std::string_view what;
    std::vector<Finding> findings;
    std::string headline;
  };
  const std::vector<HeadlineCase> cases = {
      {"nothing recorded", {}, "Nothing was checked: the spec has no rules yet."},
      {"all passed", {passed("a.wav"), passed("b.wav")}, "Ready to send: every rule passed."},
      {"two files failing",
       {failure("a.wav"), failure("a.wav", RuleId::Format), failure("b.wav"), warning("c.wav")},
       "Not ready to send: 3 problems to fix in 2 files or tracks."},
      {"one failure, one file", {failure("a.wav")}, "Not ready to send: 1 problem to fix in 1 file or track."},
      {"a failure and unmeasured rules",
       {failure("a.wav"), unmeasured("a.wav"), unmeasured("b.wav")},
       "Not ready to send: 1 problem to fix in 1 file or track, and 2 rules couldn't be measured."},
      {"one unmeasured rule",
       {passed("a.wav"), unmeasured("a.wav")},
       "Nothing failed, but 1 rule couldn't be measured, so this isn't a full pass: check it by hand."},
      {"unmeasured rules outweigh warnings",
       {warning("a.wav"), unmeasured("a.wav"), unmeasured("b.wav")},
       "Nothing failed, but 2 rules couldn't be measured, so this isn't a full pass: check them by hand."},
      {"a failed warning-only rule", {warning("a.wav")}, "Ready to send, with 1 warning worth a look."},
      {"warnings of both kinds",
       {warning("a.wav"),
        {.rule = RuleId::Stems, .outcome = Outcome::Warn, .subject = "Stems/Lost.wav", .evidence = "A loose stem."}},
       "Ready to send, with 2 warnings worth a look."},
  };
  for (const auto& c : cases) {
    EXPECT_EQ(plain_summary(report_of(c.findings)).headline, c.headline) << c.what;
  }
}

TEST(PlainSummary, OnlyFilesWithSomethingToSayAreListed) {
  EXPECT_TRUE(plain_summary(report_of({})).files.empty());
  EXPECT_TRUE(plain_summary(report_of({passed("a.wav"), passed("b.wav")})).files.empty());
}

TEST(PlainSummary, FilesAreOrderedByWeightThenNameAsPeopleReadIt) {
  const auto summary = plain_summary(report_of({
      warning("b.wav"),
      warning("A.wav"),
      unmeasured("0 intro.wav"),
      warning("a.wav"),
      failure("z.wav"),
      warning("B"),
      failure("Ä.wav"),
  }));
  std::vector<std::string> subjects;
  for (const auto& file : summary.files) subjects.push_back(file.subject);
  // Lower case first, then bytes: A.wav and a.wav are equal, so they keep the order their results came in; "b" is
  // shorter than "b.wav", and "ä" sorts after every ASCII letter.
  EXPECT_EQ(subjects, (std::vector<std::string>{"z.wav", "Ä.wav", "A.wav", "a.wav", "B", "b.wav", "0 intro.wav"}));
}

TEST(PlainSummary, AFilesFindingsComeWeightiestFirstAndItsVerdictSaysSo) {
  const auto summary = plain_summary(report_of({
      unmeasured("a.wav"),
      warning("a.wav"),
      {.rule = RuleId::Limiting, .outcome = Outcome::NotChecked, .subject = "b.wav", .evidence = "First."},
      {.rule = RuleId::Phase, .outcome = Outcome::NotChecked, .subject = "b.wav", .evidence = "Second."},
  }));
  ASSERT_EQ(summary.files.size(), 2u);
  const auto& a = summary.files[0];
  EXPECT_EQ(a.verdict, "Passes, with 1 warning");
  ASSERT_EQ(a.items.size(), 2u);
  EXPECT_EQ(a.items[0].kind, "warning");
  EXPECT_FALSE(a.items[0].blocks);
  EXPECT_EQ(a.items[1].kind, "couldn't measure");
  EXPECT_FALSE(a.items[1].blocks);

  const auto& b = summary.files[1];
  EXPECT_EQ(b.verdict, "Not fully checked: 2 rules couldn't be measured");
  ASSERT_EQ(b.items.size(), 2u);
  EXPECT_EQ(b.items[0].what, "Master limiting: First.");
  EXPECT_EQ(b.items[1].what, "Phase: Second.");
}

TEST(PlainSummary, AnItemWithoutAdviceTakesTheRulesOwn) {
  const auto with_advice = [] {
    auto finding = failure("a.wav");
    finding.fix = "Ask the mixer for the 48 kHz bounce.";
    return finding;
  }();
  const auto report = report_of({failure("b.wav"), with_advice});
  const auto summary = plain_summary(report);
  ASSERT_EQ(summary.files.size(), 2u);
  EXPECT_EQ(summary.files[0].items[0].fix, "Ask the mixer for the 48 kHz bounce.");
  EXPECT_EQ(summary.files[1].items[0].fix, rule_advice(report.results[0]));
  EXPECT_FALSE(summary.files[1].items[0].fix.empty());
}

}  // namespace
}  // namespace vorn::delivery
