#include "core/spec/receipt_spec.hpp"

#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "core/os/whole_file.hpp"
#include "core/spec/spec_json.hpp"

namespace vorn::delivery {

namespace {

constexpr std::string_view kNotAReceipt = "This isn't a Vorn check receipt.";
constexpr std::string_view kNewerReceipt = "This receipt was made by a newer version of Vorn. Update Vorn to open it.";

// What is looked at first: the format number alone, every other member skipped.
struct ReceiptHead {
  std::optional<std::uint32_t> vorncheck;
};

inline auto json_form(json::For<ReceiptHead>) {
  return json::record<ReceiptHead>("Head", json::field("vorncheck", &ReceiptHead::vorncheck));
}

struct ReceiptSpec {
  DeliverySpec spec;
};

inline auto json_form(json::For<ReceiptSpec>) {
  return json::record<ReceiptSpec>("Receipt", json::field("spec", &ReceiptSpec::spec));
}

// The receipt is an object; the array form a record may otherwise take is no receipt.
bool is_object_text(std::string_view text) {
  const auto first = text.find_first_not_of(" \t\r\n");
  return first != std::string_view::npos && text[first] == '{';
}

}  // namespace

Result<std::uint32_t> receipt_format(std::string_view text) {
  const auto head = json::read_text<ReceiptHead>(text);
  if (!head || !head->vorncheck || !is_object_text(text)) {
    return std::unexpected(message_error(std::string(kNotAReceipt)));
  }
  if (*head->vorncheck > kNewestReceiptFormat) return std::unexpected(message_error(std::string(kNewerReceipt)));
  return *head->vorncheck;
}

CoreError unreadable_receipt(const std::string& reason) {
  return message_error("This receipt couldn't be read (" + reason + ").");
}

Result<DeliverySpec> read_receipt_spec(const std::filesystem::path& path) {
  const auto text = VORN_TRY(os::read_whole_file(path, kMaxReceiptFileBytes));
  return parse_receipt_spec(text);
}

Result<DeliverySpec> parse_receipt_spec(std::string_view text) {
  VORN_TRY(receipt_format(text));
  auto receipt = json::read_text<ReceiptSpec>(text);
  if (!receipt) return std::unexpected(unreadable_receipt(receipt.error().text()));
  return std::move(receipt->spec);
}

}  // namespace vorn::delivery
