// The check receipt reader, over any bytes: the format gate, then the whole receipt with its spec, files, results, fix
// record and cutdown edits. A receipt that reads must read back the same from the file text it is written as and from
// the compact text the page is sent, and its plain-text twin must be made without fault.

#include <cstddef>
#include <cstdint>

#include "core/json/json.hpp"
#include "core/receipts/receipt.hpp"
#include "core/receipts/receipt_json.hpp"
#include "core/receipts/receipt_text.hpp"
#include "fuzz/support.hpp"

using namespace vorn;

namespace {

void check_written_back(const delivery::Receipt& receipt) {
  for (const auto& text : {json::write_indented(receipt), json::write_compact(receipt)}) {
    fuzz::require(text.has_value(), "a receipt that read can't be written");
    const auto again = delivery::parse_receipt(*text);
    fuzz::require(again.has_value(), "a written receipt doesn't read back");
    fuzz::require(*again == receipt, "a receipt changed on its way through its text");
  }
  static_cast<void>(delivery::receipt_text(receipt));
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  if (const auto receipt = delivery::parse_receipt(fuzz::as_text(data, size))) check_written_back(*receipt);
  return 0;
}
