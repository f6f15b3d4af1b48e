/*
 * Plans and builds a set of stems from the last scan of a folder, and lists the built-in presets.
 * Planning and building go through the same preparation, so both see the same resolved destination
 * and the same assets. Only the build claims the shared build flag, registers for Stop, and
 * afterwards grants the page access to what was written and adds an audit record.
 */
#include "app/commands/stems.hpp"

#include <fmt/format.h>

#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/store/audit.hpp"
#include "core/base/result.hpp"
#include "core/stems/plan.hpp"
#include "core/stems/presets.hpp"
#include "core/stems/presets_json.hpp"
#include "core/stems/records_json.hpp"
#include "core/stems/run.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBuildRunning = "A build is already running.";

// A stems request as the planner and the run see it: the root and the destination made full, existing paths, and
// the assets of the root's last scan. Every check here comes before any busy flag is touched.
struct PreparedStems {
  fs::path root;
  stems::StemsRequest request;
  std::vector<scan::Asset> assets;
};

// Only the destination changes; the rest of the request passes through as the page sent it. A path
// that can't be resolved ends the call before the assets are fetched.
Result<stems::StemsRequest> resolve_destination(stems::StemsRequest request) {
  auto destination = VORN_TRY(resolve_user_path(request.destination.native()));
  request.destination = std::move(destination);
  return request;
}

Result<PreparedStems> prepare_stems(Call& call) {
  auto root_text = VORN_TRY(arg<std::string>(call, "root"));
  auto request = VORN_TRY(arg<stems::StemsRequest>(call, "request"));
  auto root = VORN_TRY(resolve_user_path(root_text));
  auto resolved = VORN_TRY(resolve_destination(std::move(request)));
  auto assets = VORN_TRY(scan_results(call.app->state, root));
  return PreparedStems{std::move(root), std::move(resolved), std::move(assets)};
}

// Takes no busy flag, so a plan can be made while a build is running.
BodyResult plan_stems(Call& call) {
  auto stems = VORN_TRY(prepare_stems(call));
  auto plan = VORN_TRY(stems::stems_plan(stems.request, stems.assets));
  return json_result(plan);
}

BodyResult run_stems(Call& call) {
  auto stems = VORN_TRY(prepare_stems(call));
  auto channel = VORN_TRY(channel_arg(call, "onEvent"));

  AppState& state = call.app->state;
  // The guard below is made only once the claim has succeeded, so a refused call never takes
  // charge of a flag that another build holds.
  if (!claim(state.build_running)) return std::unexpected(message_error(std::string(kBuildRunning)));
  BusyClaim running(state.build_running);
  const CancelRegistration stop(state.build_cancel, "stems");
  auto result = stems::send_stems(stems.request, stems.assets, stems.root, *stop.flag(), channel.as_progress());
  // Released before the result is looked at, so a failed build frees the flag just as a finished
  // one does.
  running.release();
  if (!result) return std::unexpected(result.error());
  // The sheet and the spec lie in the folder; the zip lies beside it.
  call.app->grants.allow_folder(result->out_dir);
  // The zip and the spec are optional, and a file is granted only when the result names one.
  if (result->zip_path) call.app->grants.allow_file(*result->zip_path);
  if (result->spec_path) call.app->grants.allow_file(*result->spec_path);

  // Reached only when the build gave a result; with 12 files the entry reads "12 stem files
  // written from bar 1".
  append_audit_record(AuditAction::SendStems, stems.root,
                      fmt::format("{} stem files written from bar 1", result->files), result->files, result->out_dir);
  return json_result(*result);
}

BodyResult stem_presets(Call&) { return json_result(stems::builtin_stem_presets()); }

}  // namespace

void register_stems_commands(Dispatcher& dispatcher) {
  dispatcher.add({"plan_stems", RunsOn::Task, plan_stems, {"root", "request"}});
  dispatcher.add({"run_stems", RunsOn::Task, run_stems, {"root", "request", "onEvent"}});
}

void register_stem_presets_command(Dispatcher& dispatcher) {
  dispatcher.add({"stem_presets", RunsOn::MainThread, stem_presets, NoArgs{}});
}

}  // namespace vorn::app
