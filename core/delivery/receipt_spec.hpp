#pragma once

// The spec held in a check receipt (a ".vorncheck" file), read without the rest of the receipt: enough to open the
// spec a delivery was checked against. The receipt's other members are passed over unread, but they must still be
// well-formed JSON.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/base/result.hpp"
#include "core/delivery/spec.hpp"

namespace vorn::delivery {

// The receipt formats this version reads: 0 and 1.
inline constexpr std::uint32_t kNewestReceiptFormat = 1;
// A receipt lists every file of its delivery and every rule result, so it may be far larger than a spec; past this
// it is refused unread.
inline constexpr std::uint64_t kMaxReceiptFileBytes = 64ull * 1024 * 1024;

// Reads the receipt at `path` as `parse_receipt_spec` does; a file that can't be read is the I/O error of its path.
Result<DeliverySpec> read_receipt_spec(const std::filesystem::path& path);

// The `spec` member of a receipt's text. The text must be one JSON object, white space around it allowed, whose
// `vorncheck` is a whole number of a format this version reads; else "This isn't a Vorn check receipt." or, from
// format 2 on, "This receipt was made by a newer version of Vorn. Update Vorn to open it.". A `spec` that is
// missing, given twice or doesn't read as a spec record gives "This receipt couldn't be read (…)." with the
// reader's reason and place. The spec is taken as the receipt holds it: not validated, its format number kept.
Result<DeliverySpec> parse_receipt_spec(std::string_view text);

}  // namespace vorn::delivery
