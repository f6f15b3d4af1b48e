#include "app/commands/scan.hpp"

#include <optional>
#include <unordered_map>

#include "app/commands/register.hpp"
#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/store/analysis_cache.hpp"
#include "core/analysis/onnx_network.hpp"
#include "core/audio/decoder_library.hpp"
#include "core/base/result.hpp"
#include "core/lexicon/labels_json.hpp"
#include "core/scan/folder.hpp"
#include "core/scan/progress.hpp"
#include "core/tidy/undo.hpp"

namespace vorn::app {

namespace {

std::filesystem::path models_folder(const AppContext& app) {
  return app.resource_dir.empty() ? std::filesystem::path() : app.resource_dir / "models";
}

std::string cache_build(const AppContext& app) { return analysis_cache_build(models_fingerprint(models_folder(app))); }

BodyResult scan_folder(Call& call) {
  AppContext& app = *call.app;
  auto root_text = VORN_TRY(arg<std::string>(call, "root"));
  auto terms = VORN_TRY(arg<std::optional<std::vector<lexicon::UserTerm>>>(call, "terms"));
  auto channel = VORN_TRY(channel_arg(call, "onEvent"));

  const auto root = VORN_TRY(resolve_user_path(root_text));

  AppState& state = app.state;
  if (!claim(state.scan_running)) {
    return std::unexpected(message_error("A scan is already running. Stop it or wait for it to finish."));
  }
  BusyClaim running(state.scan_running);
  if (state.moving_in_place.load()) {
    return std::unexpected(message_error("Vorn is moving files in place. Scan again once it has finished."));
  }
  // This scan's own stop flag: a Stop sent before it started, or aimed at another job, can't end it.
  const CancelRegistration stop(state.scan_cancel, "scan");

  std::optional<StoredScan> previous = stored_scan(state, root);
  if (!previous) {
    auto data_dir = app_data_dir();
    previous = data_dir ? read_analysis_cache(*data_dir, root, cache_build(app)) : StoredScan{};
  }

  auto outcome =
      scan_folder_run(root, terms.value_or(std::vector<lexicon::UserTerm>{}), *previous, *stop.flag(), channel);
  running.release();
  if (!outcome) return std::unexpected(outcome.error());

  // A scan whose results couldn't all be kept (files counted, nothing stored) leaves the earlier ones in place
  // rather than replacing them with nothing. Without the decoder library every compressed file was found
  // unreadable, and without the networks library the models heard nothing, which is no fact about the files: the
  // process keeps such records, the analysis cache doesn't, so the next scan with the libraries in place hears them.
  const bool kept_whole = !(outcome->assets.empty() && outcome->summary.files > 0);
  const bool libraries_loaded = !audio::decoder_library_failed() && !analysis::networks_library_failed();
  if (!outcome->summary.cancelled && kept_whole) {
    if (auto data_dir = app_data_dir(); data_dir && libraries_loaded) {
      spawn_task([dir = *data_dir, root, build = cache_build(app), copy = outcome->assets] {
        write_analysis_cache(dir, root, build, copy);
      });
    }
    store_scan(state, root, std::move(outcome->assets));
  }
  return json_result(outcome->summary);
}

BodyResult cancel_family(Call& call, CancelFamily AppState::*family) {
  // An optional `job` aims the Stop at one kind of job of the family; without it every running job stops.
  auto job = VORN_TRY(arg<std::optional<std::string>>(call, "job"));
  (call.app->state.*family).cancel(job ? std::optional<std::string_view>(*job) : std::nullopt);
  return null_result();
}

}  // namespace

Result<ScanOutcome> scan_folder_run(const std::filesystem::path& root, std::vector<lexicon::UserTerm> terms,
                                    const StoredScan& previous, const std::atomic<bool>& cancel,
                                    const Channel& channel) {
  scan::ScanOptions options;
  options.terms = std::move(terms);
  scan::ScanResults<scan::Asset> results;
  const scan::ScanSink sink = scan::folder_scan_sink(channel.as_progress(), results);

  // A tidy cut short left files under parked names; they go back before anything is listed.
  std::vector<std::string> recovered = tidy::recover_interrupted_tidy(root);
  auto walked = VORN_TRY(scan::walk_scan_folder(root, options, cancel, sink));

  ScanOutcome outcome;
  ScanSummary& summary = outcome.summary;
  summary.root = root.string();
  summary.recovered = std::move(recovered);
  summary.skipped = walked.skipped;
  if (walked.cancelled) {
    summary.cancelled = true;
    sink(scan::scan_event::Stage{"done"});
    return outcome;
  }

  const std::unordered_map<std::string, scan::Asset> earlier(previous.begin(), previous.end());
  scan::ScanCounters counters;
  const auto assets = scan::scan_folder_worker({.files = walked.files,
                                                .previous = earlier,
                                                .size_counts = walked.size_counts,
                                                .options = options,
                                                .cancel = cancel,
                                                .counters = counters,
                                                .sink = sink});
  for (const auto& asset : assets) {
    if (!asset) continue;
    ++summary.files;
    switch (asset->kind) {
      case scan::AssetKind::Audio: ++summary.audio; break;
      case scan::AssetKind::Video: ++summary.video; break;
      case scan::AssetKind::Midi: ++summary.midi; break;
      case scan::AssetKind::Archive: ++summary.archives; break;
      case scan::AssetKind::Unknown: ++summary.unknown; break;
    }
  }
  summary.reused = counters.reused.load();
  summary.cancelled = cancel.load();
  sink(scan::scan_event::Stage{"done"});
  if (!summary.cancelled && !results.broken()) outcome.assets = results.records();
  return outcome;
}

void register_scan_commands(Dispatcher& dispatcher) {
  dispatcher.add({"scan_folder", RunsOn::Task, scan_folder, {"root", optional_arg("terms"), "onEvent"}});
}

void register_cancel_commands(Dispatcher& dispatcher) {
  dispatcher.add({"cancel_scan",
                  RunsOn::MainThread,
                  [](Call& call) { return cancel_family(call, &AppState::scan_cancel); },
                  {optional_arg("job")}});
  dispatcher.add({"cancel_build",
                  RunsOn::MainThread,
                  [](Call& call) { return cancel_family(call, &AppState::build_cancel); },
                  {optional_arg("job")}});
}

}  // namespace vorn::app
