/*
 * Answers the page's requests to plan, run and undo a fixed copy. Planning and running prepare
 * alike: fix_inputs resolves what the page sent, make_it_pass_context finds the cutdown folders,
 * check_report_paths tests the report, and cutdown_maker gives the planner its way to cut
 * versions. They differ in what they hold meanwhile: a plan registers a cutdown job, a run takes
 * the fix_running claim and a flag in delivery_cancel. Undo needs just the folder and claims it
 * before removing anything. Run and undo add their audit record after the work has succeeded.
 */
#include "app/commands/make_it_pass.hpp"

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <string>
#include <utility>

#include <fmt/format.h>

#include "app/clock.hpp"
#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/state/app_state.hpp"
#include "app/state/cutdown_analysis.hpp"
#include "app/store/audit.hpp"
#include "app/store/cutdown_files.hpp"
#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/base/version.hpp"
#include "core/cutdown_delivery/cut_version.hpp"
#include "core/edits/preferences.hpp"
#include "core/fix/records_json.hpp"
#include "core/fix/remove.hpp"
#include "core/fix/report_paths.hpp"
#include "core/fix/run.hpp"
#include "core/progress/fix.hpp"
#include "core/receipts/spec_or_receipt.hpp"
#include "core/reports/dates.hpp"
#include "core/session/record_json.hpp"
#include "core/verdict/report_json.hpp"
#include "core/verdict/verdict.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWorkFolderName = "make-it-pass";
constexpr std::string_view kNoCacheFolder = "Vorn can't find its cache folder to make it in";

// Call this after fix_inputs, so that a spec file the page named decides the pattern and not the
// spec carried in the report. A spec without naming rules gives nullopt, which stays distinct from
// an empty pattern.
std::optional<std::string> naming_pattern_of(const delivery::DeliverySpec& spec) {
  if (!spec.naming) return std::nullopt;
  return spec.naming->pattern;
}

BodyResult fix_plan(Call& call) {
  auto report = VORN_TRY(arg<delivery::DeliveryReport>(call, "report"));
  auto spec_path = VORN_TRY(arg<std::optional<std::string>>(call, "specPath"));
  auto options = VORN_TRY(arg<fix::FixOptions>(call, "options"));
  // Everything below works on the resolved report: the context copies its root, and the path check
  // would otherwise see the root as the page typed it.
  report = VORN_TRY(fix_inputs(std::move(report), spec_path, options));
  const auto context = make_it_pass_context(report.root, naming_pattern_of(report.spec));
  VORN_TRY(fix::check_report_paths(report));
  // The job owns the flag that `cancel` refers to, so it has to stay alive until the check after
  // planning.
  const auto job = register_cutdown_job(call.app->state);
  const std::atomic<bool>& cancel = *job.flag();
  auto plan =
      VORN_TRY(fix::plan_fixes(report, options, cutdown_maker(call.app->state.cutdown_analyses, context, cancel)));
  // A stop while the versions were cut leaves a plan that shows the stop as their reason: it isn't the plan.
  if (cancel.load()) return std::unexpected(cancelled());
  return json_result(plan);
}

// Bad arguments, unresolvable paths and a refused report all return before the claim is taken, so
// they can't hold up another run.
BodyResult fix_run(Call& call) {
  auto report = VORN_TRY(arg<delivery::DeliveryReport>(call, "report"));
  auto spec_path = VORN_TRY(arg<std::optional<std::string>>(call, "specPath"));
  auto options = VORN_TRY(arg<fix::FixOptions>(call, "options"));
  auto page_plan = VORN_TRY(arg<fix::FixPlan>(call, "plan"));
  auto offset_mins = VORN_TRY(arg<std::optional<std::int32_t>>(call, "offsetMins"));
  // A missing offset counts as 0 both here and where the time is written out.
  VORN_TRY(reports::check_offset_mins(offset_mins.value_or(0)));
  auto channel = VORN_TRY(channel_arg(call, "onEvent"));
  report = VORN_TRY(fix_inputs(std::move(report), spec_path, options));
  // The time of the check is taken before any file is written, so a long copy doesn't move it.
  std::string checked = reports::local_date_time_text(now_unix_secs(), offset_mins.value_or(0));
  const fs::path delivery_root = report.root;
  const auto context = make_it_pass_context(report.root, naming_pattern_of(report.spec));
  VORN_TRY(fix::check_report_paths(report));

  // One flag serves the whole program, so a second run is turned away even when it is for another
  // delivery.
  if (!claim(call.app->state.fix_running)) {
    return std::unexpected(message_error("A fixed copy is already being made. Wait for it to finish, then try again."));
  }
  // Nothing that can return may come between the successful claim and this line, because this
  // object is what ties the claim to the function's scope.
  const BusyClaim running(call.app->state.fix_running);
  const CancelRegistration job(call.app->state.delivery_cancel, "fix");
  const std::atomic<bool>& cancel = *job.flag();
  // The same flag goes to the maker and to the run, so one stop reaches both the cutting of
  // versions and the writing of the copy. The maker keeps a pointer to it, which is why `job` is
  // declared first.
  const fix::CutdownMaker cutdowns = cutdown_maker(call.app->state.cutdown_analyses, context, cancel);
  const fix::FixRunRequest request{
      .report = report,
      .options = options,
      .cutdowns = cutdowns,
      .page_plan = page_plan,
      .rendered_folder = context ? std::optional(context->work_folder) : std::nullopt,
      .version_text = std::string(program_version()),
      .checked_text = std::move(checked),
  };
  // The channel is captured by copy, so the sink doesn't depend on the local variable.
  const fix::FixEventSink events = [channel](const progress::FixEvent& event) { channel.send(event); };
  // An error or a stop returns here, before the folder is granted and before the audit record is
  // written.
  auto result = VORN_TRY(fix::run_make_it_pass(request, events, cancel));

  // The program made it, so the page may open its files next.
  call.app->grants.allow_folder(result.out_dir);
  // The record is filed under the delivery that was fixed, with the copy as its output. Spec name,
  // revision and verdict come from the report the run returned, not from the one the page sent.
  append_audit_record(AuditAction::MakeItPass, delivery_root,
                      fmt::format("Made a fixed copy against {} (revision {}): {}", result.report.spec.name,
                                  result.report.spec.revision, delivery::check_verdict_text(result.report)),
                      result.written, result.out_dir);
  return json_result(result);
}

