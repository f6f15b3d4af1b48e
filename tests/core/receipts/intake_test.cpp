/*
 * Checks how a receiver's intake weighs three things: the sender's receipt, the comparison of that
 * receipt with the files that arrived, and the receiver's own re-check. The IntakeVerdict tests
 * hand ready-made values to intake_verdict and need no files; the IntakeRun tests let run_intake
 * find a receipt in a real folder, fingerprint the files and reach the verdict itself. Both lead
 * to an outcome with a headline, rows that set the two sides next to each other, and a reply when
 * the delivery isn't accepted. The helpers derive counts and pass flags from the results, so a
 * test only states the results it cares about.
 */
#include "core/receipts/intake.hpp"

#include <gtest/gtest.h>

#include <atomic>
#include <string>
#include <vector>

#include "core/receipts/fingerprint.hpp"
#include "core/receipts/receipt.hpp"
#include "tests/support/delivery_folder.hpp"
#include "tests/support/delivery_reports.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::delivery {
namespace {

namespace fs = std::filesystem;

// Revisions share a name and an id, so they count as the same spec at different ages. Revision 3
// also adds a bit depth, which makes it differ in substance from revision 2.
DeliverySpec library_masters(std::uint32_t revision) {
  DeliverySpec spec{.name = "Library masters", .revision = revision};
  spec.id = "lib-masters";
  spec.audio.sample_rates = {48000};
  if (revision >= 3) spec.audio.bit_depths = {24};
  // The log starts at revision 2, the first that changes anything: revision 3 yields entries for 2
  // and 3, revision 1 none. The date is built from a single digit, so it is well formed only up to
  // revision 9.
  for (std::uint32_t r = 2; r <= revision; ++r)
    spec.changelog.push_back(SpecChange{r, "2025-0" + std::to_string(r) + "-01", {"Revision " + std::to_string(r)}});
  return spec;
}

// Only the rule, the outcome and the subject matter to these tests; the remaining fields are the
// same fixed text in each result.
RuleResult result(RuleId rule, Outcome outcome, std::string subject) {
  return test::rule_result({rule, outcome, std::move(subject), std::nullopt, "expected", "found", "evidence", true});
}

// A check of a delivery of `files` files against `spec`, with the outcomes given.
DeliveryReport report_of(const DeliverySpec& spec, std::vector<RuleResult> results, std::string headline) {
  DeliveryReport report;
  report.root = "/deliveries/Album A";
  report.spec = spec;
  report.results = std::move(results);
  // The counts come from the results and the pass flag from the counts, in that order, so a report
  // can't contradict its own results. The headline is free text and isn't checked against them.
  report.counts = count_outcomes(report.results);
  report.passed = passed_by(report.counts);
  report.plain.headline = std::move(headline);
  return report;
}

Receipt receipt_of(const DeliverySpec& spec, std::size_t files, std::vector<RuleResult> results) {
  Receipt receipt;
  receipt.vorn_version = "0.1.0";
  receipt.checked = "2025-03-01 10:00";
  receipt.delivery = "Album A";
  receipt.results = std::move(results);
  receipt.counts = count_outcomes(receipt.results);
  receipt.passed = passed_by(receipt.counts);
  // The verdict is the same whatever the results are, so a test that looks at the sender's text
  // sees this sentence even when a result is a warning.
  receipt.verdict = "Ready to send: every rule passed.";
  receipt.spec = spec;
  receipt.spec_name = spec.name;
  receipt.spec_revision = spec.revision;
  receipt.spec_id = spec.id;
  // Taken from the same spec as the name, revision and id above, so the receipt agrees with itself
  // about what was checked.
  receipt.spec_sha256 = spec_sha256(spec);
  for (std::size_t i = 0; i < files; ++i) {
    // 2097152 is 2 × 1024 × 1024 bytes, which the rows show as 2.0 MB. The digest only has the
    // right length: the comparison is passed in ready-made, so no file is hashed against it.
    receipt.files.push_back(HashedFile{"Mix " + std::to_string(i) + ".wav", 2097152, std::string(64, 'a')});
  }
  return receipt;
}

ReceiptComparison unchanged(std::uint64_t files) {
  return ReceiptComparison{files, {}, "All " + std::to_string(files) + " files unchanged since the sender's check."};
}

ReceiptComparison one_missing() {
  // Eleven unchanged and one missing add up to the twelve files of the receipt used with it.
  return ReceiptComparison{11,
                           {DeliveryChange{"Mix 0.wav", DeliveryChangeKind::Missing, 2097152, std::nullopt,
                                           "Mix 0.wav: missing (it was checked, but isn't here)."}},
                           "Changed since the sender's check: 1 file missing. 11 files unchanged."};
}

const ReplyRequest kComposer{};

TEST(IntakeVerdict, TellsAcceptedCheckByHandAndReplyDraftedApart) {
  const DeliverySpec spec = library_masters(2);
  const auto passes = std::vector{result(RuleId::Format, Outcome::Pass, "Mix 0.wav")};
  // One pass and n rules that couldn't be measured. The table uses 3 and 1 because the headline
  // changes with the number: "3 rules ... check those" and "1 rule ... check it".
  auto unmeasured = [](int n) {
    std::vector<RuleResult> results{result(RuleId::Format, Outcome::Pass, "Mix 0.wav")};
    for (int i = 0; i < n; ++i)
      results.push_back(result(RuleId::Limiting, Outcome::NotChecked, "Mix " + std::to_string(i) + ".wav"));
    return results;
  };
  const auto fails = std::vector{result(RuleId::Format, Outcome::Fail, "Mix 0.wav")};
  struct Case {
    DeliveryReport report;
    ReceiptComparison comparison;
    IntakeOutcome outcome;
    std::string headline;
  };
  // A changed delivery or a failed re-check is enough for a reply; only when neither applies do
  // unmeasured rules decide between accepting and checking by hand. With both reasons present they
  // are joined by a semicolon, and the comparison's own full stop is dropped: "11 files unchanged;
  // Vorn's re-check doesn't pass."
  const Case cases[] = {
      {report_of(spec, passes, "Ready"), unchanged(12), IntakeOutcome::Accepted,
       "Accepted on the receipt: every file arrived as checked and Vorn's re-check passes."},
      {report_of(spec, unmeasured(3), "Ready"), unchanged(12), IntakeOutcome::CheckByHand,
       "Every file arrived as checked and nothing failed, but 3 rules couldn't be measured: check those by hand."},
      {report_of(spec, unmeasured(1), "Ready"), unchanged(12), IntakeOutcome::CheckByHand,
       "Every file arrived as checked and nothing failed, but 1 rule couldn't be measured: check it by hand."},
      {report_of(spec, fails, "Not ready"), unchanged(12), IntakeOutcome::ReplyDrafted,
       "Not accepted: Vorn's re-check doesn't pass. Reply drafted."},
      {report_of(spec, passes, "Ready"), one_missing(), IntakeOutcome::ReplyDrafted,
       "Not accepted: Changed since the sender's check: 1 file missing. 11 files unchanged. Reply drafted."},
      {report_of(spec, fails, "Not ready"), one_missing(), IntakeOutcome::ReplyDrafted,
       "Not accepted: Changed since the sender's check: 1 file missing. 11 files unchanged; Vorn's re-check doesn't "
       "pass. Reply drafted."},
  };
  for (const auto& c : cases) {
    // The receipt is built from the passing results in each case, which is why its counts read "1
    // passed" below even where the re-check fails.
    const Receipt receipt = receipt_of(spec, 12, passes);
    const Intake intake = intake_verdict(receipt, "/deliveries/Album A/Vorn check receipt.vorncheck", c.comparison,
                                         spec, c.report, kComposer);
    EXPECT_EQ(intake.outcome, c.outcome) << c.headline;
    EXPECT_EQ(intake.headline, c.headline);
    EXPECT_EQ(intake.reply.has_value(), c.outcome == IntakeOutcome::ReplyDrafted) << c.headline;
    // The number is taken from the comparison, not from the receipt's file list: with one file
    // missing it is 11 while the receipt still says 12.
    EXPECT_EQ(intake.as_checked, c.comparison.unchanged);
    ASSERT_TRUE(intake.receipt);
    EXPECT_EQ(intake.receipt->files, 12u);
    EXPECT_EQ(intake.receipt->counts, "1 passed");
  }
}

TEST(IntakeVerdict, ResultsThatDisagreeOnIdenticalFilesAreShownButStillAccepted) {
  const DeliverySpec spec = library_masters(2);
  const Receipt receipt = receipt_of(spec, 12, {result(RuleId::TruePeak, Outcome::Warn, "Mix 0.wav")});
  const DeliveryReport report = report_of(spec, {result(RuleId::TruePeak, Outcome::Pass, "Mix 0.wav")}, "Ready");
  const Intake intake = intake_verdict(receipt, "/r.vorncheck", unchanged(12), spec, report, kComposer);
  EXPECT_EQ(intake.outcome, IntakeOutcome::Accepted);
  // The outcome Warn is worded as "Check" for the reader. The files are identical, so a differing
  // result is reported but doesn't count against the delivery.
  EXPECT_EQ(intake.differences, std::vector<std::string>{"True peak on Mix 0.wav: Check for the sender, Pass now."});
  // Three rows come first: result, spec and files. The disagreement is therefore the fourth, at
  // index 3.
  ASSERT_EQ(intake.side_by_side.size(), 4u);
  EXPECT_EQ(intake.side_by_side[3], (SideBySide{"True peak on Mix 0.wav", "Check", "Pass"}));
}

TEST(IntakeVerdict, SetsTheSendersViewBesideTheReceiversRowByRow) {
  const DeliverySpec spec = library_masters(2);
  const Receipt receipt = receipt_of(spec, 12, {result(RuleId::Format, Outcome::Pass, "Mix 0.wav")});
  // Of the receipt's twelve files, 10 are unchanged, 1 is different and 1 is missing; the added
  // file comes on top of the twelve. Each kind leaves a different size empty: a missing file has
  // no size now, an added one had none before.
  ReceiptComparison comparison{
      10,
      {DeliveryChange{"Mix 1.wav", DeliveryChangeKind::Different, 2097152, 3145728, "Mix 1.wav: different."},
       DeliveryChange{"Mix 2.wav", DeliveryChangeKind::Missing, 2097152, std::nullopt, "Mix 2.wav: missing."},
       DeliveryChange{"New.wav", DeliveryChangeKind::Added, std::nullopt, 500, "New.wav: added."}},
      "Changed since the sender's check: 1 file different, 1 file missing, 1 file added. 10 files unchanged."};
  const DeliveryReport report = report_of(
      spec, {result(RuleId::Format, Outcome::Pass, "Mix 0.wav"), result(RuleId::Naming, Outcome::Fail, "New.wav")},
      "Not ready");
  const Intake intake = intake_verdict(receipt, "/r.vorncheck", comparison, spec, report, kComposer);
  // After the three leading rows come the changed files, then the rules on which the sides differ.
  // Format passed for both and gets no row; Naming on New.wav is in the re-check only, so the
  // sender's side says it wasn't in the check. Sizes count in units of 1024: 3145728 bytes are 3.0
  // MB, and 500 bytes show as 1 KB, not 0.
  const std::vector<SideBySide> expected = {
      {"Result", "Passed: Ready to send: every rule passed.", "Doesn't pass: Not ready"},
      {"Spec", "Library masters, revision 2", "Library masters, revision 2"},
      {"Files", "12 files fingerprinted", comparison.headline},
      {"Mix 1.wav", "checked (2.0 MB)", "changed since the check (3.0 MB)"},
      {"Mix 2.wav", "checked (2.0 MB)", "missing"},
      {"New.wav", "not in your receipt", "not in the receipt (1 KB)"},
      {"Naming on New.wav", "not in your check", "Fail"},
  };
  EXPECT_EQ(intake.side_by_side, expected);
  const std::vector<IntakeFile> files = {{"Mix 1.wav", IntakeFileState::ChangedSinceCheck, "Mix 1.wav: different."},
                                         {"Mix 2.wav", IntakeFileState::Missing, "Mix 2.wav: missing."},
                                         {"New.wav", IntakeFileState::NotInReceipt, "New.wav: added."}};
  EXPECT_EQ(intake.files, files);
}

TEST(IntakeVerdict, AReCheckThatLeftAFileUnreadDoesntPassBesideTheSendersResult) {
  // Nothing failed, so the report counts as passed, but a file that couldn't be read passes no rule: the row says
  // what the lines under it say.
  const DeliverySpec spec = library_masters(2);
  const Receipt receipt = receipt_of(spec, 12, {result(RuleId::Format, Outcome::Pass, "Mix 0.wav")});
  const DeliveryReport report = report_of(
      spec,
      {result(RuleId::Format, Outcome::Pass, "Mix 0.wav"), result(RuleId::Readable, Outcome::NotChecked, "Mix 1.wav")},
      "Couldn't read 1 file");
  // Confirms the premise: if an unread file made the report itself fail, the row below would prove
  // nothing about how the intake treats it.
  ASSERT_TRUE(report.passed);
  const Intake intake = intake_verdict(receipt, "/r.vorncheck", unchanged(12), spec, report, kComposer);
  ASSERT_FALSE(intake.side_by_side.empty());
  EXPECT_EQ(intake.side_by_side[0].topic, "Result");
  EXPECT_TRUE(intake.side_by_side[0].receiver.starts_with("Doesn't pass: ")) << intake.side_by_side[0].receiver;
  ASSERT_FALSE(intake.differences.empty());
  EXPECT_EQ(intake.differences[0], "The sender's check passed; your re-check doesn't.");
}

TEST(IntakeVerdict, AnAllGoodFilesRowCountsWhatArrivedAsABareNumber) {
  const DeliverySpec spec = library_masters(2);
  const Receipt receipt = receipt_of(spec, 12, {});
  const Intake intake =
      intake_verdict(receipt, "/r.vorncheck", unchanged(12), spec, report_of(spec, {}, "Ready"), kComposer);
  // The three leading rows are there even when neither side has any results, and the size is
  // asserted before index 2 is read.
  ASSERT_GE(intake.side_by_side.size(), 3u);
  EXPECT_EQ(intake.side_by_side[2], (SideBySide{"Files", "12 files fingerprinted", "all 12 arrived as checked"}));
}

TEST(IntakeVerdict, ANewerRevisionOnTheReceiversSideIsAGapAndReachesTheHeadlineAndTheReply) {
  const DeliverySpec theirs = library_masters(2);
  const DeliverySpec ours = library_masters(3);
  const Receipt receipt = receipt_of(theirs, 12, {});
  // The bit depth is a rule that only revision 3 sets, so the sender could pass on revision 2 and
  // still fail here.
  const DeliveryReport report = report_of(ours, {result(RuleId::BitDepth, Outcome::Fail, "Mix 0.wav")}, "Not ready");
  const Intake intake = intake_verdict(receipt, "/r.vorncheck", unchanged(12), ours, report, kComposer);
  ASSERT_TRUE(intake.revision);
  EXPECT_EQ(intake.revision->from, 2u);
  EXPECT_EQ(intake.revision->to, 3u);
  // The receiver's changelog has entries for revisions 2 and 3, but the sender already had 2, so
  // only the entry for 3 is part of the gap.
  ASSERT_EQ(intake.revision->log.size(), 1u);
  EXPECT_EQ(intake.revision->log[0].revision, 3u);
  EXPECT_FALSE(intake.spec_note);
  EXPECT_EQ(intake.headline,
            "Not accepted: Vorn's re-check doesn't pass. Reply drafted. Checked against revision 2 of \"Library "
            "masters\", you are on 3.");
  ASSERT_TRUE(intake.reply);
  // The search spans the end of one paragraph and the start of the next, so it also fixes the
  // order: the receipt is mentioned first, the revision gap straight after it.
  EXPECT_NE(intake.reply->find("Your receipt from 2025-03-01 10:00 came with it, and we've compared it with what "
                               "arrived.\n\nYou checked against revision 2 of \"Library masters\"; we're on revision 3 "
                               "now, which changed:\n"),
            std::string::npos)
      << *intake.reply;
  EXPECT_NE(intake.reply->find("Please open the new revision in Vorn and check again.\n"), std::string::npos);
  EXPECT_NE(intake.reply->find("\nYour receipt and what we found, side by side:\nResult\n    Your receipt: Passed: "
                               "Ready to send: every rule passed.\n    Our re-check: Doesn't pass: Not ready\n"),
            std::string::npos)
      << *intake.reply;
}

TEST(IntakeVerdict, AnotherSpecGivesANoteInsteadOfAGap) {
  const DeliverySpec theirs = library_masters(2);
  // This spec has another name and no id set, so its higher revision number isn't taken for a
  // newer state of the sender's spec: 2 and 5 count different things.
  DeliverySpec ours{.name = "Broadcast", .revision = 5};
  const Receipt receipt = receipt_of(theirs, 12, {});
  const Intake intake =
      intake_verdict(receipt, "/r.vorncheck", unchanged(12), ours, report_of(ours, {}, "Ready"), kComposer);
  EXPECT_FALSE(intake.revision);
  EXPECT_EQ(intake.spec_note,
            "The sender checked against \"Library masters\" (revision 2), which isn't the same as your \"Broadcast\" "
            "(revision 5).");
  // The note informs but doesn't decide: the files are unchanged and the receiver's own check
  // passes, so the delivery is accepted.
  EXPECT_EQ(intake.outcome, IntakeOutcome::Accepted);
}

// Gives each test a new folder with three audio files and a cancel flag that starts lowered.
// GoogleTest builds a fresh fixture for each test, so a receipt saved, a file removed or a flag
// raised in one doesn't reach the next.
class IntakeRun : public ::testing::Test {
 protected:
  void SetUp() override {
    for (int i = 0; i < 3; ++i) test::plain_wav(delivery_ / ("Mix " + std::to_string(i) + ".wav"));
  }

