#pragma once

// What a watch folder remembers between looks, so that it checks each delivery once, only after it has stopped
// changing, and never checks an unchanged delivery twice, across looks and restarts: a cheap fingerprint of every
// delivery folder (files, bytes, newest time; no contents read), kept in ".vorn-watch.json" in the watch's reports
// folder (never in the watched folder, whose deliveries are only read), and the settle rule that turns this look's
// fingerprints into the deliveries ready to check and those still settling.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"

namespace vorn::delivery {

inline constexpr std::string_view kWatchStateName = ".vorn-watch.json";

// One delivery folder as one look saw it.
struct Fingerprint {
  std::uint64_t files = 0;  // files anywhere below the folder; links and folders don't count
  std::uint64_t bytes = 0;
  std::int64_t newest = 0;  // the latest modification time, Unix seconds; 0 without files or before 1970

  bool operator==(const Fingerprint&) const = default;
};

// What the watch remembers of one delivery.
struct Seen {
  Fingerprint fingerprint;             // on the latest look
  std::int64_t changed_unix = 0;       // when the fingerprint was last seen to change (or first seen)
  std::optional<Fingerprint> checked;  // the fingerprint when last checked; none when never checked

  bool operator==(const Seen&) const = default;
};

struct WatchState {
  std::uint32_t version = 1;  // kept as read and never compared
  std::filesystem::path root;
  std::map<std::string, Seen> seen;  // by delivery name, only those present on the latest look

  bool operator==(const WatchState&) const = default;
};

// The deliveries of one look that are ready to check and those still settling, in the look's order.
struct WatchPlan {
  std::vector<std::string> ready;
  std::vector<std::string> waiting;

  bool operator==(const WatchPlan&) const = default;
};

// The folder's fingerprint from the file system's metadata alone, walking every level without following links.
// Entries that can't be read are passed over; never fails.
Fingerprint folder_fingerprint(const std::filesystem::path& folder);

// The same walk, also saying whether it met a folder there that this account may not open (a sender's upload kept
// to its own account): its files are missing from the fingerprint. A folder that has gone isn't shut.
struct FolderLook {
  Fingerprint print;
  bool shut = false;

  bool operator==(const FolderLook&) const = default;
};
FolderLook look_at_folder(const std::filesystem::path& folder);

// Updates `state.seen` from this look's (name, fingerprint) pairs by the settle rule and gives the ready and the
// waiting names; entries of deliveries not in this look are dropped. On a first look without `include_existing`,
// the deliveries already there are taken as checked.
WatchPlan plan_watch_tick(WatchState& state, std::span<const std::pair<std::string, Fingerprint>> deliveries,
                          std::int64_t now, std::int64_t settle_secs, bool first_look, bool include_existing);

// The state kept in `reports_folder`; none when the file is missing, can't be read or doesn't parse.
std::optional<WatchState> read_watch_state(const std::filesystem::path& reports_folder);

// Writes the state as indented JSON into `reports_folder` through `write_atomically`.
Result<void> write_watch_state(const std::filesystem::path& reports_folder, const WatchState& state);

}  // namespace vorn::delivery
