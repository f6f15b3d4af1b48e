#include "app/commands/samples.hpp"

#include <system_error>

#include "app/commands/register.hpp"
#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/state/sample_scans.hpp"
#include "app/store/analysis_cache.hpp"
#include "app/store/sample_cache.hpp"
#include "core/audio/decoder_library.hpp"
#include "core/samples/corrections.hpp"
#include "core/samples/duplicates.hpp"
#include "core/samples/library_scan.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

std::string cache_build(const AppContext& app) {
  return analysis_cache_build(models_fingerprint(app.resource_dir.empty() ? fs::path() : app.resource_dir / "models"));
}

BodyResult scan_samples(Call& call) {
  AppContext& app = *call.app;
  auto root_text = VORN_TRY(arg<std::string>(call, "root"));
  auto channel = VORN_TRY(channel_arg(call, "onEvent"));
  const fs::path root = VORN_TRY(resolve_user_path(root_text));
  std::error_code ec;
  if (!fs::is_directory(root, ec)) return std::unexpected(message_error("Choose a folder or drive of samples."));
  // The page is given every folder it scans so that it can play the sounds; the whole file system or the home folder
  // itself would hand it every file the user has, so such a scan is refused before anything is read. A drive of its
  // own mounted somewhere (a sample SSD, a partition at ~/Samples) is a library the user chose, and is scanned.
  if (!grantable_folder(root) && !mounted_disk_folder(root)) {
    return std::unexpected(
        message_error("Vorn won't scan a whole disk or your home folder itself. Choose the folder of samples in it."));
  }

  AppState& state = app.state;
  if (!claim(state.scan_running)) {
    return std::unexpected(message_error("A scan is already running. Stop it or wait for it to finish."));
  }
  BusyClaim running(state.scan_running);
  if (state.moving_in_place.load()) {
    return std::unexpected(message_error("Vorn is moving files in place. Scan again once it has finished."));
  }
  // This scan's own stop flag: a Stop sent before it started, or aimed at a folder scan, can't end it.
  const CancelRegistration stop(state.scan_cancel, "samples");
  app.grants.allow_folder(root);
  if (auto roaming = roaming_data_dir()) samples::set_sample_types_dir(*roaming);

  std::optional<StoredSampleScan> previous = stored_sample_scan(state, root);
  if (!previous) {
    auto data_dir = app_data_dir();
    previous = data_dir ? read_sample_cache(*data_dir, root, cache_build(app)) : StoredSampleScan{};
  }
  const progress::ProgressChannel progress = channel.as_progress();
  const scan::SampleScanSink sink = [&progress](const scan::SampleScanEvent& event) {
    progress::send_progress(progress, event);
  };
  auto outcome = samples::scan_sample_library(root, *previous, *stop.flag(), sink);
  if (!outcome) return std::unexpected(outcome.error());

  if (!outcome->summary.cancelled) {
    // The cache write's turn is taken while this scan still holds off every move in place (they wait for
    // `scan_running`), so a move's own cache write, made after it, always has the later turn, and this write,
    // however late its task runs, never puts the paths from before the move back.
    const std::uint64_t turn = sample_cache_turn();
    // Without the decoder library every compressed file was found unreadable, which is no fact about the files:
    // the process keeps such items, the cache doesn't.
    if (auto data_dir = app_data_dir(); data_dir && !audio::decoder_library_failed()) {
      spawn_task([dir = *data_dir, root, build = cache_build(app), copy = outcome->items, turn] {
        write_sample_cache(dir, root, build, copy, turn);
      });
    }
    store_sample_scan(state, root, std::move(outcome->items));
  }
  running.release();
  return json_result(outcome->summary);
}

BodyResult sample_duplicates(Call& call) {
  auto root_text = VORN_TRY(arg<std::string>(call, "root"));
  const fs::path root = VORN_TRY(resolve_user_path(root_text));
  const auto items = VORN_TRY(sample_scan_results(call.app->state, root));
  return json_result(samples::find_sample_duplicates(items));
}

}  // namespace

void register_sample_commands(Dispatcher& dispatcher) {
  dispatcher.add({"scan_samples", RunsOn::Task, scan_samples, {"root", "onEvent"}});
  dispatcher.add({"sample_duplicates", RunsOn::Task, sample_duplicates, {"root"}});
}

}  // namespace vorn::app
