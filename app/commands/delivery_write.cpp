#include "app/commands/delivery_write.hpp"

#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/store/audit.hpp"
#include "core/base/text.hpp"
#include "core/check/facts.hpp"
#include "core/documents/bext_copies.hpp"
#include "core/documents/qc_markers.hpp"
#include "core/documents/write_place.hpp"
#include "core/verdict/report_json.hpp"

namespace vorn::app {

namespace {

// The folder the documents or copies go into. Else a file chosen as the folder is only found out when their own
// folder can't be made in it, and that failure reads as a drive gone.
Result<std::filesystem::path> existing_folder(const std::string& text) {
  auto folder = VORN_TRY(resolve_user_path(text));
  std::error_code ec;
  if (!std::filesystem::is_directory(folder, ec)) return std::unexpected(not_a_folder(folder));
  return folder;
}

BodyResult delivery_write_qc(Call& call) {
  auto report = VORN_TRY(arg<delivery::DeliveryReport>(call, "report"));
  auto folder_text = VORN_TRY(arg<std::string>(call, "folder"));
  auto folder = VORN_TRY(existing_folder(folder_text));
  VORN_TRY(delivery::refuse_inside_delivery(folder, report.root));
  auto written = VORN_TRY(delivery::write_qc_markers(report, folder));
  for (const auto& path : written) call.app->grants.allow_file(path);
  append_audit_record(AuditAction::Other, report.root,
                      fmt::format("Saved the QC sheet and DAW markers ({} files)", written.size()), written.size(),
                      folder);
  std::vector<std::string> paths;
  paths.reserve(written.size());
  for (const auto& path : written) paths.push_back(path_text(path));
  return json_result(paths);
}

// The answer of delivery_write_bext: each skipped file as a two-element array, its path and the reason.
struct BextAnswer {
  std::string folder;
  std::vector<std::string> written;
  std::vector<std::vector<std::string>> skipped;
};

auto json_form(json::For<BextAnswer>) {
  using B = BextAnswer;
  return json::record<B>("BextResult", json::field("folder", &B::folder), json::field("written", &B::written),
                         json::field("skipped", &B::skipped));
}

BodyResult delivery_write_bext(Call& call) {
  auto report = VORN_TRY(arg<delivery::DeliveryReport>(call, "report"));
  auto folder_text = VORN_TRY(arg<std::string>(call, "folder"));
  auto folder = VORN_TRY(existing_folder(folder_text));
  // The audit names the delivery as the report gives it; the copies are read from where it truly is.
  const auto given_root = report.root;
  report.root = VORN_TRY(resolve_user_path(path_text(given_root)));
  // The copies are the delivery's work, so the delivery's Stop ends them.
  const CancelRegistration job(call.app->state.delivery_cancel, "bext");
  const std::atomic<bool>& cancel = *job.flag();
  // Each copy is measured as the check measured its file, so a file bounced again since isn't stamped with the
  // figures of the one checked.
  delivery::MeasurePlan plan = delivery::measure_plan(report.spec);
  plan.measure = true;
  const delivery::MeasureAgain measure_again = [&plan, &cancel](const delivery::FileFacts& as_checked,
                                                                const std::filesystem::path& file) {
    return delivery::check_file({as_checked.rel_path, file}, plan, &cancel);
  };
  auto result =
      VORN_TRY(delivery::write_bext_copies(report, folder, delivery::os_free_space_at, &cancel, measure_again));
  // The folder is made only once a copy is written: with every file skipped there is nothing to open or to name.
  const bool made = !result.written.empty();
  if (made) call.app->grants.allow_folder(result.folder);
  append_audit_record(AuditAction::MetadataWrite, given_root,
                      fmt::format("Wrote measured loudness into bext on {} copies", result.written.size()),
                      result.written.size(), made ? std::optional(result.folder) : std::nullopt);
  BextAnswer answer{path_text(result.folder), std::move(result.written), {}};
  for (auto& [rel_path, reason] : result.skipped) answer.skipped.push_back({std::move(rel_path), std::move(reason)});
  return json_result(answer);
}

}  // namespace

void register_delivery_write_commands(Dispatcher& dispatcher) {
  dispatcher.add({"delivery_write_qc", RunsOn::MainThread, delivery_write_qc, {"report", "folder"}});
  dispatcher.add({"delivery_write_bext", RunsOn::Task, delivery_write_bext, {"report", "folder"}});
}

}  // namespace vorn::app
