#pragma once

// Taking in a received delivery in a batch or a watched folder: once it has been checked against the receiver's own
// spec, the receipt that came with it (if any) is compared with what arrived and with the re-check, and the intake
// says whether it can be accepted on the receipt, must be checked by hand, or needs a reply to the sender, which it
// drafts. It writes nothing; the batch and watch runs keep the intake and write the reply.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "core/base/result.hpp"
#include "core/receipts/receipt.hpp"
#include "core/receipts/receipt_compare.hpp"
#include "core/receipts/reply.hpp"
#include "core/spec/spec.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

// The short form of a receipt that an intake and the batch record keep.
struct ReceiptSummary {
  std::filesystem::path path;  // the receipt file as it was found
  std::string checked;
  std::string vorn_version;
  std::string spec_name;
  std::string spec_id;
  std::uint32_t spec_revision = 0;
  bool passed = false;
  std::string verdict;
  std::string counts;  // the counts in words: "12 passed · 1 failed"
  std::uint64_t files = 0;
  bool fixed_by_vorn = false;  // the receipt of a fixed copy made by Make it pass

  bool operator==(const ReceiptSummary&) const = default;
};

// One file of a received delivery that differs from its receipt.
struct IntakeFile {
  std::string path;
  IntakeFileState state = IntakeFileState::AsChecked;
  std::string line;

  bool operator==(const IntakeFile&) const = default;
};

// One row setting the sender's receipt beside the receiver's own finding.
struct SideBySide {
  std::string topic;
  std::string sender;
  std::string receiver;

  bool operator==(const SideBySide&) const = default;
};

struct Intake {
  IntakeOutcome outcome = IntakeOutcome::NoReceipt;
  std::string headline;
  std::optional<ReceiptSummary> receipt;  // none when no receipt came
  std::uint64_t as_checked = 0;           // receipt files that arrived unchanged
  std::vector<IntakeFile> files;          // the files that differ, by path
  std::vector<std::string> differences;   // where the re-check came out otherwise than the sender's check
  std::optional<RevisionGap> revision;    // the sender checked an older revision of the receiver's spec
  std::optional<std::string> spec_note;   // asked for only when there is no revision gap
  std::vector<SideBySide> side_by_side;
  std::optional<std::string> reply;  // drafted only when the delivery isn't accepted

  bool operator==(const Intake&) const = default;
};

// The intake of the delivery in `folder`, checked against `spec` with `report` as the result: without a receipt, a
// no-receipt intake (with a reply when the check failed); with one, the receipt read, the folder fingerprinted and
// compared (reading `cancel`), and `intake_verdict`. Fails with the error of reading the receipt or of the
// fingerprint (`Cancelled` among them).
Result<Intake> run_intake(const std::filesystem::path& folder, const DeliverySpec& spec, const DeliveryReport& report,
                          const ReplyRequest& request, const std::atomic<bool>& cancel);

// The verdict on a delivery whose receipt was read from `receipt_path` and compared.
Intake intake_verdict(const Receipt& receipt, const std::filesystem::path& receipt_path,
                      const ReceiptComparison& comparison, const DeliverySpec& spec, const DeliveryReport& report,
                      const ReplyRequest& request);

}  // namespace vorn::delivery
