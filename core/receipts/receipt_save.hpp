#pragma once

// Saving the receipt of a check the user has in front of them. A receipt vouches that the files it fingerprints are
// the files that were checked, so it is never made from the check alone: the folder must be the one checked, it is
// fingerprinted and checked again against the same spec, and the receipt is refused, naming the file, when anything
// was added or came out otherwise than in that check, or changed while the receipt was being made.

#include <atomic>
#include <filesystem>
#include <optional>
#include <string>

#include "core/base/result.hpp"
#include "core/receipts/receipt.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

// Fingerprints `folder`, checks it again against `report.spec` (reading `cancel` in both), holds the fresh check
// against `report`, and saves the receipt of the fresh check into `into`, or into `folder` when none is given.
// `folder` is the checked folder, full and existing; `into`, when given, is full and existing too.
Result<SavedReceipt> save_receipt_of_check(const DeliveryReport& report, const std::filesystem::path& folder,
                                           std::string vorn_version, std::string checked,
                                           const std::atomic<bool>& cancel,
                                           const std::optional<std::filesystem::path>& into = std::nullopt);

}  // namespace vorn::delivery
