#include "app/commands/organise.hpp"

#include <utility>
#include <variant>

#include <fmt/format.h>

#include "app/context.hpp"
#include "app/dispatch/dispatcher.hpp"
#include "app/paths.hpp"
#include "app/state/app_state.hpp"
#include "app/state/refresh_after_move.hpp"
#include "app/state/sample_scans.hpp"
#include "app/store/analysis_cache.hpp"
#include "app/store/audit.hpp"
#include "app/store/sample_cache.hpp"
#include "core/base/result.hpp"
#include "core/samples/corrections.hpp"
#include "core/samples/organise.hpp"
#include "core/tidy/records_json.hpp"
#include "core/tidy/undo.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kWriting = "Vorn is already writing files. Wait for it to finish.";

// What `run_organise` answers: {"type": "copy" or "inPlace", "result": …}.
struct OrganisedCopy {
  samples::CopyResult result;
};
struct OrganisedInPlace {
  tidy::MovedResult result;
};
using OrganiseOutcome = std::variant<OrganisedCopy, OrganisedInPlace>;

inline auto json_form(json::For<OrganiseOutcome>) {
  return json::adjacently_tagged<OrganiseOutcome>("OrganiseOutcome", "type", "result",
                                                  json::value_variant("copy", &OrganisedCopy::result),
                                                  json::value_variant("inPlace", &OrganisedInPlace::result));
}

struct OrganiseInputs {
  fs::path root;
  samples::OrganiseRequest request;
  std::vector<samples::SampleItem> samples;
};

// A copy's destination made a full, existing path; an in-place request as it
// came.
Result<samples::OrganiseRequest> resolve_copy_destination(samples::OrganiseRequest request) {
  if (auto* copy = std::get_if<samples::organise_mode::Copy>(&request.mode)) {
    auto destination = VORN_TRY(resolve_user_path(copy->destination));
    copy->destination = destination.native();
  }
  return request;
}

// Every check that comes before a busy flag is touched.
Result<OrganiseInputs> organise_inputs(Call& call) {
  auto root_text = VORN_TRY(arg<std::string>(call, "root"));
  auto request = VORN_TRY(arg<samples::OrganiseRequest>(call, "request"));
  auto root = VORN_TRY(resolve_user_path(root_text));
  auto resolved = VORN_TRY(resolve_copy_destination(std::move(request)));
  auto items = VORN_TRY(sample_scan_results(call.app->state, root));
  return OrganiseInputs{std::move(root), std::move(resolved), std::move(items)};
}

// After files of `root` moved in place (or back), the stored samples at a move's `from` are kept at its `to`, and
// the library's sample cache is rewritten from them under the same lock, so a scan stored meanwhile can't be
// overwritten on disk by this older list. Without a scan of the library in this run (an undo after a restart) the
// cache on disk follows the moves by itself, so the library index and the next scan never look for the files where
// they were. The suggested names follow only moves that renamed to Vorn's names (`names_follow`). Nothing happens
// without moves.
void remap_sample_scans(AppContext& app, const fs::path& root, std::span<const tidy::TidyMove> moves,
                        bool names_follow) {
  if (moves.empty()) return;
  const auto data_dir = app_data_dir();
  const fs::path models = app.resource_dir.empty() ? fs::path() : app.resource_dir / "models";
  const std::string build = analysis_cache_build(models_fingerprint(models));
  bool stored = false;
  app.state.sample_scans.with([&](auto& scans) {
    const auto entry = scans.find(root_key(root.string()));
    if (entry == scans.end()) return;
    stored = true;
    auto moved = samples::remap_cached_samples(root, entry->second, moves, names_follow);
    if (data_dir) write_sample_cache(*data_dir, root, build, moved);
    entry->second = std::move(moved);
  });
  if (stored || !data_dir) return;
  const auto cached = read_sample_cache(*data_dir, root, build);
  if (!cached.empty()) {
    write_sample_cache(*data_dir, root, build, samples::remap_cached_samples(root, cached, moves, names_follow));
  }
}

// The classes the user chose become corrections the next scans learn from; written in the background, and a
// failure only means nothing was learnt.
void learn_class_corrections(const samples::OrganiseRequest& request, std::span<const samples::SampleItem> items) {
  auto corrections = samples::collect_class_corrections(request.classes, items);
  const auto roaming = roaming_data_dir();
  if (corrections.empty() || !roaming) return;
  spawn_task([folder = *roaming, found = std::move(corrections)] {
    ignore_failure(samples::record_class_corrections(folder, found), "a class choice is not learnt");
  });
}

