#include "core/delivery/receipt.hpp"

#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/base/sha256.hpp"
#include "core/delivery/given_specs.hpp"
#include "core/delivery/receipt_json.hpp"
#include "core/delivery/receipt_text.hpp"
#include "core/delivery/spec_text.hpp"
#include "core/delivery/spec_write.hpp"
#include "core/delivery/verdict.hpp"
#include "core/json/json.hpp"
#include "core/os/disk.hpp"
#include "core/os/file.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::delivery {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotStated = "Not stated";
constexpr std::string_view kTooManyReceipts = "There are already too many receipts in this folder.";

// "Vorn check receipt" for the first, "Vorn check receipt (2)" to "Vorn check receipt (999)" after it.
std::string receipt_base_name(int number) {
  if (number == 1) return std::string(kReceiptBaseName);
  return fmt::format("{} ({})", kReceiptBaseName, number);
}

// Anything at the name takes it, a folder or a link that leads nowhere included. A name that can't be looked at
// counts as free: the exclusive creation that follows still never writes over what is there.
bool is_taken(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool is_already_there(const CoreError& error) {
  const auto* io = error.as<error::Io>();
  return io != nullptr && io->io.kind == IoKind::AlreadyExists;
}

// A candidate of `find_receipt`, read as `read_receipt_file` reads it except that a link at its name isn't followed,
// even one put there after the folder was listed.
Result<Receipt> read_receipt_in_folder(const fs::path& path) {
  auto file = VORN_TRY(os::ReadFile::open(path, os::Links::Refuse));
  const auto bytes = VORN_TRY(os::read_whole_file(file, kMaxReceiptFileBytes));
  return parse_receipt(bytes);
}

}  // namespace

Receipt build_receipt(const DeliveryReport& report, std::vector<HashedFile> files, std::string vorn_version,
                      std::string checked) {
  const DeliverySpec& spec = report.spec;
  Receipt receipt;
  receipt.vorncheck = kNewestReceiptFormat;
  receipt.vorn_version = std::move(vorn_version);
  receipt.checked = std::move(checked);
  receipt.delivery = delivery_folder_name(report);
  receipt.passed = report.passed;
  receipt.verdict = check_verdict_text(report);
  receipt.spec_name = spec.name;
  receipt.spec_revision = spec.revision;
  receipt.spec_id = spec.id;
  receipt.spec_origin = spec.origin ? spec_origin_text(*spec.origin) : std::string(kNotStated);
  receipt.spec_sha256 = spec_sha256(spec);
  receipt.spec = spec;
  receipt.files = std::move(files);
  receipt.counts = report.counts;
  receipt.results = report.results;
  receipt.notes = report.notes;
  receipt.left_out = {std::string(kReceiptLeftOut)};
  receipt.trust = std::string(kReceiptTrust);
  return receipt;
}

Result<SavedReceipt> save_receipt(const fs::path& folder, const Receipt& receipt) {
  return save_receipt(folder, receipt, os::write_new_file);
}

Result<SavedReceipt> save_receipt(const fs::path& folder, const Receipt& receipt, const NewFileWriter& write_new) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::unexpected(not_a_folder(folder));
  const auto json = json::write_indented(receipt);
  if (!json) return std::unexpected(json::to_core_error(json.error()));
  const std::string text = receipt_text(receipt);

  for (int number = 1; number <= kMostReceiptsInFolder; ++number) {
    const std::string base = receipt_base_name(number);
    SavedReceipt saved{folder / (base + std::string(kReceiptExtension)),
                       folder / (base + std::string(kReceiptTextExtension))};
    if (is_taken(saved.receipt) || is_taken(saved.text)) continue;
    // Another save, or another program, may take either name after the look; the exclusive creation finds out, and
    // the pair moves on to the next base name rather than write over what came.
    if (auto written = write_new(saved.receipt, *json); !written) {
      if (is_already_there(written.error())) continue;
      return std::unexpected(std::move(written.error()));
    }
    if (auto written = write_new(saved.text, text); !written) {
      // A receipt is never left without its twin.
      ignore_failure(os::remove_entry(saved.receipt), "the twin's failure is the error to report");
      if (is_already_there(written.error())) continue;
      return std::unexpected(std::move(written.error()));
    }
    return saved;
  }
  return std::unexpected(message_error(std::string(kTooManyReceipts)));
}

Result<Receipt> read_receipt_file(const fs::path& path) {
  const auto bytes = VORN_TRY(os::read_whole_file(path, kMaxReceiptFileBytes));
  return parse_receipt(bytes);
}

Result<Receipt> parse_receipt(std::string_view bytes) {
  VORN_TRY(receipt_format(bytes));
  auto receipt = json::read_text<Receipt>(bytes);
  if (!receipt) return std::unexpected(unreadable_receipt(receipt.error().text()));
  return std::move(*receipt);
}

std::optional<FoundReceipt> find_receipt(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator entry(folder, ec);
  if (ec) return std::nullopt;
  std::optional<FoundReceipt> latest;
  // An entry the listing can't go past ends it: what was read so far still counts.
  for (; !ec && entry != fs::directory_iterator(); entry.increment(ec)) {
    const fs::path& path = entry->path();
    if (path.extension().native() != kReceiptExtension) continue;
    auto receipt = read_receipt_in_folder(path);
    if (!receipt) continue;
    // Strictly later only: of two receipts of the same minute, the one listed first stays.
    if (!latest || receipt->checked > latest->receipt.checked) latest = FoundReceipt{path, std::move(*receipt)};
  }
  return latest;
}

std::string spec_sha256(const DeliverySpec& spec) {
  // A spec that can't be saved has no file text; every such spec digests as the empty text.
  const auto text = spec_to_json(spec);
  return lower_hex(sha256(text ? std::string_view(*text) : std::string_view()));
}

std::optional<std::string> intake_spec_note(const Receipt& receipt, const DeliverySpec& receiver) {
  if (spec_sha256(receiver) == receipt.spec_sha256) return std::nullopt;
  if (!is_same_spec(receipt.spec, receiver)) {
    return fmt::format(
        "The sender checked against \"{}\" (revision {}), which isn't the same as your \"{}\" "
        "(revision {}).",
        receipt.spec_name, receipt.spec_revision, receiver.name, receiver.revision);
  }
  if (receiver.revision < receipt.spec_revision) {
    return fmt::format("The sender checked against revision {} of \"{}\", newer than yours ({}): open the newer spec.",
                       receipt.spec_revision, receipt.spec_name, receiver.revision);
  }
  return fmt::format(
      "The sender checked against revision {} of \"{}\"; yours is revision {} but its rules differ "
      "from theirs.",
      receipt.spec_revision, receipt.spec_name, receiver.revision);
}

}  // namespace vorn::delivery
