#include "core/batch/watch.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <set>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/base/clock.hpp"
#include "core/batch/batch_summary.hpp"
#include "core/batch/delivery_folders.hpp"
#include "core/batch/watch_state.hpp"
#include "core/os/disk.hpp"
#include "core/os/whole_file.hpp"
#include "core/reports/dates.hpp"
#include "core/verdict/verdict.hpp"

namespace vorn::delivery {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNoWatchFolder =
    "The watch folder can't be found. It may have been moved or its drive disconnected.";
constexpr std::string_view kNoReportsFolder = "The reports folder can't be found. Choose it again.";
constexpr std::string_view kReportsHoldWatch =
    "The reports folder can't hold the watch folder. Choose another reports folder.";
// The watch log holds one line per delivery ever checked; a larger file isn't a log this program wrote.
constexpr std::uint64_t kMaxWatchLogBytes = 256ull * 1024 * 1024;

bool is_folder(const fs::path& path) {
  std::error_code ec;
  return fs::is_directory(path, ec);
}

// Two spellings of one folder: compared part by part, so a doubled or trailing separator doesn't matter while
// letter case does.
bool same_folder(const fs::path& a, const fs::path& b) {
  const auto parts = [](const fs::path& p) {
    std::vector<fs::path> out;
    for (const auto& part : p.lexically_normal()) {
      if (!part.empty()) out.push_back(part);
    }
    return out;
  };
  return parts(a) == parts(b);
}

BatchOptions batch_options_of(const WatchOptions& options) {
  return BatchOptions{options.spec,    options.output,      options.branding,
                      options.formats, options.offset_mins, options.reply};
}

// The log's text as it stands; a log that isn't there yet is empty. Its bytes are kept exactly as they are, so an
// earlier line that isn't UTF-8 survives the rewrite.
Result<std::string> read_watch_log(const fs::path& log) {
  std::error_code ec;
  if (!fs::exists(fs::symlink_status(log, ec))) return std::string();
  return os::read_whole_file(log, kMaxWatchLogBytes);
}

}  // namespace

