#pragma once

// The spec held in a check receipt (a ".vorncheck" file), read without the rest of the receipt: enough to open the
// spec a delivery was checked against. The receipt's other members are passed over unread, but they must still be
// well-formed JSON. The format gate here is the one every reading of a receipt passes first.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/spec/spec.hpp"

namespace vorn::delivery {

// The receipt formats this version reads: 0 and 1.
inline constexpr std::uint32_t kNewestReceiptFormat = 1;
// A receipt lists every file of its delivery and every rule result, so it may be far larger than a spec; past this
// it is refused unread.
inline constexpr std::uint64_t kMaxReceiptFileBytes = 64ull * 1024 * 1024;

// The format number of a receipt's text. The text must be one JSON object, white space around it allowed, whose
// `vorncheck` is a whole number of a format this version reads; else "This isn't a Vorn check receipt." or, from
// format 2 on, "This receipt was made by a newer version of Vorn. Update Vorn to open it.". Only `vorncheck` is
// looked at; the other members are passed over, but must be well-formed JSON.
Result<std::uint32_t> receipt_format(std::string_view text);

// "This receipt couldn't be read (…).", the reader's reason and place in the parentheses: a receipt that passed the
// format gate and still doesn't read.
CoreError unreadable_receipt(const std::string& reason);

// Reads the receipt at `path` as `parse_receipt_spec` does; a file that can't be read is the I/O error of its path.
Result<DeliverySpec> read_receipt_spec(const std::filesystem::path& path);

// The `spec` member of a receipt's text, once it passed `receipt_format`. A `spec` that is missing, given twice or
// doesn't read as a spec record gives "This receipt couldn't be read (…)." with the reader's reason and place. The
// spec is taken as the receipt holds it: not validated, its format number kept.
Result<DeliverySpec> parse_receipt_spec(std::string_view text);

}  // namespace vorn::delivery
