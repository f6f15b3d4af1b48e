/*
 * Builds the plain summary in one pass over the report's results: each result that didn't pass
 * becomes an item under its subject, and the subjects are kept in order of first appearance.
 * `settle` then sorts each file's items and words its verdict, and it must run before any
 * `file_weight` call, because that reads only the front item. The files are sorted by weight and
 * lower-cased name. The headline comes last, mixing the report's own counts with the number of
 * files whose front item blocks.
 */
#include "core/check/summary.hpp"

#include <fmt/format.h>

#include <algorithm>
#include <cstdint>
#include <string>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/base/text.hpp"
#include "core/check/advice.hpp"
#include "core/spec/rule_id.hpp"
#include "core/verdict/verdict.hpp"
#include "core/verdict/words.hpp"

namespace vorn::delivery {

namespace {

constexpr std::string_view kFailKind = "fail";
constexpr std::string_view kWarningKind = "warning";
constexpr std::string_view kUnmeasuredKind = "couldn't measure";

std::string_view plural(std::uint64_t count) { return count == 1 ? "" : "s"; }

// 0 for an item that stops the delivery, 1 for a warning, 2 for the rest: the order items and files are shown in.
int item_weight(const PlainItem& item) {
  if (item.blocks) return 0;
  return item.kind == kWarningKind ? 1 : 2;
}

// The evidence follows the rule's display name, and a `fix` already on the result wins over the
// general advice for its rule.
PlainItem item_of(const RuleResult& result) {
  PlainItem item;
  item.what = fmt::format("{}: {}", display_name(result.rule), result.evidence);
  if (!result.spans.empty()) {
    item.where = spans_where_text(result.spans);
  } else if (result.track && *result.track == result.subject) {
    item.where = "the whole track";
  } else {
    item.where = "the whole file";
  }
  item.fix = result.fix.empty() ? rule_advice(result) : result.fix;
  switch (result.outcome) {
    case Outcome::Fail:
      // Only a failed MustPass rule blocks. Any other failure is shown as a warning, so it weighs
      // 1 and its file can still read "Passes, with 1 warning".
      item.blocks = result.severity == RuleSeverity::MustPass;
      item.kind = item.blocks ? kFailKind : kWarningKind;
      break;
    case Outcome::Warn: item.kind = kWarningKind; break;
    // `plain_summary` drops passed results before calling here, so in practice this case words
    // `NotChecked` only.
    case Outcome::NotChecked:
    case Outcome::Pass: item.kind = kUnmeasuredKind; break;
  }
  return item;
}

// Sorts the items by weight, keeping the result order within each weight, and words the verdict.
void settle(PlainFile& file) {
  std::ranges::stable_sort(file.items, {}, item_weight);
  // Only the heaviest weight present is worded: items weighing 0, 0 and 1 give "Fails: 2 things to
  // fix", and the warning shows up just in the item list.
  const auto count = [&](int w) { return static_cast<std::uint64_t>(std::ranges::count(file.items, w, item_weight)); };
  if (const auto blocking = count(0); blocking > 0) {
    file.verdict = fmt::format("Fails: {} thing{} to fix", blocking, plural(blocking));
  } else if (const auto warnings = count(1); warnings > 0) {
    file.verdict = fmt::format("Passes, with {} warning{}", warnings, plural(warnings));
  } else {
    // Here every item weighs 2, and a file is only created together with its first item, so the
    // count is at least 1.
    const auto unmeasured = count(2);
    file.verdict = fmt::format("Not fully checked: {} rule{} couldn't be measured", unmeasured, plural(unmeasured));
  }
}

// The weight of a file is that of its weightiest item.
int file_weight(const PlainFile& file) { return file.items.empty() ? 2 : item_weight(file.items.front()); }

std::string headline(const DeliveryReport& report, std::uint64_t blocking_files) {
  const auto& counts = report.counts;
  // Must come before the counts are looked at: with no results they would all be zero and fall
  // through to "every rule passed".
  if (report.results.empty()) return "Nothing was checked: the spec has no rules yet.";
  if (counts.fail > 0) {
    const auto unmeasured = counts.not_checked > 0 ? fmt::format(", and {} rule{} couldn't be measured",
                                                                 counts.not_checked, plural(counts.not_checked))
                                                   : std::string();
    return fmt::format("Not ready to send: {} problem{} to fix in {} file{} or track{}{}.", counts.fail,
                       plural(counts.fail), blocking_files, plural(blocking_files), plural(blocking_files), unmeasured);
  }
  if (counts.not_checked > 0) return not_full_pass_text(counts.not_checked);
  if (const auto warnings = counts.warn + counts.fail_warning_only; warnings > 0) {
    return fmt::format("Ready to send, with {} warning{} worth a look.", warnings, plural(warnings));
  }
  return "Ready to send: every rule passed.";
}

}  // namespace

PlainSummary plain_summary(const DeliveryReport& report) {
  PlainSummary summary;
  auto& files = summary.files;
  // The keys must not view `files[i].subject` instead: `files` reallocates as it grows, and moving
  // a short string can move its characters.
  std::unordered_map<std::string_view, std::size_t> file_of_subject;  // views into the report's results
  for (const auto& result : report.results) {
    if (result.outcome == Outcome::Pass) continue;
    // `files.size()` is read before the push below, so a new subject maps to the index its file is
    // about to get.
    const auto [entry, added] = file_of_subject.try_emplace(result.subject, files.size());
    if (added) files.push_back(PlainFile{.subject = result.subject, .verdict = {}, .items = {}});
    files[entry->second].items.push_back(item_of(result));
  }
  for (auto& file : files) settle(file);

  // Unicode lower case first, then bytes: "A.wav" and "a.wav" stay in the order their results came.
  std::vector<std::pair<int, std::string>> keys;
  std::vector<std::size_t> order(files.size());
  for (std::size_t i = 0; i < files.size(); ++i) {
    order[i] = i;
    keys.emplace_back(file_weight(files[i]), unicode_lower(files[i].subject));
  }
  // Indices are sorted rather than files, so each name is lower-cased once and `keys` stays lined
  // up with `files` until the moves below.
  std::ranges::stable_sort(order, {}, [&](std::size_t i) -> const std::pair<int, std::string>& { return keys[i]; });
  std::vector<PlainFile> sorted;
  sorted.reserve(files.size());
  for (const auto i : order) sorted.push_back(std::move(files[i]));
  files = std::move(sorted);

  const auto blocking_files = static_cast<std::uint64_t>(std::ranges::count(files, 0, file_weight));
  summary.headline = headline(report, blocking_files);
  return summary;
}

}  // namespace vorn::delivery
