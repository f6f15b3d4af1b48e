#include "app/commands/tidy.hpp"

#include <fmt/format.h>

#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/state/refresh_after_move.hpp"
#include "app/store/audit.hpp"
#include "core/tidy/records_json.hpp"

namespace vorn::app {

namespace {

struct TidyInputs {
  std::filesystem::path root;
  tidy::TidyRequest request;
  std::vector<scan::Asset> assets;
};

// Reads `root` and `request`, makes the root full and takes its kept scan; every failure comes before any flag.
Result<TidyInputs> tidy_inputs(Call& call) {
  auto root_text = arg<std::string>(call, "root");
  if (!root_text) return std::unexpected(root_text.error());
  auto request = arg<tidy::TidyRequest>(call, "request");
  if (!request) return std::unexpected(request.error());
  auto root = resolve_user_path(*root_text);
  if (!root) return std::unexpected(root.error());
  auto assets = scan_results(call.app->state, *root);
  if (!assets) return std::unexpected(assets.error());
  return TidyInputs{std::move(*root), std::move(*request), std::move(*assets)};
}

Result<std::filesystem::path> root_arg(Call& call) {
  auto root_text = arg<std::string>(call, "root");
  if (!root_text) return std::unexpected(root_text.error());
  return resolve_user_path(*root_text);
}

BodyResult plan_tidy(Call& call) {
  auto inputs = tidy_inputs(call);
  if (!inputs) return std::unexpected(inputs.error());
  auto plan = tidy::tidy_plan(inputs->root, inputs->request, inputs->assets);
  if (!plan) return std::unexpected(plan.error());
  return json_result(*plan);
}

BodyResult run_tidy(Call& call) {
  auto inputs = tidy_inputs(call);
  if (!inputs) return std::unexpected(inputs.error());
  AppState& state = call.app->state;
  if (auto claimed = begin_in_place_move(state); !claimed) return std::unexpected(claimed.error());
  BusyClaim moving(state.moving_in_place);

  // Planned again from the scan as it is now, never from the plan the page last showed.
  auto plan = tidy::tidy_plan(inputs->root, inputs->request, inputs->assets);
  auto moved = plan ? tidy::tidy_run(inputs->root, *plan) : Result<tidy::MovedResult>(std::unexpected(plan.error()));
  moving.release();
  if (!moved) return std::unexpected(moved.error());

  refresh_after_move(*call.app, inputs->root, moved->moves);
  append_audit_record(AuditAction::Tidy, inputs->root,
                      fmt::format("{} files moved or renamed in place, with an undo log", moved->moved), moved->moved,
                      std::nullopt);
  return json_result(*moved);
}

BodyResult undo_tidy(Call& call) {
  auto root = root_arg(call);
  if (!root) return std::unexpected(root.error());
  AppState& state = call.app->state;
  if (auto claimed = begin_in_place_move(state); !claimed) return std::unexpected(claimed.error());
  BusyClaim moving(state.moving_in_place);
  auto restored = tidy::tidy_undo(*root);
  moving.release();
  if (!restored) return std::unexpected(restored.error());

  refresh_after_move(*call.app, *root, restored->moves);
  std::string summary = fmt::format("{} files put back where they were", restored->restored);
  if (!restored->skipped.empty()) summary += fmt::format(", {} left as they are", restored->skipped.size());
  append_audit_record(AuditAction::TidyUndo, *root, std::move(summary), restored->restored, std::nullopt);
  return json_result(*restored);
}

BodyResult can_undo_tidy(Call& call) {
  auto root = root_arg(call);
  if (!root) return std::unexpected(root.error());
  return json_result(tidy::tidy_can_undo(*root));
}

}  // namespace

void register_tidy_commands(Dispatcher& dispatcher) {
  dispatcher.add({"plan_tidy", RunsOn::Task, plan_tidy});
  dispatcher.add({"run_tidy", RunsOn::Task, run_tidy});
  dispatcher.add({"undo_tidy", RunsOn::Task, undo_tidy});
  dispatcher.add({"can_undo_tidy", RunsOn::MainThread, can_undo_tidy});
}

}  // namespace vorn::app
