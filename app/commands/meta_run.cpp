#include "app/commands/meta_run.hpp"

#include <optional>
#include <set>
#include <string>
#include <variant>
#include <vector>

#include <fmt/format.h>

#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/state/app_state.hpp"
#include "app/store/audit.hpp"
#include "core/base/text.hpp"
#include "core/metadata/apply_json.hpp"
#include "core/metadata/undo.hpp"
#include "core/metadata/write_run.hpp"
#include "core/os/file_lock.hpp"
#include "core/tidy/journal.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

// The answer of meta_run: each skipped file as a two-element array, its relative path and the reason.
struct WriteAnswer {
  std::uint64_t written = 0;
  std::string folder;
  std::vector<std::vector<std::string>> skipped;
};

auto json_form(json::For<WriteAnswer>) {
  using W = WriteAnswer;
  return json::record<W>("WriteResult", json::field("written", &W::written), json::field("folder", &W::folder),
                         json::field("skipped", &W::skipped));
}

Result<fs::path> path_arg(Call& call, std::string_view key) {
  auto text = VORN_TRY(arg<std::string>(call, key));
  return resolve_user_path(text);
}

// The copies' destination made full as every path from the page is: a relative one would land in whatever folder
// the program was started from, and its undo couldn't be asked for.
Result<void> resolve_destination(metadata::WriteRequest& request) {
  if (auto* copies = std::get_if<metadata::write_target::Copies>(&request.target)) {
    copies->destination = VORN_TRY(resolve_user_path(copies->destination.native()));
  }
  return {};
}

// The locks of a write or an undo into originals: the root's and that of each folder below it whose files it
// replaces, the locks a tidy takes too, so that a second Vorn (a window, a script's invoke) writing, undoing or
// tidying the same files from a folder above or below this one is refused as well. A folder that can't be locked
// for another reason (a network drive without locks) is written without one, as before.
Result<std::vector<os::FileLock>> lock_folders(const fs::path& root, const std::vector<std::string>& rel_paths) {
  std::vector<fs::path> files;
  for (const auto& rel_path : rel_paths) {
    fs::path file = (root / rel_path).lexically_normal();
    const auto below = file.parent_path().lexically_relative(root);
    if (!below.empty() && *below.begin() != "..") files.push_back(std::move(file));
  }
  return tidy::lock_folders_of(root, files);
}

BodyResult meta_plan(Call& call) {
  auto root_text = VORN_TRY(arg<std::string>(call, "root"));
  auto request = VORN_TRY(arg<metadata::WriteRequest>(call, "request"));
  auto root = VORN_TRY(resolve_user_path(root_text));
  VORN_TRY(resolve_destination(request));
  auto plan = VORN_TRY(metadata::plan_tag_writes(root, request));
  return json_result(plan);
}

BodyResult meta_run(Call& call) {
  auto root_text = VORN_TRY(arg<std::string>(call, "root"));
  auto request = VORN_TRY(arg<metadata::WriteRequest>(call, "request"));
  auto channel = VORN_TRY(channel_arg(call, "onEvent"));
  auto root = VORN_TRY(resolve_user_path(root_text));
  VORN_TRY(resolve_destination(request));

  // A write into originals reads each file, tags a copy and puts it in the file's place: two at once would each
  // put back a copy of the file as it was before the other, and one's tags would be lost while both said written.
  // Tidying, organising and undoing move the same files, so they share the claim, and none starts while a scan
  // reads the files.
  // The claim only knows this process: the folders' own locks keep out a write or an undo that another Vorn (a
  // second window, a script's invoke) runs on the same files.
  AppState& state = call.app->state;
  std::optional<BusyClaim> moving;
  std::vector<os::FileLock> folder_locks;
  if (std::holds_alternative<metadata::write_target::InPlace>(request.target)) {
    VORN_TRY(begin_in_place_move(state));
    moving.emplace(state.moving_in_place);
    std::vector<std::string> rel_paths;
    rel_paths.reserve(request.items.size());
    for (const auto& item : request.items) rel_paths.push_back(item.rel_path);
    folder_locks = VORN_TRY(lock_folders(root, rel_paths));
  }

  // This run's own stop flag: a Stop sent before it started can't end it.
  const CancelRegistration stop(state.meta_cancel, kMetaJobKind);
  const metadata::TagWriteJob job{root, channel.as_progress(), stop.flag().get()};
  auto result = VORN_TRY(metadata::run_tag_writes(job, request));

  std::string summary = fmt::format("Tags written into {} files", result.written);
  if (!result.skipped.empty()) summary += fmt::format(", {} skipped", result.skipped.size());
  append_audit_record(AuditAction::MetadataWrite, root, std::move(summary), result.written, result.folder);

  WriteAnswer answer{result.written, path_text(result.folder), {}};
  for (auto& [rel_path, reason] : result.skipped) answer.skipped.push_back({std::move(rel_path), std::move(reason)});
  return json_result(answer);
}

