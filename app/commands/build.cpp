#include "app/commands/build.hpp"

#include <fmt/format.h>

#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/state/app_state.hpp"
#include "app/store/audit.hpp"
#include "core/base/result.hpp"
#include "core/os/process.hpp"
#include "core/review/mix.hpp"
#include "core/session/build.hpp"
#include "core/session/build_json.hpp"
#include "core/session/planner.hpp"
#include "core/session/planner_json.hpp"
#include "core/session/share.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBuildRunning = "A build is already running.";
constexpr std::string_view kFolderGone = "The session folder has gone. Bounce again to zip it.";
// A zip reads the session folder file by file while an undo removes it: the zip would be left complete where the
// folder had been, after the undo said it removed everything. The one asked second is refused.
constexpr std::string_view kBeingZipped =
    "This session is being zipped. Wait for the zip to finish, or stop it, then undo.";
constexpr std::string_view kBeingUndone = "Vorn is removing this session, so it can't be zipped.";
constexpr std::string_view kNoMailApp =
    "Couldn't open your mail app. Copy the file instead and paste it into an email, or drag it in.";
constexpr std::string_view kCopyFailed = "Couldn't copy the file. Drag it instead.";
constexpr std::string_view kNoClipboard =
    "Copying files needs the Vorn window. Drag the file or show it in its folder instead.";

// A build request as the job sees it: the root, the destination and the template made full, existing paths, and
// the assets of the root's last scan. Every check here comes before any busy flag is touched.
struct PreparedBuild {
  fs::path root;
  session::BuildRequest request;
  std::vector<scan::Asset> assets;
};

Result<PreparedBuild> prepare_build(AppState& state, const std::string& root_text, session::BuildRequest request) {
  auto root = VORN_TRY(resolve_user_path(root_text));
  auto destination = VORN_TRY(resolve_user_path(request.destination.native()));
  request.destination = std::move(destination);
  if (request.profile.template_path) {
    auto template_path = VORN_TRY(resolve_user_path(request.profile.template_path->native()));
    request.profile.template_path = std::move(template_path);
  }
  auto assets = VORN_TRY(scan_results(state, root));
  return PreparedBuild{std::move(root), std::move(request), std::move(assets)};
}

// Planned afresh from the folder and the request as they are now, with the folder's own session mix.
Result<daw::BuildPlan> plan_for(const PreparedBuild& build) {
  auto mix = VORN_TRY(review::read_session_mix(build.root));
  return session::build_plan(build.request, build.assets, std::move(mix));
}

BodyResult plan_build(Call& call) {
  auto root = VORN_TRY(arg<std::string>(call, "root"));
  auto request = VORN_TRY(arg<session::BuildRequest>(call, "request"));

  auto build = VORN_TRY(prepare_build(call.app->state, root, std::move(request)));
  auto plan = VORN_TRY(plan_for(build));
  return json_result(plan);
}

BodyResult run_build(Call& call) {
  auto root = VORN_TRY(arg<std::string>(call, "root"));
  auto request = VORN_TRY(arg<session::BuildRequest>(call, "request"));
  auto channel = VORN_TRY(channel_arg(call, "onEvent"));

  AppState& state = call.app->state;
  auto build = VORN_TRY(prepare_build(state, root, std::move(request)));

  if (!claim(state.build_running)) return std::unexpected(message_error(std::string(kBuildRunning)));
  BusyClaim running(state.build_running);
  // This build's own stop flag: a Stop sent before it started, or aimed at another kind of job, can't end it.
  const CancelRegistration stop(state.build_cancel, "build");

  const auto plan = plan_for(build);
  Result<session::BuildOutcome> outcome =
      plan ? session::build_session(*plan, build.root, *stop.flag(), channel.as_progress())
           : std::unexpected(plan.error());
  running.release();
  if (!outcome) return std::unexpected(outcome.error());
  // The page opens the report and reveals the session from the answer.
  call.app->grants.allow_folder(outcome->out_dir);

  append_audit_record(AuditAction::Build, build.root,
                      fmt::format("{} files bounced, every one checked after writing", outcome->files), outcome->files,
                      outcome->out_dir);
  return json_result(*outcome);
}

