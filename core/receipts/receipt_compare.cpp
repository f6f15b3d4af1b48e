#include "core/receipts/receipt_compare.hpp"

#include <algorithm>
#include <array>
#include <string_view>
#include <unordered_map>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/spec/rule_id.hpp"
#include "core/verdict/words.hpp"

namespace vorn::delivery {

namespace {

constexpr std::uint64_t kMegabyte = 1024 * 1024;
constexpr std::uint64_t kKilobyte = 1024;

// Each list indexed by path, where of two entries with one path the later counts, and by digest, each digest
// leading to all its paths in the list's order: of identical files, one may be renamed while the others stay.
struct FileIndex {
  std::unordered_map<std::string_view, const HashedFile*> by_path;
  std::unordered_map<std::string_view, std::vector<std::string_view>> paths_by_digest;

  explicit FileIndex(std::span<const HashedFile> files) {
    by_path.reserve(files.size());
    paths_by_digest.reserve(files.size());
    for (const HashedFile& file : files) {
      by_path.insert_or_assign(file.path, &file);
      paths_by_digest[file.sha256].push_back(file.path);
    }
  }

  const HashedFile* find(std::string_view path) const {
    const auto it = by_path.find(path);
    return it == by_path.end() ? nullptr : it->second;
  }

  // The paths once each, in byte order.
  std::vector<std::string_view> sorted_paths() const {
    std::vector<std::string_view> paths;
    paths.reserve(by_path.size());
    for (const auto& [path, file] : by_path) paths.push_back(path);
    std::sort(paths.begin(), paths.end());
    return paths;
  }
};

// The answers of `moved_to` by digest: every file of one digest asks the same, so identical files cost one walk.
using MovedTo = std::unordered_map<std::string_view, std::optional<std::string_view>>;

// The last path under which the other list holds `digest` that isn't also one of this list's: a file checked
// under its own path that is still there is no trace of a rename.
std::optional<std::string_view> moved_to(const FileIndex& other, const FileIndex& own, std::string_view digest,
                                         MovedTo& answers) {
  if (const auto known = answers.find(digest); known != answers.end()) return known->second;
  std::optional<std::string_view> answer;
  if (const auto it = other.paths_by_digest.find(digest); it != other.paths_by_digest.end()) {
    const auto& paths = it->second;
    const auto found =
        std::find_if(paths.rbegin(), paths.rend(), [&](std::string_view path) { return !own.by_path.contains(path); });
    if (found != paths.rend()) answer = *found;
  }
  answers.emplace(digest, answer);
  return answer;
}

DeliveryChange different(const HashedFile& then, const HashedFile& now) {
  std::string line = then.bytes == now.bytes
                         ? fmt::format("{}: different since the check (same size, different contents).", then.path)
                         : fmt::format("{}: different since the check ({} then, {} now).", then.path,
                                       size_text(then.bytes), size_text(now.bytes));
  return DeliveryChange{then.path, DeliveryChangeKind::Different, then.bytes, now.bytes, std::move(line)};
}

DeliveryChange missing(const HashedFile& then, std::optional<std::string_view> here_as) {
  std::string line =
      here_as ? fmt::format("{}: missing; the same file is here as {} (renamed or moved).", then.path, *here_as)
              : fmt::format("{}: missing (it was checked, but isn't here).", then.path);
  return DeliveryChange{then.path, DeliveryChangeKind::Missing, then.bytes, std::nullopt, std::move(line)};
}

DeliveryChange added(const HashedFile& now, std::optional<std::string_view> checked_as) {
  std::string line = checked_as
                         ? fmt::format("{}: added; it's the checked file {} under a new name.", now.path, *checked_as)
                         : fmt::format("{}: added since the check (it wasn't checked).", now.path);
  return DeliveryChange{now.path, DeliveryChangeKind::Added, std::nullopt, now.bytes, std::move(line)};
}

// "Changed since the sender's check: 1 file different, 2 files added. 9 files unchanged."
std::string headline(std::span<const DeliveryChange> changes, std::uint64_t unchanged) {
  if (changes.empty()) return fmt::format("All {} unchanged since the sender's check.", file_count_text(unchanged));
  constexpr std::array<std::pair<DeliveryChangeKind, std::string_view>, 3> kHeadlineOrder = {{
      {DeliveryChangeKind::Different, "different"},
      {DeliveryChangeKind::Missing, "missing"},
      {DeliveryChangeKind::Added, "added"},
  }};
  std::vector<std::string> parts;
  for (const auto& [kind, word] : kHeadlineOrder) {
    const auto count = std::count_if(changes.begin(), changes.end(),
                                     [kind = kind](const DeliveryChange& change) { return change.change == kind; });
    if (count > 0) parts.push_back(file_count_text(static_cast<std::uint64_t>(count)) + " " + std::string(word));
  }
  return fmt::format("Changed since the sender's check: {}. {} unchanged.", fmt::join(parts, ", "),
                     file_count_text(unchanged));
}

// The results of each rule and subject, in their list's order. One rule can judge one subject more than once (the
// versions rule, once for each version a track must have), and then each result is told by what it expected.
using ResultGroups = std::array<std::unordered_map<std::string_view, std::vector<const RuleResult*>>, kRuleCount>;

ResultGroups group_results(std::span<const RuleResult> results) {
  ResultGroups groups;
  for (const RuleResult& result : results) {
    const auto rule = static_cast<std::size_t>(result.rule);
    if (rule < groups.size()) groups[rule][result.subject].push_back(&result);
  }
  return groups;
}

const std::vector<const RuleResult*>* find_group(const ResultGroups& groups, const RuleResult& result) {
  const auto rule = static_cast<std::size_t>(result.rule);
  if (rule >= groups.size()) return nullptr;
  const auto it = groups[rule].find(result.subject);
  return it == groups[rule].end() ? nullptr : &it->second;
}

// The sender's result that a fresh result is held against: of the receipt's results of its rule and subject, the
// last that expected the same; failing that, the last that no fresh result of the rule and subject expected the
// same as, so that a threshold the spec moved still compares while a requirement the sender's check didn't have
// isn't set against another one's outcome.
std::optional<Outcome> sender_outcome(const ResultGroups& sender, const ResultGroups& fresh, const RuleResult& now) {
  const auto* then = find_group(sender, now);
  if (then == nullptr) return std::nullopt;
  const auto same = std::find_if(then->rbegin(), then->rend(),
                                 [&](const RuleResult* result) { return result->expected == now.expected; });
  if (same != then->rend()) return (*same)->outcome;
  const auto* others = find_group(fresh, now);
  const auto unmatched = std::find_if(then->rbegin(), then->rend(), [&](const RuleResult* result) {
    return others == nullptr || std::none_of(others->begin(), others->end(), [&](const RuleResult* other) {
             return other->expected == result->expected;
           });
  });
  if (unmatched == then->rend()) return std::nullopt;
  return (*unmatched)->outcome;
}

}  // namespace

// Both forms are rounded half up in whole numbers, so no size lands on a rounding of the binary fraction.
std::string size_text(std::uint64_t bytes) {
  if (bytes >= kMegabyte) {
    const std::uint64_t tenths = bytes / kMegabyte * 10 + ((bytes % kMegabyte) * 10 + kMegabyte / 2) / kMegabyte;
    return fmt::format("{}.{} MB", tenths / 10, tenths % 10);
  }
  return fmt::format("{} KB", std::max<std::uint64_t>(1, (bytes + kKilobyte / 2) / kKilobyte));
}

ReceiptComparison compare_files_with_receipt(std::span<const HashedFile> receipt, std::span<const HashedFile> folder) {
  const FileIndex then(receipt);
  const FileIndex now(folder);
  MovedTo here_as;
  MovedTo checked_as;
  ReceiptComparison comparison;
  for (const std::string_view path : then.sorted_paths()) {
    const HashedFile& checked = *then.find(path);
    if (const HashedFile* present = now.find(path)) {
      if (present->sha256 == checked.sha256) {
        ++comparison.unchanged;
      } else {
        comparison.changes.push_back(different(checked, *present));
      }
    } else {
      comparison.changes.push_back(missing(checked, moved_to(now, then, checked.sha256, here_as)));
    }
  }
  for (const std::string_view path : now.sorted_paths()) {
    if (then.find(path) != nullptr) continue;
    const HashedFile& present = *now.find(path);
    comparison.changes.push_back(added(present, moved_to(then, now, present.sha256, checked_as)));
  }
  std::stable_sort(comparison.changes.begin(), comparison.changes.end(),
                   [](const DeliveryChange& a, const DeliveryChange& b) { return a.path < b.path; });
  comparison.headline = headline(comparison.changes, comparison.unchanged);
  return comparison;
}

Result<ReceiptComparison> compare_with_receipt(const Receipt& receipt, const std::filesystem::path& root,
                                               const std::atomic<bool>& cancel) {
  const std::vector<HashedFile> folder = VORN_TRY(fingerprint_delivery(root, cancel));
  return compare_files_with_receipt(receipt.files, folder);
}

std::vector<ResultChange> result_changes(const Receipt& receipt, const DeliveryReport& report) {
  std::vector<ResultChange> changes;
  const ResultGroups sender = group_results(receipt.results);
  const ResultGroups fresh = group_results(report.results);
  for (const RuleResult& result : report.results) {
    const auto then = sender_outcome(sender, fresh, result);
    if (!then || *then != result.outcome) changes.push_back({result.rule, result.subject, then, result.outcome});
  }
  return changes;
}

std::vector<std::string> compare_receipt_results(const Receipt& receipt, const DeliveryReport& report) {
  return result_change_lines(receipt.passed, receipt_passes(report), result_changes(receipt, report));
}

std::vector<std::string> result_change_lines(bool receipt_passed, bool report_passed,
                                             std::span<const ResultChange> changes) {
  std::vector<std::string> lines;
  if (receipt_passed && !report_passed) {
    lines.emplace_back("The sender's check passed; your re-check doesn't.");
  } else if (!receipt_passed && report_passed) {
    lines.emplace_back("The sender's check didn't pass; your re-check does.");
  }
  for (const ResultChange& change : changes) {
    if (change.then) {
      lines.push_back(fmt::format("{} on {}: {} for the sender, {} now.", display_name(change.rule), change.subject,
                                  outcome_word(*change.then), outcome_word(change.now)));
    } else if (change.now == Outcome::Fail) {
      lines.push_back(
          fmt::format("{} on {}: Fail now (not in the sender's check).", display_name(change.rule), change.subject));
    }
  }
  return lines;
}

}  // namespace vorn::delivery