BodyResult meta_cancel(Call& call) {
  call.app->state.meta_cancel.cancel(kMetaJobKind);
  return null_result();
}

BodyResult meta_undo_copies(Call& call) {
  auto out_dir = VORN_TRY(path_arg(call, "outDir"));
  const auto undoing = VORN_TRY(claim_undo(call.app->state, out_dir));
  auto removed = VORN_TRY(metadata::undo_tagged_copies(out_dir));
  append_audit_record(AuditAction::MetadataUndo, out_dir, fmt::format("{} tagged copies removed", removed.removed),
                      removed.removed, std::nullopt);
  return json_result(removed);
}

BodyResult meta_can_undo(Call& call) {
  auto root = VORN_TRY(path_arg(call, "root"));
  return json_result(metadata::can_undo_in_place(root).has_value());
}

BodyResult meta_undo_in_place(Call& call) {
  auto root = VORN_TRY(path_arg(call, "root"));
  // Putting originals back replaces files in place: two undos over one backup set would both put back the same
  // files and save its journal over each other, and a scan or a tidy beside it would read or move them half-way.
  AppState& state = call.app->state;
  VORN_TRY(begin_in_place_move(state));
  BusyClaim moving(state.moving_in_place);
  // The set the undo takes names the files it puts back: their folders are locked with the root's.
  std::vector<std::string> rel_paths;
  if (const auto set = metadata::can_undo_in_place(root)) {
    for (const auto& entry : set->journal.entries) rel_paths.push_back(entry.rel_path);
  }
  auto folder_locks = VORN_TRY(lock_folders(root, rel_paths));
  auto restored = VORN_TRY(metadata::restore_from_backup(root));
  folder_locks.clear();
  moving.release();
  std::string summary = fmt::format("{} files put back from the backup", restored.restored);
  if (!restored.skipped.empty()) {
    summary += fmt::format(", {} changed since and left as they are", restored.skipped.size());
  }
  if (!restored.failed.empty()) summary += fmt::format(", {} couldn't be put back", restored.failed.size());
  if (restored.warning) summary += "; the backup's journal couldn't be updated";
  append_audit_record(AuditAction::MetadataUndo, root, std::move(summary), restored.restored, std::nullopt);
  return json_result(restored);
}

}  // namespace

void register_meta_run_commands(Dispatcher& dispatcher) {
  dispatcher.add({"meta_plan", RunsOn::Task, meta_plan, {"root", "request"}});
  dispatcher.add({"meta_run", RunsOn::Task, meta_run, {"root", "request", "onEvent"}});
  dispatcher.add({"meta_cancel", RunsOn::MainThread, meta_cancel, NoArgs{}});
  dispatcher.add({"meta_undo_copies", RunsOn::Task, meta_undo_copies, {"outDir"}});
  dispatcher.add({"meta_can_undo", RunsOn::MainThread, meta_can_undo, {"root"}});
  dispatcher.add({"meta_undo_in_place", RunsOn::Task, meta_undo_in_place, {"root"}});
}

}  // namespace vorn::app
