/*
 * Lets the page see a track's possible edits and hear them. Each command first checks that the
 * folder is one the page was granted, gets the track's shared analysis, applies the saved choices
 * and answers with JSON text joined from pieces or written whole. The two that make audio also
 * prepare the output folder up front and do their rendering on the cutdown pool. Only the preview
 * may analyse a folder afresh, so the other two depend on an analysis that is already there.
 */
#include "app/commands/cutdown_preview.hpp"

#include <array>
#include <atomic>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "app/commands/cutdown_screen.hpp"
#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/state/cutdown_analysis.hpp"
#include "app/store/cutdown_files.hpp"
#include "core/base/error.hpp"
#include "core/cutdown/pool.hpp"
#include "core/cutdown/render_profiles.hpp"
#include "core/cutdown_delivery/delivery.hpp"
#include "core/edits/another_edit.hpp"
#include "core/edits/find_edits.hpp"
#include "core/edits/planner.hpp"
#include "core/edits/preview.hpp"
#include "core/json/error.hpp"
#include "core/json/json.hpp"
#include "core/os/disk.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

constexpr std::array<double, 3> kDefaultLengths = {60, 30, 15};
constexpr std::string_view kNoCacheFolder = "Vorn's cache folder isn't available.";

// A piece of the answer's JSON, or the writer's error: a path that isn't UTF-8 can't be written.
Result<std::string> written(std::expected<std::string, json::Error> text) {
  if (!text) return std::unexpected(json::to_core_error(text.error()));
  return std::move(*text);
}

// The folder auditions are written to, made and granted to the page's player.
Result<fs::path> audition_folder(Call& call) {
  const auto cutdowns = cutdowns_dir();
  if (!cutdowns) return std::unexpected(message_error(std::string(kNoCacheFolder)));
  const fs::path folder = *cutdowns / "audition";
  // Made before it is granted, so a folder that can't be made is never granted. Both steps run on
  // each call, so a folder removed in between is put back.
  VORN_TRY(os::make_folders(folder));
  call.app->grants.allow_folder(folder);
  return folder;
}

BodyResult cutdown_preview(Call& call) {
  const auto folder_text = VORN_TRY(arg<std::string>(call, "folder"));
  const auto lengths = VORN_TRY(arg<std::optional<std::vector<double>>>(call, "lengths"));
  const fs::path folder = VORN_TRY(granted_track_folder(call, folder_text));

  // Registered before the analysis, which may be long, so that a stop can reach it; the named
  // local keeps the registration until the command returns.
  const CancelRegistration job = register_cutdown_job(call.app->state);
  const SharedAnalysedTrack planner = VORN_TRY(cutdown_analysis(*call.app, folder, {.may_analyse = true}, *job.flag()));
  // The defaults stand in only when no list was sent: an empty list stays empty, and [45] asks for
  // 45 alone, not for 45 beside 60, 30 and 15.
  const std::vector<double> asked =
      lengths.value_or(std::vector<double>(kDefaultLengths.begin(), kDefaultLengths.end()));
  edits::TrackMap map = VORN_TRY(edits::cutdown_preview_map(*planner, asked, load_cutdown_choices()));
  // The roles are settled with the prepared stems, which every later render of the track reuses.
  const cutdown::PreparedStems& prepared = planner->prepared(cutdown::spectral_shape_measures());
  // Replaces the roles the map came with by those of the prepared stems, one pair of stem and
  // reason for each entry; without the clearing, the new pairs would follow the old ones.
  map.roles.clear();
  for (const structure::RoleReason& reason : prepared.roles.why) map.roles.emplace_back(reason.stem, reason.why);
  return written(edits::track_map_json(map));
}