BodyResult plan_organise(Call& call) {
  auto inputs = VORN_TRY(organise_inputs(call));
  auto plan = VORN_TRY(samples::plan_organise_samples(inputs.root, inputs.request, inputs.samples));
  return json_result(plan);
}

BodyResult run_organise(Call& call) {
  auto inputs = VORN_TRY(organise_inputs(call));
  auto channel = VORN_TRY(channel_arg(call, "onEvent"));
  AppState& state = call.app->state;
  const bool in_place = std::holds_alternative<samples::organise_mode::InPlace>(inputs.request.mode);
  std::optional<BusyClaim> moving;
  if (in_place) {
    VORN_TRY(begin_in_place_move(state));
    moving.emplace(state.moving_in_place);
  }
  if (!claim(state.build_running)) return std::unexpected(message_error(std::string(kWriting)));
  BusyClaim writing(state.build_running);
  const CancelRegistration stop(state.build_cancel, "organise");

  // Planned again from the samples as they are now, never from the plan the
  // page last showed.
  auto plan = VORN_TRY(samples::plan_organise_samples(inputs.root, inputs.request, inputs.samples));
  // The classes the user chose are learnt once the run has succeeded, in either mode; a failed or stopped run
  // teaches nothing.
  if (in_place) {
    auto moved = samples::organise_in_place(inputs.root, plan);
    writing.release();
    moving.reset();
    if (!moved) return std::unexpected(moved.error());
    learn_class_corrections(inputs.request, inputs.samples);
    remap_sample_scans(*call.app, inputs.root, moved->moves, inputs.request.rename);
    // Favourites (and a folder scan of the same library, if any) follow the files too.
    refresh_after_move(*call.app, inputs.root, moved->moves);
    append_audit_record(AuditAction::Organise, inputs.root,
                        fmt::format("{} samples moved or renamed in place, with an undo log", moved->moved),
                        moved->moved, std::nullopt);
    return json_result(OrganiseOutcome{OrganisedInPlace{std::move(*moved)}});
  }
  if (plan.space_short) {
    return std::unexpected(message_error("Not enough free space there for the copy. Nothing was written."));
  }
  auto copied = samples::run_organise_copy(inputs.root, plan, *stop.flag(), channel.as_progress());
  writing.release();
  if (!copied) return std::unexpected(copied.error());
  learn_class_corrections(inputs.request, inputs.samples);
  call.app->grants.allow_folder(copied->out_dir);
  append_audit_record(AuditAction::Organise, inputs.root,
                      fmt::format("{} samples organised into a copy", copied->files), copied->files,
                      copied->out_dir.native());
  return json_result(OrganiseOutcome{OrganisedCopy{std::move(*copied)}});
}

BodyResult undo_organise(Call& call) {
  auto root_text = VORN_TRY(arg<std::string>(call, "root"));
  auto root = VORN_TRY(resolve_user_path(root_text));
  AppState& state = call.app->state;
  VORN_TRY(begin_in_place_move(state));
  BusyClaim moving(state.moving_in_place);
  auto restored = tidy::tidy_undo(root);
  moving.release();
  if (!restored) return std::unexpected(restored.error());
  remap_sample_scans(*call.app, root, restored->moves, false);
  refresh_after_move(*call.app, root, restored->moves);
  append_audit_record(AuditAction::OrganiseUndo, root,
                      fmt::format("{} samples put back where they were", restored->restored), restored->restored,
                      std::nullopt);
  return json_result(*restored);
}

BodyResult undo_organise_copy(Call& call) {
  auto folder_text = VORN_TRY(arg<std::string>(call, "outDir"));
  auto folder = VORN_TRY(resolve_user_path(folder_text));
  const auto undoing = VORN_TRY(claim_undo(call.app->state, folder));
  auto removed = VORN_TRY(samples::remove_organised_copy(folder));
  append_audit_record(AuditAction::OrganiseUndo, folder,
                      fmt::format("{} files of an organised copy removed", removed.removed), removed.removed,
                      std::nullopt);
  return json_result(removed);
}

}  // namespace

void register_organise_commands(Dispatcher& dispatcher) {
  dispatcher.add({"plan_organise", RunsOn::Task, plan_organise, {"root", "request"}});
  dispatcher.add({"run_organise", RunsOn::Task, run_organise, {"root", "request", "onEvent"}});
  dispatcher.add({"undo_organise", RunsOn::Task, undo_organise, {"root"}});
  dispatcher.add({"undo_organise_copy", RunsOn::Task, undo_organise_copy, {"outDir"}});
}

}  // namespace vorn::app
