/*
 * Turns calls from the page into tidy plans, runs and undos. Planning and running share one reader
 * of the arguments and the kept scan, so a failed scan lookup ends either of them, while an undo
 * needs just the root. A run and an undo keep the same order: claim the in-place move, do the
 * work, release the claim, then refresh the state, write the audit record and answer. The steps
 * after the release are reached only when the work succeeded.
 */
#include "app/commands/tidy.hpp"

#include <fmt/format.h>

#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/state/refresh_after_move.hpp"
#include "app/store/audit.hpp"
#include "core/base/result.hpp"
#include "core/tidy/records_json.hpp"
#include "core/tidy/remap.hpp"

namespace vorn::app {

namespace {

struct TidyInputs {
  std::filesystem::path root;
  tidy::TidyRequest request;
  std::vector<scan::Asset> assets;
};

// Reads `root` and `request`, makes the root full and takes its kept scan; every failure comes before any flag.
Result<TidyInputs> tidy_inputs(Call& call) {
  auto root_text = VORN_TRY(arg<std::string>(call, "root"));
  auto request = VORN_TRY(arg<tidy::TidyRequest>(call, "request"));
  auto root = VORN_TRY(resolve_user_path(root_text));
  auto scanned = VORN_TRY(scan_results(call.app->state, root));
  // A converted file stands in for its source in the scan; the tidy moves the source, which is in the folder.
  auto assets = tidy::records_as_in_folder(root, std::move(scanned));
  // `root` is moved only here because the scan lookup and the record mapping above still read it.
  return TidyInputs{std::move(root), std::move(request), std::move(assets)};
}

Result<std::filesystem::path> root_arg(Call& call) {
  auto root_text = VORN_TRY(arg<std::string>(call, "root"));
  return resolve_user_path(root_text);
}

BodyResult plan_tidy(Call& call) {
  auto inputs = VORN_TRY(tidy_inputs(call));
  auto plan = VORN_TRY(tidy::tidy_plan(inputs.root, inputs.request, inputs.assets));
  return json_result(plan);
}

BodyResult run_tidy(Call& call) {
  auto inputs = VORN_TRY(tidy_inputs(call));
  AppState& state = call.app->state;
  // A refusal returns before the claim object exists, so this call can't release a flag it didn't
  // get.
  VORN_TRY(begin_in_place_move(state));
  BusyClaim moving(state.moving_in_place);

  // Planned again from the scan as it is now, never from the plan the page last showed.
  auto plan = tidy::tidy_plan(inputs.root, inputs.request, inputs.assets);
  // A failed plan becomes the error of `moved` without starting the run, so one release and one
  // check cover both failures.
  auto moved = plan ? tidy::tidy_run(inputs.root, *plan) : Result<tidy::MovedResult>(std::unexpected(plan.error()));
  moving.release();
  if (!moved) return std::unexpected(moved.error());

  // Works from the moves the run reports, not from the plan.
  refresh_after_move(*call.app, inputs.root, moved->moves);
  append_audit_record(AuditAction::Tidy, inputs.root,
                      fmt::format("{} files moved or renamed in place, with an undo log", moved->moved), moved->moved,
                      std::nullopt);
  return json_result(*moved);
}

BodyResult undo_tidy(Call& call) {
  auto root = VORN_TRY(root_arg(call));
  AppState& state = call.app->state;
  VORN_TRY(begin_in_place_move(state));
  BusyClaim moving(state.moving_in_place);
  auto restored = tidy::tidy_undo(root);
  moving.release();
  if (!restored) return std::unexpected(restored.error());

  refresh_after_move(*call.app, root, restored->moves);
  std::string summary = fmt::format("{} files put back where they were", restored->restored);
  // With 12 files restored and 3 skipped the summary reads "12 files put back where they were, 3
  // left as they are"; the count passed to the record stays 12.
  if (!restored->skipped.empty()) summary += fmt::format(", {} left as they are", restored->skipped.size());
  append_audit_record(AuditAction::TidyUndo, root, std::move(summary), restored->restored, std::nullopt);
  return json_result(*restored);
}

BodyResult can_undo_tidy(Call& call) {
  auto root = VORN_TRY(root_arg(call));
  return json_result(tidy::tidy_can_undo(root));
}

}  // namespace

void register_tidy_commands(Dispatcher& dispatcher) {
  dispatcher.add({"plan_tidy", RunsOn::Task, plan_tidy, {"root", "request"}});
  dispatcher.add({"run_tidy", RunsOn::Task, run_tidy, {"root", "request"}});
  dispatcher.add({"undo_tidy", RunsOn::Task, undo_tidy, {"root"}});
  dispatcher.add({"can_undo_tidy", RunsOn::MainThread, can_undo_tidy, {"root"}});
}

}  // namespace vorn::app