BodyResult fix_undo(Call& call) {
  auto text = VORN_TRY(arg<std::string>(call, "folder"));
  const fs::path folder = VORN_TRY(resolve_user_path(text));
  // Held in a local until the function ends, so the claim covers the removal and its audit record.
  // A refused claim returns with the folder untouched.
  const auto undoing = VORN_TRY(claim_undo(call.app->state, folder));
  auto removed = VORN_TRY(fix::remove_fixed_copy(folder));
  // The number of removed files goes in twice, once in the sentence and once as the record's
  // count. There is no output folder to name, hence nullopt.
  append_audit_record(AuditAction::MakeItPassUndo, folder,
                      fmt::format("Removed the fixed copy ({} files)", removed.removed), removed.removed, std::nullopt);
  return json_result(removed);
}

}  // namespace

// The report is taken by value and handed back, while `options` is changed in place: a caller must
// use the returned report but keeps its own options object. Without a spec path the report's own
// spec stays.
Result<delivery::DeliveryReport> fix_inputs(delivery::DeliveryReport report,
                                            const std::optional<std::string>& spec_path, fix::FixOptions& options) {
  if (spec_path) {
    const fs::path path = VORN_TRY(resolve_user_path(*spec_path));
    report.spec = VORN_TRY(delivery::open_spec_or_receipt(path));
  }
  report.root = VORN_TRY(resolve_user_path(path_text(report.root)));
  // An unset destination stays unset, which leaves the choice of place to the planner.
  if (options.destination) options.destination = VORN_TRY(resolve_user_path(path_text(*options.destination)));
  return report;
}

// The work folder lies inside the cutdowns folder: with cutdowns in /c/cut, copies are rendered in
// /c/cut/make-it-pass. `root` is stored as given, so it should already be resolved.
std::optional<MakeItPassContext> make_it_pass_context(const fs::path& root, std::optional<std::string> naming_pattern) {
  auto cutdowns = cutdowns_dir();
  if (!cutdowns) return std::nullopt;
  return MakeItPassContext{.root = root,
                           .work_folder = *cutdowns / kWorkFolderName,
                           .cutdowns_folder = *cutdowns,
                           .naming_pattern = std::move(naming_pattern)};
}

fix::CutdownMaker cutdown_maker(CutdownAnalyses& analyses, const std::optional<MakeItPassContext>& context,
                                const std::atomic<bool>& cancel) {
  // Both callbacks are filled in here too, so the planner can call either one without testing it
  // first.
  if (!context) {
    return fix::CutdownMaker{
        .make_cutdown = [](const delivery::TrackVersions&, delivery::VersionKind) -> std::optional<fix::PlannedFile> {
          return std::nullopt;
        },
        .cutdown_refusal = [](const delivery::TrackVersions&, delivery::VersionKind) -> std::optional<std::string> {
          return std::string(kNoCacheFolder);
        }};
  }
  // Both callbacks share this one job, which lets the refusal look up what the making left in
  // `failures`. The job is const, but `failures` sits behind a pointer and can still be filled.
  // Preferences are loaded once, so a change made during a plan doesn't mix two settings in it.
  auto job = std::make_shared<const cutdown_delivery::CutVersionJob>(
      cutdown_delivery::CutVersionJob{.root = context->root,
                                      .work_folder = context->work_folder,
                                      .cache_folder = context->cutdowns_folder,
                                      .naming_pattern = context->naming_pattern,
                                      .preferences = load_cutdown_choices(),
                                      .cancel = &cancel,
                                      .failures = std::make_shared<cutdown_delivery::CutVersionFailures>()});
  return fix::CutdownMaker{.make_cutdown =
                               [&analyses, job](const delivery::TrackVersions& track, delivery::VersionKind kind) {
                                 // Held for the whole cut, which is what keeps analyses one at a
                                 // time. `analyses` is captured by reference and must outlive the
                                 // maker.
                                 const auto analysing = hold_cutdown_analysis(analyses);
                                 return cutdown_delivery::make_cut_version(*job, track, kind);
                               },
                           .cutdown_refusal =
                               [job](const delivery::TrackVersions& track, delivery::VersionKind kind) {
                                 // Takes no hold, since it asks about an attempt already made. It
                                 // has to use the same job, track and kind as that attempt.
                                 return cutdown_delivery::cut_version_failure(*job, track, kind);
                               }};
}

// The names listed are the ones the handlers read, so a rename has to be made in both. Arguments
// marked optional are read there as std::optional.
void register_make_it_pass_commands(Dispatcher& dispatcher) {
  dispatcher.add({"fix_plan", RunsOn::Task, fix_plan, {"report", optional_arg("specPath"), "options"}});
  dispatcher.add({"fix_run",
                  RunsOn::Task,
                  fix_run,
                  {"report", optional_arg("specPath"), "options", "plan", optional_arg("offsetMins"), "onEvent"}});
  dispatcher.add({"fix_undo", RunsOn::Task, fix_undo, {"folder"}});
}

}  // namespace vorn::app
