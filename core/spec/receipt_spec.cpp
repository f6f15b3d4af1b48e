#include "core/spec/receipt_spec.hpp"

#include <cmath>
#include <cstdint>
#include <optional>
#include <string>

#include "core/json/json.hpp"
#include "core/os/whole_file.hpp"
#include "core/spec/spec_json.hpp"

namespace vorn::delivery {

namespace {

constexpr std::string_view kNotAReceipt = "This isn't a Vorn check receipt.";
constexpr std::string_view kNewerReceipt = "This receipt was made by a newer version of Vorn. Update Vorn to open it.";

// What is looked at first: the format number alone, every other member skipped. It is read at 64 bits, so that any
// number a later version may have come to is told as newer, not as no receipt at all.
struct ReceiptHead {
  std::optional<std::uint64_t> vorncheck;
};

inline auto json_form(json::For<ReceiptHead>) {
  return json::record<ReceiptHead>("Head", json::field("vorncheck", &ReceiptHead::vorncheck));
}

// The format number as any number, for one too long for 64 bits (or written with an exponent) that only reads so.
struct WideReceiptHead {
  std::optional<double> vorncheck;
};

inline auto json_form(json::For<WideReceiptHead>) {
  return json::record<WideReceiptHead>("Head", json::field("vorncheck", &WideReceiptHead::vorncheck));
}

// A whole number beyond every format this version reads.
bool is_newer_whole_number(double number) {
  return std::isfinite(number) && number == std::floor(number) && number > kNewestReceiptFormat;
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
  const auto not_a_receipt = [] { return std::unexpected(message_error(std::string(kNotAReceipt))); };
  if (!is_object_text(text)) return not_a_receipt();
  const auto head = json::read_text<ReceiptHead>(text);
  if (!head) {
    const auto wide = json::read_text<WideReceiptHead>(text);
    if (wide && wide->vorncheck && is_newer_whole_number(*wide->vorncheck)) {
      return std::unexpected(message_error(std::string(kNewerReceipt)));
    }
    return not_a_receipt();
  }
  if (!head->vorncheck) return not_a_receipt();
  if (*head->vorncheck > kNewestReceiptFormat) return std::unexpected(message_error(std::string(kNewerReceipt)));
  return static_cast<std::uint32_t>(*head->vorncheck);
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