BodyResult undo_build(Call& call) {
  auto out_dir_text = VORN_TRY(arg<std::string>(call, "outDir"));
  auto out_dir = VORN_TRY(resolve_user_path(out_dir_text));
  const auto undoing = VORN_TRY(claim_undo(call.app->state, out_dir));
  const FolderClaim unzipped(call.app->state.zipping, fs::path(root_key(out_dir.string())));
  if (!unzipped.claimed()) return std::unexpected(message_error(std::string(kBeingZipped)));
  auto removed = VORN_TRY(session::build_undo(out_dir));
  append_audit_record(AuditAction::BuildUndo, out_dir, fmt::format("{} files Vorn wrote were removed", removed.removed),
                      removed.removed, std::nullopt);
  return json_result(removed);
}

BodyResult zip_session_body(Call& call) {
  auto out_dir_text = VORN_TRY(arg<std::string>(call, "outDir"));
  auto channel = VORN_TRY(channel_arg(call, "onProgress"));

  auto folder = VORN_TRY(resolve_user_path(out_dir_text));
  std::error_code ec;
  if (fs::symlink_status(folder, ec).type() != fs::file_type::directory) {
    return std::unexpected(message_error(std::string(kFolderGone)));
  }

  // Zipping holds the build flag like a build: each job then has its own Stop, and a zip can't start while a
  // build is still writing the folder it would pack.
  AppState& state = call.app->state;
  if (!claim(state.build_running)) return std::unexpected(message_error(std::string(kBuildRunning)));
  BusyClaim running(state.build_running);
  // A zip of this folder would hold the build flag too, so only its undo can hold the folder now.
  const FolderClaim zipping(state.zipping, fs::path(root_key(folder.string())));
  if (!zipping.claimed()) return std::unexpected(message_error(std::string(kBeingUndone)));
  const CancelRegistration stop(state.build_cancel, "zip");

  auto zip = session::zip_session(folder, *stop.flag(), channel.as_progress());
  running.release();
  if (!zip) return std::unexpected(zip.error());
  call.app->grants.allow_file(*zip);
  return json_result(*zip);
}

BodyResult share_by_mail(Call& call) {
  auto path_text = VORN_TRY(arg<std::string>(call, "path"));
  auto path = VORN_TRY(resolve_user_path(path_text));
  VORN_TRY(open_mail_with_attachment(path, os::system_program_folders()));
  return null_result();
}

// Runs on the main thread: in window mode that is GTK's, the only thread that may own the clipboard.
BodyResult copy_file_to_clipboard(Call& call) {
  auto path_text = VORN_TRY(arg<std::string>(call, "path"));
  auto path = VORN_TRY(resolve_user_path(path_text));
  if (!call.app->copy_file_to_clipboard) return std::unexpected(message_error(std::string(kNoClipboard)));
  if (!call.app->copy_file_to_clipboard(path)) return std::unexpected(message_error(std::string(kCopyFailed)));
  return null_result();
}

}  // namespace

Result<void> open_mail_with_attachment(const fs::path& file, std::span<const fs::path> tool_folders) {
  const auto refused = [] { return std::unexpected(message_error(std::string(kNoMailApp))); };
  const auto tool = os::system_program("xdg-email", tool_folders);
  if (!tool) return refused();
  // One argument per value, never a shell line: whatever the file is called, it is attached and nothing runs.
  os::Command command;
  command.program = *tool;
  command.args = {"--attach", file.native()};
  const auto ran = os::run_until_exit(command);
  if (!ran || !ran->status.success()) return refused();
  return {};
}

void register_build_commands(Dispatcher& dispatcher) {
  dispatcher.add({"plan_build", RunsOn::Task, plan_build, {"root", "request"}});
  dispatcher.add({"run_build", RunsOn::Task, run_build, {"root", "request", "onEvent"}});
  dispatcher.add({"undo_build", RunsOn::Task, undo_build, {"outDir"}});
  dispatcher.add({"zip_session", RunsOn::Task, zip_session_body, {"outDir", "onProgress"}});
  dispatcher.add({"share_by_mail", RunsOn::Task, share_by_mail, {"path"}});
  dispatcher.add({"copy_file_to_clipboard", RunsOn::MainThread, copy_file_to_clipboard, {"path"}});
}

}  // namespace vorn::app
