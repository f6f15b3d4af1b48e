#include "app/commands/delivery_batch.hpp"

#include <algorithm>
#include <filesystem>
#include <numeric>
#include <string>
#include <system_error>
#include <vector>

#include <fmt/format.h>

#include "app/context.hpp"
#include "app/paths.hpp"
#include "app/store/audit.hpp"
#include "core/base/blake3.hpp"
#include "core/base/text.hpp"
#include "core/batch/batch.hpp"
#include "core/batch/batch_json.hpp"
#include "core/batch/delivery_folders.hpp"
#include "core/batch/watch.hpp"
#include "core/os/disk.hpp"
#include "core/os/file_lock.hpp"

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kLookRunning =
    "A look at this watch folder is still running. The next one follows when it has finished.";

// Progress of a batch or a watch look, as the page's channel takes it.
delivery::BatchEventSink events_to(const Channel& channel) {
  return [channel](const delivery::BatchEvent& event) { channel.send(event); };
}

BodyResult batch_list(Call& call) {
  auto text = VORN_TRY(arg<std::string>(call, "parent"));
  const fs::path parent = VORN_TRY(resolve_user_path(text));
  return json_result(VORN_TRY(delivery::list_delivery_folders(parent)));
}

// A folder of the batch as it is now, or, when it can't be reached, as the page named it: a delivery removed,
// locked or on a drive gone since it was listed is noted as one that couldn't be checked and the batch goes on with
// the rest, and a reports folder gone is refused with the batch's own sentence, which says which folder to choose
// again. Only a name with no "." or ".." in it is kept so: the system reads such a name as it stands, where
// "link/../A" would be read through the link and the name's own "A" would be another folder.
Result<fs::path> batch_folder(std::string_view text) {
  auto folder = resolve_user_path(text);
  if (folder || !is_full_path(text) || text.find('\0') != std::string_view::npos) return folder;
  const fs::path given(std::string{text});
  if (std::ranges::any_of(given, [](const fs::path& part) { return part == "." || part == ".."; })) return folder;
  // The part that is there as the system reads it (through its links), the rest as named: one gone folder named
  // through a link and not is one delivery.
  std::error_code ec;
  fs::path named = fs::weakly_canonical(given, ec);
  if (ec) named = given.lexically_normal();
  // "/x/Gone/" and "/x/Gone" are one delivery.
  if (named.filename().empty()) named = named.parent_path();
  return named;
}

BodyResult batch_run(Call& call) {
  auto folder_texts = VORN_TRY(arg<std::vector<std::string>>(call, "folders"));
  auto options = VORN_TRY(arg<delivery::BatchOptions>(call, "options"));
  auto channel = VORN_TRY(channel_arg(call, "onEvent"));
  options.output = VORN_TRY(batch_folder(path_text(options.output)));
  std::vector<fs::path> folders;
  folders.reserve(folder_texts.size());
  for (const auto& text : folder_texts) {
    // One folder named twice ("/x/A" and "/x/A/", or through a link) is checked once.
    auto folder = VORN_TRY(batch_folder(text));
    if (std::ranges::find(folders, folder) == folders.end()) folders.push_back(std::move(folder));
  }

  const CancelRegistration job(call.app->state.batch_cancel, "batch");
  const std::atomic<bool>& cancel = *job.flag();
  const auto result = VORN_TRY(delivery::run_batch(folders, options, events_to(channel), cancel));
  call.app->grants.allow_folder(result.out_dir);
  const std::uint64_t files = std::accumulate(result.items.begin(), result.items.end(), std::uint64_t{0},
                                              [](std::uint64_t sum, const auto& item) { return sum + item.files; });
  append_audit_record(AuditAction::BatchCheck, result.out_dir,
                      fmt::format("{} deliveries checked against {} (revision {}): {} passed, {} failed, {} couldn't "
                                  "be checked",
                                  result.items.size(), result.spec_name, result.spec_revision, result.passed,
                                  result.failed, result.errors),
                      files, result.out_dir);
  return json_result(result);
}

BodyResult batch_cancel(Call& call) {
  call.app->state.batch_cancel.cancel();
  return null_result();
}

// The lock file of the looks into `reports`, among the program's own files: a look refused for its arguments
// leaves nothing in the user's folder.
Result<fs::path> watch_lock_path(const fs::path& reports) {
  const fs::path folder = VORN_TRY(app_data_dir()) / "watch-locks";
  VORN_TRY(os::make_folders(folder));
  Blake3Hasher hasher;
  hasher.update(path_text(reports));
  return folder / (blake3_hex(hasher.finalize()).substr(0, 32) + ".lock");
}

BodyResult watch_tick(Call& call) {
  auto options = VORN_TRY(arg<delivery::WatchOptions>(call, "options"));
  auto channel = VORN_TRY(channel_arg(call, "onEvent"));
  options.root = VORN_TRY(resolve_user_path(path_text(options.root)));
  options.output = VORN_TRY(resolve_user_path(path_text(options.output)));
  const FolderClaim claim(call.app->state.watching, options.output);
  if (!claim.claimed()) return std::unexpected(message_error(std::string(kLookRunning)));
  // Another Vorn (a second window, a served page, a script) looking into the same reports folder at once would judge
  // every delivery twice and write its reports over this one's: a lock file of the folder's own keeps one look at a
  // time across processes, and goes with its holder even when that is killed.
  const auto across = VORN_TRY(os::FileLock::try_take(VORN_TRY(watch_lock_path(options.output))));
  if (!across) return std::unexpected(message_error(std::string(kLookRunning)));

  const CancelRegistration job(call.app->state.watch_cancel, "watch");
  const std::atomic<bool>& cancel = *job.flag();
  const std::string spec_text = fmt::format("{} (revision {})", options.spec.name, options.spec.revision);
  const auto result = VORN_TRY(delivery::run_watch_tick(options, events_to(channel), cancel));
  call.app->grants.allow_folder(options.output);
  for (const auto& item : result.checked) {
    append_audit_record(AuditAction::WatchCheck, item.folder,
                        fmt::format("{} against {}: {}", item.name, spec_text, item.verdict), item.files,
                        options.output);
  }
  return json_result(result);
}

BodyResult watch_cancel(Call& call) {
  call.app->state.watch_cancel.cancel();
  return null_result();
}

}  // namespace

void register_delivery_batch_commands(Dispatcher& dispatcher) {
  dispatcher.add({"batch_list", RunsOn::Task, batch_list, {"parent"}});
  dispatcher.add({"batch_run", RunsOn::Task, batch_run, {"folders", "options", "onEvent"}});
  dispatcher.add({"batch_cancel", RunsOn::MainThread, batch_cancel, NoArgs{}});
  dispatcher.add({"watch_tick", RunsOn::Task, watch_tick, {"options", "onEvent"}});
  dispatcher.add({"watch_cancel", RunsOn::MainThread, watch_cancel, NoArgs{}});
}

}  // namespace vorn::app