BodyResult cutdown_audition(Call& call) {
  const auto folder_text = VORN_TRY(arg<std::string>(call, "folder"));
  const auto choice = VORN_TRY(arg<cutdown_delivery::Choice>(call, "choice"));
  const auto mix = VORN_TRY(arg<std::string>(call, "mixType"));
  const auto stems_key = VORN_TRY(arg<std::optional<std::string>>(call, "stemsKey"));
  const fs::path folder = VORN_TRY(granted_track_folder(call, folder_text));
  const fs::path auditions = VORN_TRY(audition_folder(call));

  // An audition can't be stopped: nothing raises this flag.
  const std::atomic<bool> never{false};
  const SharedAnalysedTrack planner =
      VORN_TRY(cutdown_analysis(*call.app, folder, {.may_analyse = false, .stems_key = stems_key}, never));
  const fs::path path = audition_file_path(auditions, mix);
  const edits::ChoicePreferences preferences = load_cutdown_choices();
  const edits::MadeCutdown made = VORN_TRY(cutdown::run_on_cutdown_pool(
      [&] { return cutdown_delivery::cutdown_audition_job(*planner, choice, mix, path, preferences); }));

  const std::string path_json = VORN_TRY(written(json::write_compact(path.string())));
  const std::string made_json = VORN_TRY(written(edits::made_cutdown_json(made)));
  // Both pieces are already JSON, the path with its quotes and escapes, so they are joined as they
  // stand; quoting them again here would spoil the answer.
  return R"({"path":)" + path_json + R"(,"made":)" + made_json + "}";
}

// The answer's `tried`: the found edit as the track map shows a candidate made on request, its made cutdown, why
// none was found, and the edits that failed their join checks on the way.
Result<std::string> tried_json(const edits::TriedEdit& tried) {
  // Stays the JSON word null when there is no edit, so the key is present in each answer and the
  // object stays valid.
  std::string edit = "null";
  if (tried.edit) {
    edits::CandidateView view = edits::preview_candidate(*tried.edit);
    view.asked = true;
    edit = VORN_TRY(written(edits::candidate_view_json(view)));
  }
  std::string made = "null";
  if (tried.made) {
    made = VORN_TRY(written(edits::made_cutdown_json(*tried.made)));
  }
  const std::string none = VORN_TRY(written(json::write_compact(tried.none)));
  const std::string failed = VORN_TRY(written(json::write_compact(tried.failed)));
  return R"({"edit":)" + edit + R"(,"made":)" + made + R"(,"none":)" + none + R"(,"failed":)" + failed + "}";
}

BodyResult cutdown_another(Call& call) {
  const auto folder_text = VORN_TRY(arg<std::string>(call, "folder"));
  const auto ask = VORN_TRY(arg<edits::Ask>(call, "ask"));
  const auto mix = VORN_TRY(arg<std::string>(call, "mixType"));
  const auto stems_key = VORN_TRY(arg<std::optional<std::string>>(call, "stemsKey"));
  const fs::path folder = VORN_TRY(granted_track_folder(call, folder_text));
  const fs::path auditions = VORN_TRY(audition_folder(call));

  const CancelRegistration job = register_cutdown_job(call.app->state);
  // Refers to the flag `job` registered and goes to both the analysis and the pool work, so one
  // stop reaches either stage; `job` has to outlive them.
  const std::atomic<bool>& cancel = *job.flag();
  const SharedAnalysedTrack planner =
      VORN_TRY(cutdown_analysis(*call.app, folder, {.may_analyse = false, .stems_key = stems_key}, cancel));
  const fs::path path = audition_file_path(auditions, mix);
  const edits::ChoicePreferences preferences = load_cutdown_choices();
  const edits::TriedEdit tried = VORN_TRY(cutdown::run_on_cutdown_pool(
      [&] { return cutdown_delivery::cutdown_another_job(*planner, ask, preferences, cancel, mix, path); }));

  // The audition is on disk only when an edit was made and rendered.
  std::string path_json = "null";
  // An edit that was made but not rendered still goes back under `tried`, with a null path so that
  // the page isn't sent to a file that wasn't written.
  if (tried.made && tried.renders) path_json = VORN_TRY(written(json::write_compact(path.string())));
  const std::string tried_text = VORN_TRY(tried_json(tried));
  return R"({"path":)" + path_json + R"(,"tried":)" + tried_text + "}";
}

}  // namespace

void register_cutdown_preview_commands(Dispatcher& dispatcher) {
  // The names here are those the bodies read with `arg`, and the ones read as `std::optional` are
  // marked optional; the two have to change together.
  dispatcher.add({"cutdown_preview", RunsOn::Task, cutdown_preview, {"folder", optional_arg("lengths")}});
  dispatcher.add(
      {"cutdown_audition", RunsOn::Task, cutdown_audition, {"folder", "choice", "mixType", optional_arg("stemsKey")}});
  dispatcher.add(
      {"cutdown_another", RunsOn::Task, cutdown_another, {"folder", "ask", "mixType", optional_arg("stemsKey")}});
}

}  // namespace vorn::app