Result<WatchTickResult> run_watch_tick(const WatchOptions& options, const BatchEventSink& events,
                                       const std::atomic<bool>& cancel) {
  VORN_TRY(reports::check_offset_mins(options.offset_mins));
  if (!is_folder(options.root)) return std::unexpected(message_error(std::string(kNoWatchFolder)));
  if (!is_folder(options.output)) return std::unexpected(message_error(std::string(kNoReportsFolder)));
  if (path_is_within(options.root, options.output)) {
    return std::unexpected(message_error(std::string(kReportsHoldWatch)));
  }

  bool first_look = false;
  bool forgotten = false;
  WatchState state;
  auto kept = read_watch_state(options.output);
  if (kept && same_folder(kept->root, options.root)) {
    state = std::move(*kept);
  } else {
    state = WatchState{1, options.root, {}};
    first_look = true;
    // A memory there but unreadable (cut short, edited) no longer says which deliveries were checked: taking
    // everything present as already there would leave one that was still waiting never checked, so everything
    // that has settled is checked, as a look that includes what is there does.
    std::error_code ec;
    forgotten = !kept && fs::exists(fs::symlink_status(options.output / kWatchStateName, ec));
  }

  auto listed = VORN_TRY(list_delivery_folders(options.root, options.output));
  // A watch folder that holds files but no subfolders is no delivery of its own.
  std::erase_if(listed, [&](const fs::path& folder) { return same_folder(folder, options.root); });

  WatchTickResult result;
  result.deliveries = listed.size();
  std::vector<std::pair<std::string, Fingerprint>> seen_now;
  // A delivery is known by its name as text, but checked where it was listed: a name that isn't UTF-8 as text
  // leads nowhere.
  std::map<std::string, fs::path> listed_as;
  // Deliveries that show no files because a folder in them may not be opened, which the settle rule can't tell
  // from an empty folder.
  std::set<std::string> shut;
  seen_now.reserve(listed.size());
  for (const auto& folder : listed) {
    std::string name = folder_display_name(folder);
    const FolderLook look = look_at_folder(folder);
    if (look.shut && look.print.files == 0) shut.insert(name);
    seen_now.emplace_back(name, look.print);
    listed_as.emplace(std::move(name), folder);
  }

  const std::int64_t now = now_unix_secs();
  const std::int64_t settle =
      static_cast<std::int64_t>(std::min<std::uint64_t>(options.settle_secs, std::numeric_limits<std::int64_t>::max()));
  WatchPlan plan = plan_watch_tick(state, seen_now, now, settle, first_look, options.include_existing || forgotten);
  result.waiting = std::move(plan.waiting);
  // A delivery Vorn may not open would otherwise be passed over as empty, look after look, without a word: it is
  // checked all the same, so that it is logged as one that couldn't be checked and why, once while it stays shut.
  // Opened, it shows its files, which is a change like any other.
  const auto told_shut = [&](const std::string& name, const Fingerprint& print) {
    const auto entry = state.seen.find(name);
    return shut.contains(name) && entry != state.seen.end() && entry->second.checked != print;
  };
  if (std::ranges::any_of(seen_now, [&](const auto& delivery) { return told_shut(delivery.first, delivery.second); })) {
    std::vector<std::string> ready;
    for (const auto& [name, print] : seen_now) {
      if (told_shut(name, print) || std::ranges::find(plan.ready, name) != plan.ready.end()) ready.push_back(name);
    }
    plan.ready = std::move(ready);
  }

  const BatchOptions batch = batch_options_of(options);
  const reports::Branding branding = options.branding.value_or(reports::Branding{});
  const fs::path log_path = options.output / std::string(kWatchLogName);
  const fs::path report_folder = options.output / reports::local_date_text(now, options.offset_mins);
  const std::string tick_time = file_name_time(now, options.offset_mins);

  // Whatever stops a look part-way, what it saw and checked is remembered first; a state that can't be saved is
  // the failure told then.
  const auto save_then = [&](const CoreError& error) -> Result<WatchTickResult> {
    const auto saved = write_watch_state(options.output, state);
    result.error = core_error_message(saved ? error : saved.error());
    return std::move(result);
  };

  std::vector<std::string> taken;
  std::uint64_t index = 0;
  for (const auto& name : plan.ready) {
    if (cancel.load()) {
      result.stopped = true;
      break;
    }
    const fs::path& folder = listed_as.at(name);
    // Checking earlier deliveries can take minutes, and a sender may start copying into this one again meanwhile:
    // one that changed since the look began settles again rather than being checked half-copied.
    const auto entry = state.seen.find(name);
    if (const Fingerprint again = folder_fingerprint(folder);
        entry != state.seen.end() && again != entry->second.fingerprint) {
      entry->second.fingerprint = again;
      entry->second.changed_unix = now_unix_secs();
      result.waiting.push_back(name);
      continue;
    }
    if (events) events(BatchEvent{batch_event::Delivery{index, plan.ready.size(), name}});
    if (auto made = os::make_folders(report_folder); !made) return save_then(made.error());

    // Reports of an earlier look in the same minute keep their names: a base already on disk is passed over.
    const auto on_disk = [&](const std::string& base) {
      std::error_code ec;
      for (const auto& file : {base + " - delivery report.html", base + " - delivery report.pdf",
                               base + " - delivery report.csv", base + " - reply to sender.txt"}) {
        if (fs::exists(fs::symlink_status(report_folder / file, ec))) return true;
      }
      return false;
    };
    const std::string base = unique_item_base(tick_time + " " + name, taken, on_disk);
    const ItemReportTarget target{report_folder, base, base + " - delivery report", nullptr};
    auto checked = check_delivery_item(folder, batch, branding, target, events, cancel);
    if (!checked) return save_then(checked.error());
    if (!checked->item) {
      result.stopped = true;
      break;
    }
    BatchItem& item = *checked->item;

    // A delivery checked but not logged is still answered (and so recorded), but not taken as done.
    const auto logged = [&]() -> Result<void> {
      const std::string log = VORN_TRY(read_watch_log(log_path));
      const std::string row = batch_summary_row(item, options.spec.name, options.spec.revision, options.offset_mins);
      return write_atomically(log_path, append_watch_log(log, row));
    }();
    if (!logged) {
      result.checked.push_back(std::move(item));
      return save_then(logged.error());
    }

    // A delivery that couldn't be read (still arriving, a drive gone) is looked at again on the next look rather
    // than taken as done.
    // One that changed while it was checked is checked again once it settles: its report may be of half a copy.
    // A shut one is told once: it can't be read until it is opened, and opening it changes its fingerprint.
    if ((!checked->unreadable || shut.contains(name)) && entry != state.seen.end()) {
      if (const Fingerprint after = folder_fingerprint(folder); after == entry->second.fingerprint) {
        entry->second.checked = entry->second.fingerprint;
      } else {
        entry->second.fingerprint = after;
        entry->second.changed_unix = now_unix_secs();
      }
    }
    // Remembered as each is logged, so a look ended part-way (the program killed, the machine off) leaves the next
    // look the deliveries it logged as checked rather than checking and logging them again. A state that can't be
    // saved here is tried again, and told, at the end of the look.
    ignore_failure(write_watch_state(options.output, state), "the look's end saves the state again");
    if (events) events(BatchEvent{batch_event::Done{index, item}});
    result.checked.push_back(std::move(item));
    ++index;
  }

  if (auto saved = write_watch_state(options.output, state); !saved) result.error = core_error_message(saved.error());
  return result;
}

}  // namespace vorn::delivery
