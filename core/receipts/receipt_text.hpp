#pragma once

// The plain-text twin saved beside every check receipt, so that anyone can read what was checked without the
// program: the verdict, the spec and its digest, what a fixed copy changed, every rule's result and every file's
// SHA-256, line by line. The twin is never read back; the JSON receipt is the record.

#include <string>

#include "core/receipts/receipt.hpp"

namespace vorn::delivery {

// The twin's text: UTF-8 lines each ended by a line feed, values inserted as they are held (a value holding line
// feeds spreads over several lines).
std::string receipt_text(const Receipt& receipt);

}  // namespace vorn::delivery