  Result<Intake> intake(const DeliveryReport& report) {
    // The receiver's spec is taken from the report, so the re-check and the spec it is compared
    // under can't differ in these tests.
    return run_intake(delivery_.path(), report.spec, report, kComposer, cancel_);
  }

  test::TempDir delivery_;
  std::atomic<bool> cancel_{false};
};

TEST_F(IntakeRun, WithoutAReceiptAPassingCheckNeedsNoReplyAndAFailingOneGetsOne) {
  const DeliverySpec spec = library_masters(2);
  const auto passed = intake(report_of(spec, {result(RuleId::Format, Outcome::Pass, "Mix 0.wav")}, "Ready"));
  ASSERT_TRUE(passed) << core_error_message(passed.error());
  EXPECT_EQ(passed->outcome, IntakeOutcome::NoReceipt);
  EXPECT_EQ(passed->headline, "No receipt came with it: checked against your spec only.");
  EXPECT_FALSE(passed->reply);
  // With no receipt there is nothing to summarise, so the field stays empty instead of holding a
  // receipt with zero files.
  EXPECT_FALSE(passed->receipt);

  const auto failed = intake(report_of(spec, {result(RuleId::Format, Outcome::Fail, "Mix 0.wav")}, "Not ready"));
  ASSERT_TRUE(failed);
  EXPECT_EQ(failed->headline,
            "No receipt came with it: checked against your spec only, and it doesn't pass. Reply drafted.");
  ASSERT_TRUE(failed->reply);
  EXPECT_TRUE(failed->reply->starts_with("Hi,\n\nThanks for \"")) << *failed->reply;
}

TEST_F(IntakeRun, AReceiptSavedWithTheDeliveryIsFoundComparedAndAccepted) {
  const DeliverySpec spec = library_masters(2);
  const DeliveryReport report = report_of(spec, {result(RuleId::Format, Outcome::Pass, "Mix 0.wav")}, "Ready");
  // Fingerprinted before the receipt is written, as a sender would do it. The receipt then lies
  // among the files it lists, but a fingerprint leaves receipts out, so the intake counts three
  // files as checked and reports no added one.
  auto files = fingerprint_delivery(delivery_.path(), cancel_);
  ASSERT_TRUE(files);
  ASSERT_TRUE(save_receipt(delivery_.path(), build_receipt(report, *files, "0.1.0", "2025-03-01 10:00")));

  const auto accepted = intake(report);
  ASSERT_TRUE(accepted) << core_error_message(accepted.error());
  EXPECT_EQ(accepted->outcome, IntakeOutcome::Accepted);
  EXPECT_EQ(accepted->as_checked, 3u);
  ASSERT_TRUE(accepted->receipt);
  EXPECT_EQ(accepted->receipt->path, delivery_ / "Vorn check receipt.vorncheck");

  // Removed after the receipt was saved, so the receipt still lists three files while two are
  // there. The report passes as before; the missing file alone turns the outcome into a reply.
  fs::remove(delivery_ / "Mix 1.wav");
  const auto short_one = intake(report);
  ASSERT_TRUE(short_one);
  EXPECT_EQ(short_one->outcome, IntakeOutcome::ReplyDrafted);
  // Only files that differ are listed; the two unchanged ones don't appear.
  ASSERT_EQ(short_one->files.size(), 1u);
  EXPECT_EQ(short_one->files[0].state, IntakeFileState::Missing);
}

TEST_F(IntakeRun, ADamagedReceiptOrAStopFailsTheIntakeWithItsSentence) {
  const DeliverySpec spec = library_masters(2);
  const DeliveryReport report = report_of(spec, {}, "Ready");
  test::TempDir other;
  other.write("Vorn check receipt.vorncheck", R"({"vorncheck": 1})");
  auto damaged = run_intake(other.path(), spec, report, kComposer, cancel_);
  // A damaged receipt isn't found at all: the delivery is one without a receipt.
  ASSERT_TRUE(damaged);
  EXPECT_EQ(damaged->outcome, IntakeOutcome::NoReceipt);

  auto files = fingerprint_delivery(delivery_.path(), cancel_);
  ASSERT_TRUE(files);
  ASSERT_TRUE(save_receipt(delivery_.path(), build_receipt(report, *files, "0.1.0", "2025-03-01 10:00")));
  // Raised only now, because the fingerprint above reads the same flag and would have stopped too.
  cancel_.store(true);
  const auto stopped = intake(report);
  ASSERT_FALSE(stopped);
  EXPECT_TRUE(stopped.error().is<error::Cancelled>());
}

}  // namespace
}  // namespace vorn::delivery
