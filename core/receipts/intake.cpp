/*
 * Turns a finished check of a received delivery into an intake: an outcome, a headline and, where
 * the delivery is turned down, a reply draft. `run_intake` looks for a receipt in the folder;
 * without one it settles the intake from the report alone, otherwise it compares the folder with
 * the receipt and hands both to `intake_verdict`. That function fills one `Intake` step by step,
 * and the order matters: the rows are built from the files already listed, and the reply is
 * written from nearly everything gathered before it.
 */
#include "core/receipts/intake.hpp"

#include <map>
#include <span>
#include <utility>

#include <fmt/format.h>

#include "core/spec/given_specs.hpp"
#include "core/spec/rule_id.hpp"
#include "core/verdict/verdict.hpp"
#include "core/verdict/words.hpp"

namespace vorn::delivery {

namespace {

constexpr std::string_view kNoReceiptPassed = "No receipt came with it: checked against your spec only.";
constexpr std::string_view kNoReceiptFailed =
    "No receipt came with it: checked against your spec only, and it doesn't pass. Reply drafted.";
constexpr std::string_view kAccepted =
    "Accepted on the receipt: every file arrived as checked and Vorn's re-check passes.";

// Has no case that gives `AsChecked`, since a comparison lists only what differs; files that
// arrived unchanged are merely counted.
IntakeFileState state_of(DeliveryChangeKind change) {
  switch (change) {
    case DeliveryChangeKind::Different: return IntakeFileState::ChangedSinceCheck;
    case DeliveryChangeKind::Added: return IntakeFileState::NotInReceipt;
    case DeliveryChangeKind::Missing: return IntakeFileState::Missing;
  }
  // Reached only by a value outside the three enumerators, which then counts as a difference and
  // so still blocks acceptance.
  return IntakeFileState::ChangedSinceCheck;
}

// How a file's state reads in the side-by-side rows.
std::string_view state_label(IntakeFileState state) {
  switch (state) {
    case IntakeFileState::AsChecked: return "arrived as checked";
    case IntakeFileState::ChangedSinceCheck: return "changed since the check";
    case IntakeFileState::NotInReceipt: return "not in the receipt";
    case IntakeFileState::Missing: return "missing";
  }
  return "";
}

// Tests whether a size is present, not whether it is zero: an empty file still gets its size in
// brackets, and only an unknown size leaves the text bare.
std::string with_size(std::string_view text, std::optional<std::uint64_t> bytes) {
  if (!bytes) return std::string(text);
  return fmt::format("{} ({})", text, size_text(*bytes));
}

// The rows that set the sender's view beside the receiver's, in the order the receiver reads them.
std::vector<SideBySide> side_by_side_rows(const Receipt& receipt, const ReceiptComparison& comparison,
                                          const std::vector<IntakeFile>& files, const DeliverySpec& spec,
                                          const DeliveryReport& report, std::span<const ResultChange> changes) {
  std::vector<SideBySide> rows;
  // The receiver's side uses `receipt_passes`, as `build_receipt` does for the sender's, so a
  // check that left files unread reads "Doesn't pass" here even when `report.passed` is true.
  rows.push_back(
      {"Result", fmt::format("{}: {}", receipt.passed ? "Passed" : "Didn't pass", receipt.verdict),
       fmt::format("{}: {}", receipt_passes(report) ? "Passes" : "Doesn't pass", check_verdict_text(report))});
  rows.push_back({"Spec", fmt::format("{}, revision {}", receipt.spec_name, receipt.spec_revision),
                  fmt::format("{}, revision {}", spec.name, spec.revision)});
  rows.push_back(
      {"Files", file_count_text(receipt.files.size()) + " fingerprinted",
       files.empty() ? fmt::format("all {} arrived as checked", comparison.unchanged) : comparison.headline});
  // Pairs `files[i]` with `comparison.changes[i]` by index. This holds because `intake_verdict`
  // pushes one file per change in the same order; sorting or filtering either list alone would put
  // sizes beside the wrong path, or read past the end.
  for (std::size_t i = 0; i < files.size(); ++i) {
    const DeliveryChange& change = comparison.changes[i];
    const std::string sender = files[i].state == IntakeFileState::NotInReceipt
                                   ? std::string("not in your receipt")
                                   : with_size("checked", change.bytes_then);
    rows.push_back({files[i].path, sender, with_size(state_label(files[i].state), change.bytes_now)});
  }
  // A result the sender's check didn't have gets a row only when it fails now; a rule that newly
  // passes or couldn't be measured adds none.
  for (const auto& change : changes) {
    const std::string topic = fmt::format("{} on {}", display_name(change.rule), change.subject);
    if (change.then) {
      rows.push_back({topic, std::string(outcome_word(*change.then)), std::string(outcome_word(change.now))});
    } else if (change.now == Outcome::Fail) {
      rows.push_back({topic, "not in your check", "Fail"});
    }
  }
  return rows;
}

// Lets a sentence stand as one reason inside a longer headline: "2 files differ." becomes "2 files
// differ", so no stop lands before the "; " or is doubled at the end. Text made only of stops
// comes back empty.
std::string without_final_stops(std::string text) {
  while (!text.empty() && text.back() == '.') text.pop_back();
  return text;
}

// The paragraph about the receipt that opens the reply to a delivery that isn't accepted.
std::string receipt_paragraph(const Receipt& receipt, const Intake& intake) {
  // Reads the files, revision, note, differences and rows out of `intake`, so it must be called
  // after they are all set; a part still empty is silently left out of the reply.
  std::string text =
      fmt::format("Your receipt from {} came with it, and we've compared it with what arrived.\n", receipt.checked);
  if (!intake.files.empty()) {
    text += "\nThese files don't match your receipt:\n";
    for (const auto& file : intake.files) text += "  - " + file.line + "\n";
  }
  if (intake.revision) {
    text += fmt::format("\nYou checked against revision {} of \"{}\"; we're on revision {} now, which changed:\n",
                        intake.revision->from, intake.revision->name, intake.revision->to);
    for (const auto& change : intake.revision->changes) text += "  - " + change + "\n";
    text += "Please open the new revision in Vorn and check again.\n";
  } else if (intake.spec_note) {
    text += "\n" + *intake.spec_note + "\n";
  }
  if (!intake.differences.empty()) {
    text += "\nOur re-check came out differently from yours:\n";
    for (const auto& difference : intake.differences) text += "  - " + difference + "\n";
  }
  text += "\nYour receipt and what we found, side by side:\n";
  for (const auto& row : intake.side_by_side) {
    text += fmt::format("{}\n    Your receipt: {}\n    Our re-check: {}\n", row.topic, row.sender, row.receiver);
  }
  return text;
}

// The summary of `receipt`, found at `path`.
ReceiptSummary receipt_summary(const Receipt& receipt, const std::filesystem::path& path) {
  // Filled by position, so the order must follow the fields of `ReceiptSummary`. Swapping two
  // neighbouring strings, such as the spec's name and id, would still compile.
  return ReceiptSummary{path,
                        receipt.checked,
                        receipt.vorn_version,
                        receipt.spec_name,
                        receipt.spec_id,
                        receipt.spec_revision,
                        receipt.passed,
                        receipt.verdict,
                        counts_text(receipt.counts),
                        receipt.files.size(),
                        receipt.fixed.has_value()};
}

}  // namespace

Result<Intake> run_intake(const std::filesystem::path& folder, const DeliverySpec& spec, const DeliveryReport& report,
                          const ReplyRequest& request, const std::atomic<bool>& cancel) {
  // The receipt found is used as it was read then: what is compared is what was found.
  const auto found = find_receipt(folder);
  // `find_receipt` also gives nothing when the folder can't be listed or no receipt in it can be
  // read, so those cases end here as `NoReceipt` and not as an error.
  if (!found) {
    Intake intake;
    intake.outcome = IntakeOutcome::NoReceipt;
    if (report.passed) {
      intake.headline = kNoReceiptPassed;
    } else {
      intake.headline = kNoReceiptFailed;
      intake.reply = draft_reply(report, request);
    }
    return intake;
  }
  // A failed or cancelled comparison returns its error from here, so no intake is made from a
  // partly compared folder.
  const ReceiptComparison comparison = VORN_TRY(compare_with_receipt(found->receipt, folder, cancel));
  return intake_verdict(found->receipt, found->path, comparison, spec, report, request);
}

Intake intake_verdict(const Receipt& receipt, const std::filesystem::path& receipt_path,
                      const ReceiptComparison& comparison, const DeliverySpec& spec, const DeliveryReport& report,
                      const ReplyRequest& request) {
  Intake intake;
  for (const auto& change : comparison.changes) {
    intake.files.push_back({change.path, state_of(change.change), change.line});
  }
  const std::vector<ResultChange> changes = result_changes(receipt, report);
  // Both pass flags follow the `receipt_passes` rule, so like is compared with like. The same
  // `changes` feed these lines and the side-by-side rows, which keeps the two in agreement.
  intake.differences = result_change_lines(receipt.passed, receipt_passes(report), changes);
  // A gap is looked for only between revisions of the same spec. When there is none, the note is
  // asked for instead, and it too stays empty if the specs digest alike; so at most one of the two
  // is ever set.
  if (is_same_spec(receipt.spec, spec)) intake.revision = revision_gap(receipt.spec, spec);
  if (!intake.revision) intake.spec_note = intake_spec_note(receipt, spec);
  intake.receipt = receipt_summary(receipt, receipt_path);
  intake.as_checked = comparison.unchanged;
  intake.side_by_side = side_by_side_rows(receipt, comparison, intake.files, spec, report, changes);

  const bool files_differ = !intake.files.empty();
  // Only the files and the receiver's own report decide. A receipt that records a failed check, a
  // differing result or an older revision doesn't by itself prevent acceptance; those are told in
  // the headline, rows or notes. With matching files and a passing report, a single unmeasured
  // rule is enough to turn `Accepted` into `CheckByHand`.
  if (!files_differ && report.passed) {
    intake.outcome = report.counts.not_checked == 0 ? IntakeOutcome::Accepted : IntakeOutcome::CheckByHand;
  } else {
    intake.outcome = IntakeOutcome::ReplyDrafted;
  }

  // Starts with a space because it is appended to a finished headline, whichever outcome wrote it;
  // without a gap it is empty and changes nothing.
  const std::string revision_sentence =
      intake.revision ? fmt::format(" Checked against revision {} of \"{}\", you are on {}.", intake.revision->from,
                                    intake.revision->name, intake.revision->to)
                      : std::string();
  switch (intake.outcome) {
    case IntakeOutcome::Accepted: intake.headline = std::string(kAccepted); break;
    case IntakeOutcome::CheckByHand: {
      // At least 1 here, since zero would have been `Accepted`. One gives "1 rule couldn't be
      // measured: check it by hand", three give "3 rules couldn't be measured: check those by
      // hand".
      const std::uint64_t unmeasured = report.counts.not_checked;
      intake.headline = fmt::format(
          "Every file arrived as checked and nothing failed, but {} couldn't be measured: check {} by hand.",
          unmeasured == 1 ? std::string("1 rule") : fmt::format("{} rules", unmeasured),
          unmeasured == 1 ? "it" : "those");
      break;
    }
    // Stands for `ReplyDrafted`, the only other outcome set above. That outcome needs differing
    // files or a failed report, so `reasons` holds one or two entries and the headline never has
    // an empty middle.
    default: {
      std::vector<std::string> reasons;
      if (files_differ) reasons.push_back(without_final_stops(comparison.headline));
      if (!report.passed) reasons.emplace_back("Vorn's re-check doesn't pass");
      intake.headline = fmt::format("Not accepted: {}. Reply drafted.", fmt::join(reasons, "; "));
      break;
    }
  }
  intake.headline += revision_sentence;

  // Kept last because the receipt paragraph is composed from the filled intake; `files_differ`
  // goes along so that `draft_reply` is told of a mismatch even when the report itself passed.
  if (intake.outcome == IntakeOutcome::ReplyDrafted) {
    intake.reply = draft_reply(report, request, ReplyIntake{receipt_paragraph(receipt, intake), files_differ});
  }
  return intake;
}

}  // namespace vorn::delivery
