#include "core/batch/watch_state.hpp"

#include <algorithm>
#include <limits>
#include <set>
#include <system_error>

#include "core/base/error.hpp"
#include "core/batch/delivery_folders.hpp"
#include "core/batch/watch_state_json.hpp"
#include "core/json/json.hpp"
#include "core/os/file.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::delivery {

namespace {

namespace fs = std::filesystem;

// A state holds a few hundred bytes a delivery, so this is room for half a million or more. The writer keeps to it
// too: a state written larger would read as none, and every tick would take the folder as a first look and let new
// deliveries pass unchecked.
constexpr std::uint64_t kMaxWatchStateBytes = 256ull * 1024 * 1024;

// `a - b`, held at the ends of the range instead of wrapping: a settle time read from anywhere can't turn a
// long-past change into a future one.
std::int64_t minus_saturating(std::int64_t a, std::int64_t b) {
  std::int64_t difference = 0;
  if (!__builtin_sub_overflow(a, b, &difference)) return difference;
  return b < 0 ? std::numeric_limits<std::int64_t>::max() : std::numeric_limits<std::int64_t>::min();
}

}  // namespace

Fingerprint folder_fingerprint(const fs::path& folder) { return look_at_folder(folder).print; }

FolderLook look_at_folder(const fs::path& folder) {
  FolderLook look;
  Fingerprint& print = look.print;
  std::vector<fs::path> folders{folder};
  while (!folders.empty()) {
    const fs::path at = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    fs::directory_iterator it(at, ec);
    // Gone since it was listed is no lock: the next look doesn't see it at all.
    if (ec && ec != std::errc::no_such_file_or_directory && ec != std::errc::not_a_directory) look.shut = true;
    // A folder that can't be opened, or an entry the listing can't get past, leaves the rest of the walk as it is.
    for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
      const auto facts = os::entry_facts(it->path());
      if (!facts || facts->type == fs::file_type::symlink) continue;
      if (facts->type == fs::file_type::directory) {
        folders.push_back(it->path());
        continue;
      }
      ++print.files;
      print.bytes += facts->bytes;
      // Starting from 0, a time before 1970 never raises it.
      print.newest = std::max(print.newest, facts->modified_unix);
    }
  }
  return look;
}

WatchPlan plan_watch_tick(WatchState& state, std::span<const std::pair<std::string, Fingerprint>> deliveries,
                          std::int64_t now, std::int64_t settle_secs, bool first_look, bool include_existing) {
  WatchPlan plan;
  const std::int64_t settled_before = minus_saturating(now, settle_secs);
  std::set<std::string_view> present;
  for (const auto& [name, current] : deliveries) {
    present.insert(name);
    const auto [entry, added] = state.seen.try_emplace(name);
    Seen& seen = entry->second;
    // A change is dated by the write that made it when its files say so (a newest time later than any seen before,
    // within the settle window, not ahead of the clock), so the wait runs from that write and not from the look that
    // noticed it: with looks as far apart as the settle time, two looks a whole-second reading short of it would
    // otherwise hold a delivery a look longer. A change no newer write explains (a file removed, a copy keeping old
    // file times) counts from now. Either way the look that sees a change finds it still settling.
    const auto changed_at = [&](std::optional<std::int64_t> newest_before) {
      const bool written = (!newest_before || current.newest > *newest_before) && current.newest <= now &&
                           current.newest > settled_before;
      return written ? current.newest : now;
    };
    if (added) {
      seen.fingerprint = current;
      // On a first look the age of the files stands in for the time of the last change.
      seen.changed_unix = first_look && current.newest < now ? current.newest : changed_at(std::nullopt);
    }
    // What is already there when watching starts is the baseline, checked only once it changes.
    if (first_look && !include_existing && !seen.checked) seen.checked = current;
    if (seen.fingerprint != current) {
      seen.changed_unix = changed_at(seen.fingerprint.newest);
      seen.fingerprint = current;
    }
    if (current.files == 0 || seen.checked == current) continue;
    // A file time ahead of the clock says nothing of when the files were written (a camera or a share with its
    // own clock): the change then counts from the look that saw it, or a delivery dated years ahead never settles.
    const bool written_lately = current.newest <= now && current.newest > std::max<std::int64_t>(0, settled_before);
    const bool settling = seen.changed_unix > settled_before || written_lately;
    (settling ? plan.waiting : plan.ready).push_back(name);
  }
  std::erase_if(state.seen, [&](const auto& entry) { return !present.contains(entry.first); });
  return plan;
}

std::optional<WatchState> read_watch_state(const fs::path& reports_folder) {
  // Any problem means starting afresh, which the look's first-look rule already handles: nothing to tell anyone.
  const auto text = os::read_whole_file(reports_folder / kWatchStateName, kMaxWatchStateBytes);
  if (!text) return std::nullopt;
  auto state = json::read_text<WatchState>(*text);
  if (!state) return std::nullopt;
  return std::move(*state);
}

Result<void> write_watch_state(const fs::path& reports_folder, const WatchState& state) {
  const auto text = json::write_indented(state);
  if (!text) return std::unexpected(internal_error(text.error().text()));
  if (text->size() > kMaxWatchStateBytes) {
    return std::unexpected(message_error(
        "The watch folder holds more deliveries than Vorn can keep track of. Move the checked ones out of it."));
  }
  return write_atomically(reports_folder / kWatchStateName, *text);
}

}  // namespace vorn::delivery
