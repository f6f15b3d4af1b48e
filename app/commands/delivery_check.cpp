/*
 * Checks a delivery folder against a spec and answers with the full report. The spec comes either
 * whole from the page or from a file the user names; both ways end in run_check, which registers
 * the job, runs the check with progress on the page's channel and writes the audit entry.
 * Cancelling raises the flag that a running check was given.
 */
#include "app/commands/delivery_check.hpp"

#include <filesystem>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/store/audit.hpp"
#include "core/check/check.hpp"
#include "core/progress/delivery.hpp"
#include "core/receipts/spec_or_receipt.hpp"
#include "core/spec/spec_json.hpp"
#include "core/verdict/report_json.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

// How the audit trail names the spec a check was made against.
enum class SpecSource : std::uint8_t { Page, Given };

// Callers resolve the paths and open the spec beforehand, so a request with bad arguments never
// registers a job.
BodyResult run_check(Call& call, const fs::path& root, const delivery::DeliverySpec& spec, const Channel& channel,
                     SpecSource source) {
  // Must outlive the check: cancel refers to the flag this registration holds.
  const CancelRegistration job(call.app->state.delivery_cancel, "check");
  const std::atomic<bool>& cancel = *job.flag();
  const progress::CheckEventSink events = progress::check_events_to(channel.as_progress());
  // An error returns here, before the audit entry, so only checks that ran to a report are
  // recorded.
  auto report = VORN_TRY(delivery::run_delivery_check(root, spec, events, cancel));

  // A spec "A" at revision 3 gives "Checked against A (revision 3): " and the headline when the
  // page sent it, and "Checked against a given spec, A (revision 3): " when it came from a file.
  const std::string summary = source == SpecSource::Page
                                  ? fmt::format("Checked against {} (revision {}): {}", report.spec.name,
                                                report.spec.revision, report.plain.headline)
                                  : fmt::format("Checked against a given spec, {} (revision {}): {}", report.spec.name,
                                                report.spec.revision, report.plain.headline);
  // No output folder is named, as the check only hands its report to the page.
  append_audit_record(AuditAction::DeliveryCheck, root, summary, report.files.size(), std::nullopt);
  return json_result(report);
}

BodyResult delivery_check(Call& call) {
  auto root_text = VORN_TRY(arg<std::string>(call, "root"));
  auto spec = VORN_TRY(arg<delivery::DeliverySpec>(call, "spec"));
  auto channel = VORN_TRY(channel_arg(call, "onEvent"));
  const auto root = VORN_TRY(resolve_user_path(root_text));
  return run_check(call, root, spec, channel, SpecSource::Page);
}

BodyResult given_spec_check(Call& call) {
  auto spec_text = VORN_TRY(arg<std::string>(call, "specPath"));
  auto root_text = VORN_TRY(arg<std::string>(call, "root"));
  auto channel = VORN_TRY(channel_arg(call, "onEvent"));
  const auto spec_path = VORN_TRY(resolve_user_path(spec_text));
  // Opened before the root is resolved, so when both are wrong the user hears about the spec.
  auto spec = VORN_TRY(delivery::open_spec_or_receipt(spec_path));
  const auto root = VORN_TRY(resolve_user_path(root_text));
  return run_check(call, root, spec, channel, SpecSource::Given);
}

BodyResult delivery_cancel(Call& call) {
  call.app->state.delivery_cancel.cancel();
  return null_result();
}

}  // namespace

void register_delivery_check_commands(Dispatcher& dispatcher) {
  dispatcher.add({"delivery_check", RunsOn::Task, delivery_check, {"root", "spec", "onEvent"}});
  dispatcher.add({"given_spec_check", RunsOn::Task, given_spec_check, {"specPath", "root", "onEvent"}});
  // On the main thread, so a stop doesn't have to wait its turn among the tasks it is meant to
  // end.
  dispatcher.add({"delivery_cancel", RunsOn::MainThread, delivery_cancel, NoArgs{}});
}

}  // namespace vorn::app
