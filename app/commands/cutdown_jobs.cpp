/*
 * Ends cutdown work in two ways: it signals the running jobs to stop, or removes the cutdowns in a
 * folder and records the removal in the audit trail.
 */
#include "app/commands/cutdown_jobs.hpp"

#include <cstdint>
#include <optional>
#include <string>

#include <fmt/format.h>

#include "app/commands/removed_answer.hpp"
#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/state/app_state.hpp"
#include "app/store/audit.hpp"
#include "core/cutdown_delivery/remove_folder.hpp"
#include "core/json/form.hpp"

namespace vorn::app {

namespace {

BodyResult cutdown_undo(Call& call) {
  auto text = VORN_TRY(arg<std::string>(call, "folder"));
  auto folder = VORN_TRY(resolve_user_path(text));
  // Held until the command returns, so the claim covers both the removal and its record; a refused
  // claim ends the command before any file is removed.
  const auto undoing = VORN_TRY(claim_undo(call.app->state, folder));
  auto removed = VORN_TRY(cutdown_delivery::undo_cutdowns(folder));
  append_audit_record(AuditAction::CutdownsUndo, folder,
                      fmt::format("Removed the cutdowns ({} files)", removed.removed), removed.removed, std::nullopt);
  return json_result(RemovedAnswer{.removed = removed.removed, .folder_kept = removed.folder_kept});
}

BodyResult cutdown_cancel(Call& call) {
  // Only raises the flag: the null answer doesn't mean that the jobs have ended yet.
  call.app->state.cutdown_cancel.cancel();
  return null_result();
}

}  // namespace

void register_cutdown_job_commands(Dispatcher& dispatcher) {
  dispatcher.add({"cutdown_cancel", RunsOn::MainThread, cutdown_cancel, NoArgs{}});
  // Undoing reads and hashes every file the run made before removing it: hundreds of megabytes, often on a share.
  dispatcher.add({"cutdown_undo", RunsOn::Task, cutdown_undo, {"folder"}});
}

}  // namespace vorn::app
