#include "core/receipts/spec_or_receipt.hpp"

#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.hpp"
#include "core/receipts/receipt.hpp"
#include "core/spec/spec_read.hpp"

namespace vorn::delivery {

namespace {

// Whether the file name's extension, the text from its last dot when that dot isn't the name's first character, is
// exactly ".vorncheck".
bool is_receipt_path(const std::filesystem::path& path) {
  const std::string name = path.filename().native();
  const auto dot = name.rfind('.');
  return dot != std::string::npos && dot != 0 && std::string_view(name).substr(dot) == kReceiptExtension;
}

}  // namespace

Result<DeliverySpec> open_spec_or_receipt(const std::filesystem::path& path) {
  if (!is_receipt_path(path)) return open_spec(path);
  auto receipt = VORN_TRY(read_receipt_file(path));
  // The spec inside a receipt comes from whoever saved it: it is held to the rules of a spec file before it is used.
  if (const auto problems = spec_problems(receipt.spec); !problems.empty()) {
    return std::unexpected(message_error(joined_problems(problems)));
  }
  return std::move(receipt.spec);
}

}  // namespace vorn::delivery
