/*
 * Receipts are made, read and compared here, with the handlers passing work between the page and
 * the delivery functions. A handler reads its arguments, resolves the paths among them and answers
 * in JSON, and a failure on the way ends it at once, so nothing is granted or recorded for work
 * that failed. The handlers keep nothing between calls: a report comes from the page and a receipt
 * is read from disk again. What they share through the app's state is the set of stop flags and
 * the page's file grants.
 */
#include "app/commands/delivery_receipts.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include "app/clock.hpp"
#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/store/audit.hpp"
#include "core/base/text.hpp"
#include "core/base/version.hpp"
#include "core/batch/batch_json.hpp"
#include "core/receipts/receipt.hpp"
#include "core/receipts/receipt_compare.hpp"
#include "core/receipts/receipt_compare_json.hpp"
#include "core/receipts/receipt_json.hpp"
#include "core/receipts/receipt_save.hpp"
#include "core/receipts/reply.hpp"
#include "core/reports/dates.hpp"
#include "core/verdict/report_json.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoReceiptHere =
    "There's no Vorn check receipt in this folder. Ask the sender to save one with their check, or check it against "
    "the spec yourself.";

BodyResult receipt_save(Call& call) {
  auto report = VORN_TRY(arg<delivery::DeliveryReport>(call, "report"));
  auto folder_text = VORN_TRY(arg<std::string>(call, "folder"));
  auto offset_mins = VORN_TRY(arg<std::optional<std::int32_t>>(call, "offsetMins"));
  auto into_text = VORN_TRY(arg<std::optional<std::string>>(call, "into"));
  // An absent offset counts as 0, here and in the time text below, so such a receipt is dated in
  // UTC. The check comes before any path is resolved.
  VORN_TRY(reports::check_offset_mins(offset_mins.value_or(0)));
  const fs::path folder = VORN_TRY(resolve_user_path(folder_text));
  // Stays empty when the page names no other folder. A path that is given but can't be resolved
  // fails the command; it doesn't fall back to `folder`.
  std::optional<fs::path> into;
  if (into_text) into = VORN_TRY(resolve_user_path(*into_text));
  // The time of the check is taken before any file is read, so a long fingerprint doesn't move it.
  std::string checked = reports::local_date_time_text(now_unix_secs(), offset_mins.value_or(0));
  // `cancel` refers to the flag this registration hands out, so `job` has to stay in scope until
  // the save returns.
  const CancelRegistration job(call.app->state.delivery_cancel, "receipt");
  const std::atomic<bool>& cancel = *job.flag();
  const auto saved = VORN_TRY(delivery::save_receipt_of_check(report, folder, std::string(program_version()),
                                                              std::move(checked), cancel, into));
  call.app->grants.allow_file(saved.receipt);
  call.app->grants.allow_file(saved.text);
  // The 2 counts the receipt and its text twin. The receipt's own parent is recorded as the place,
  // which holds with or without `into`.
  append_audit_record(AuditAction::Other, folder, "Saved a check receipt", 2, saved.receipt.parent_path());
  return json_result(std::vector<std::string>{path_text(saved.receipt), path_text(saved.text)});
}

BodyResult receipt_compare(Call& call) {
  auto receipt_text = VORN_TRY(arg<std::string>(call, "receiptPath"));
  auto root_text = VORN_TRY(arg<std::string>(call, "root"));
  const fs::path receipt_path = VORN_TRY(resolve_user_path(receipt_text));
  // Read before `root` is resolved and before the stop flag is registered: an unreadable receipt
  // is reported first, and a Stop reaches only the comparison.
  const auto receipt = VORN_TRY(delivery::read_receipt_file(receipt_path));
  const fs::path root = VORN_TRY(resolve_user_path(root_text));
  const CancelRegistration job(call.app->state.delivery_cancel, "receipt");
  const std::atomic<bool>& cancel = *job.flag();
  return json_result(VORN_TRY(delivery::compare_with_receipt(receipt, root, cancel)));
}

BodyResult receipt_open(Call& call) {
  auto text = VORN_TRY(arg<std::string>(call, "path"));
  const fs::path path = VORN_TRY(resolve_user_path(text));
  std::error_code ec;
  // The file is read in a statement of its own: a failure leaving from the middle of the record's making would leave
  // its path, copied already, never freed.
  std::optional<delivery::FoundReceipt> found;
  // The link itself is looked at, not its target, so a path that is still a link to a folder takes
  // the file branch. So does one whose status can't be read, and the error then comes from reading
  // it.
  if (fs::is_directory(fs::symlink_status(path, ec))) {
    found = delivery::find_receipt(path);
  } else {
    auto receipt = VORN_TRY(delivery::read_receipt_file(path));
    found = delivery::FoundReceipt{path, std::move(receipt)};
  }
  // Only the folder search can leave this empty; the file branch has either filled it or returned
  // its own error.
  if (!found) return std::unexpected(message_error(std::string(kNoReceiptHere)));
  call.app->grants.allow_file(found->path);
  // Both path texts are taken from `found->path`, and only the receipt is moved out. The grant
  // above covers the receipt file alone, though its folder is named here too.
  return json_result(
      delivery::OpenedReceipt{path_text(found->path), path_text(found->path.parent_path()), std::move(found->receipt)});
}

// Compares recorded results with the report's, so it takes no delivery folder and registers no
// stop flag.
BodyResult receipt_results_changed(Call& call) {
  auto receipt_text = VORN_TRY(arg<std::string>(call, "receiptPath"));
  auto report = VORN_TRY(arg<delivery::DeliveryReport>(call, "report"));
  const fs::path receipt_path = VORN_TRY(resolve_user_path(receipt_text));
  const auto receipt = VORN_TRY(delivery::read_receipt_file(receipt_path));
  return json_result(delivery::compare_receipt_results(receipt, report));
}

BodyResult delivery_reply(Call& call) {
  auto report = VORN_TRY(arg<delivery::DeliveryReport>(call, "report"));
  auto request = VORN_TRY(arg<delivery::ReplyRequest>(call, "request"));
  return json_result(delivery::draft_reply(report, request));
}

}  // namespace

void register_delivery_receipt_commands(Dispatcher& dispatcher) {
  // An argument marked optional here is read as a `std::optional` in the handler; the two have to
  // change together.
  dispatcher.add({"receipt_save",
                  RunsOn::Task,
                  receipt_save,
                  {"report", "folder", optional_arg("offsetMins"), optional_arg("into")}});
  dispatcher.add({"receipt_compare", RunsOn::Task, receipt_compare, {"receiptPath", "root"}});
  dispatcher.add({"receipt_open", RunsOn::Task, receipt_open, {"path"}});
  dispatcher.add({"receipt_results_changed", RunsOn::Task, receipt_results_changed, {"receiptPath", "report"}});
  dispatcher.add({"delivery_reply", RunsOn::MainThread, delivery_reply, {"report", "request"}});
}

}  // namespace vorn::app
