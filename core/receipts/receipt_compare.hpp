#pragma once

// A received delivery set against its receipt: which files arrived as checked, which changed, which are missing and
// which were added (a renamed file shows as both, each line naming the other path), and where a fresh check of the
// delivery comes out differently from the sender's. Both only read.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/receipts/fingerprint.hpp"
#include "core/receipts/receipt.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

enum class DeliveryChangeKind : std::uint8_t {
  Added,      // in the folder, not in the receipt
  Missing,    // in the receipt, not in the folder
  Different,  // in both under one path, with another SHA-256
};

// One file that differs from the receipt.
struct DeliveryChange {
  std::string path;  // the receipt's for a missing or different file, the folder's for an added one
  DeliveryChangeKind change = DeliveryChangeKind::Added;
  std::optional<std::uint64_t> bytes_then;  // none for an added file
  std::optional<std::uint64_t> bytes_now;   // none for a missing file
  std::string line;                         // one sentence about the file

  bool operator==(const DeliveryChange&) const = default;
};

struct ReceiptComparison {
  std::uint64_t unchanged = 0;          // receipt files present under their path with their SHA-256
  std::vector<DeliveryChange> changes;  // by path in byte order
  std::string headline;

  bool operator==(const ReceiptComparison&) const = default;
};

// A size in a sentence: "1.5 MB" from 1,048,576 bytes up, else whole kilobytes, never less than "1 KB".
std::string size_text(std::uint64_t bytes);

// Fingerprints `root` (passing `cancel` on) and compares it with the receipt's files; the fingerprint's error
// unchanged when it fails.
Result<ReceiptComparison> compare_with_receipt(const Receipt& receipt, const std::filesystem::path& root,
                                               const std::atomic<bool>& cancel);

// The receipt's files against a folder's, matched by path and by digest through indexes.
ReceiptComparison compare_files_with_receipt(std::span<const HashedFile> receipt, std::span<const HashedFile> folder);

// One result of a fresh check that didn't come out as in the receipt, by rule and subject.
struct ResultChange {
  RuleId rule = RuleId::Readable;
  std::string subject;
  std::optional<Outcome> then;  // the receipt's outcome; none when the receipt has no such result
  Outcome now = Outcome::Pass;
};

// The report's results, in its order, whose outcome differs from the receipt's result of the same rule and subject,
// and those the receipt doesn't have at all. Where a rule judges one subject more than once, results are paired by
// what they expected; of two receipt results that expected the same, the later counts.
std::vector<ResultChange> result_changes(const Receipt& receipt, const DeliveryReport& report);

// The sentences of `compare_receipt_results` for changes already found.
std::vector<std::string> result_change_lines(bool receipt_passed, bool report_passed,
                                             std::span<const ResultChange> changes);

// Where the fresh check disagrees with the receipt, one sentence each: a first line when one passed and the other
// didn't, then, in the report's order, every rule and subject whose outcome changed and every failure the receipt
// doesn't have. Empty when they agree.
std::vector<std::string> compare_receipt_results(const Receipt& receipt, const DeliveryReport& report);

}  // namespace vorn::delivery
