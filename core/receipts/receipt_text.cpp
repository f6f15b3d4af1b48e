/*
 * Builds the text in one pass over the receipt, appending to a single buffer that is moved out at
 * the end. Sections follow a fixed order: outcome, spec, trust, fix, results, notes, files,
 * left-out texts. Those that may be absent bring their own blank line, so skipping one leaves no
 * double gap.
 */
#include "core/receipts/receipt_text.hpp"

#include <string_view>

#include <fmt/format.h>

#include "core/spec/rule_id.hpp"
#include "core/verdict/words.hpp"

namespace vorn::delivery {

namespace {

// The twin's text, one line at a time, each ended by a line feed.
class Lines {
 public:
  void add(std::string_view line) {
    text_ += line;
    text_ += '\n';
  }
  void blank() { text_ += '\n'; }
  void items(const std::vector<std::string>& texts) {
    // An empty list adds nothing, not even a blank line; `add_fix` counts on this for `coming`.
    for (const auto& text : texts) add("- " + text);
  }
  // Callable only on an rvalue, as the buffer is moved out and the object is spent afterwards.
  std::string take() && { return std::move(text_); }

 private:
  std::string text_;
};

void add_fix(Lines& lines, const FixRecord& fixed) {
  lines.add(
      fmt::format("FIXED BY VORN (Make it pass, a fixed copy of \"{}\"; the original was not changed)", fixed.from));
  lines.items(fixed.changes);
  // The heading appears only with items under it. `coming` stays outside this test, so with
  // nothing left to the sender its items run straight on from the changes.
  if (!fixed.left_to_you.empty()) {
    lines.add("Left to the sender (Vorn doesn't decide these):");
    lines.items(fixed.left_to_you);
  }
  // What is still to come follows without a heading of its own.
  lines.items(fixed.coming);
  lines.blank();
}

// Only a failed result says how much it weighs: " (must pass)" or " (warning only)".
std::string result_line(const RuleResult& result) {
  const std::string severity =
      result.outcome == Outcome::Fail ? fmt::format(" ({})", display_name(result.severity)) : std::string();
  // The severity shares the first column with the outcome, so failed and passed results alike have
  // five columns.
  return fmt::format("- {}{} | {} | {} | expected {} | found {}", outcome_word(result.outcome), severity,
                     display_name(result.rule), result.subject, result.expected, result.found);
}

}  // namespace

std::string receipt_text(const Receipt& receipt) {
  Lines lines;
  lines.add("VORN CHECK RECEIPT: " + receipt.delivery);
  lines.blank();
  // Outcome, verdict and counts are printed as the receipt holds them, not worked out again from
  // `results`.
  lines.add(receipt.passed ? "Result: PASSED" : "Result: DID NOT PASS");
  lines.add(receipt.verdict);
  lines.add(counts_text(receipt.counts));
  lines.blank();
  lines.add(fmt::format("Checked: {} with Vorn Audio {}", receipt.checked, receipt.vorn_version));
  if (receipt.spec_id.empty()) {
    lines.add(fmt::format("Spec: {}, revision {}", receipt.spec_name, receipt.spec_revision));
  } else {
    lines.add(fmt::format("Spec: {}, revision {} (id {})", receipt.spec_name, receipt.spec_revision, receipt.spec_id));
  }
  lines.add("Spec origin: " + receipt.spec_origin);
  lines.add("Spec SHA-256: " + receipt.spec_sha256);
  lines.blank();
  lines.add(receipt.trust);
  lines.blank();
  if (receipt.fixed) add_fix(lines, *receipt.fixed);

  lines.add("RESULTS (every rule, including warnings and \"couldn't measure\")");
  for (const auto& result : receipt.results) lines.add(result_line(result));
  if (!receipt.notes.empty()) {
    lines.blank();
    lines.add("NOTES");
    lines.items(receipt.notes);
  }
  lines.blank();
  // Counts `files` alone, not `left_out`; with no files the heading still appears, as "FILES (0,
  // SHA-256)".
  lines.add(fmt::format("FILES ({}, SHA-256)", receipt.files.size()));
  for (const auto& file : receipt.files)
    lines.add(fmt::format("{}  {}  ({} bytes)", file.sha256, file.path, file.bytes));
  for (const auto& text : receipt.left_out) {
    lines.blank();
    lines.add(text);
  }
  return std::move(lines).take();
}

}  // namespace vorn::delivery
