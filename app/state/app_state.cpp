/*
 * Keeps the latest scan of a folder under a normalised key and lends folders to one job at a time.
 * Scans and the records that converted copies stand in for are two guarded maps sharing those
 * keys: reading the results first settles copies that are gone, and storing a scan drops the
 * folder's converted sources. Code that holds both maps must take the scans first, or two threads
 * could block each other.
 */
#include "app/state/app_state.hpp"

#include <filesystem>
#include <system_error>
#include <utility>

#include "core/base/error.hpp"

namespace vorn::app {

// Splits at slashes and drops empty and "." parts: "/a/./b//" gives "/a/b". A ".." stays as it is,
// and a relative "a/b" gives "/a/b" too, so callers pass full paths.
std::string root_key(std::string_view root) {
  std::string key;
  std::string part;
  const auto flush = [&] {
    if (!part.empty() && part != ".") {
      key += '/';
      key += part;
    }
    part.clear();
  };
  for (const char c : root) {
    if (c == '/') {
      flush();
    } else {
      part += c;
    }
  }
  // The last part has no slash after it; without this, "/a/b" would end as "/a".
  flush();
  // A root that is only separators is the file system's root.
  return key.empty() && !root.empty() && root.front() == '/' ? "/" : key;
}

std::vector<scan::Asset> scan_assets_list(const StoredScan& scan) {
  std::vector<scan::Asset> out;
  out.reserve(scan.size());
  for (const auto& [rel, asset] : scan) out.push_back(asset);
  return out;
}

std::vector<scan::Asset> put_back_converted_sources(AppState& state, const std::filesystem::path& root,
                                                    const ChosenSource& chosen) {
  std::vector<scan::Asset> put_back;
  const std::string key = root_key(root.string());
  state.scans.with([&](auto& scans) {
    const auto scan = scans.find(key);
    state.converted_sources.with([&](auto& all_sources) {
      const auto sources = all_sources.find(key);
      if (sources == all_sources.end()) return;
      for (auto source = sources->second.begin(); source != sources->second.end();) {
        scan::Asset* stored = nullptr;
        if (scan != scans.end()) {
          if (const auto found = scan->second.find(source->first); found != scan->second.end()) stored = &found->second;
        }
        // Runs with both locks held, so `chosen` must not use either map itself: the locks aren't
        // recursive. If it throws, both maps count as damaged.
        if (!chosen(source->first, source->second, stored)) {
          ++source;
          continue;
        }
        // Another id, or no record, means the scan no longer holds this source's copy, so the scan
        // is left alone; the source is forgotten below all the same.
        if (stored && stored->id == source->second.id) {
          *stored = source->second;
          put_back.push_back(source->second);
        }
        source = sources->second.erase(source);
      }
    });
  });
  return put_back;
}

namespace {

// A converted copy that is gone (its folder deleted since) no longer stands in for its file: the folder's own record
// takes its place again, so that nothing reads or copies a file that isn't there and Check sees the file itself.
void settle_gone_copies(AppState& state, const std::filesystem::path& root) {
  put_back_converted_sources(state, root, [](const std::string&, const scan::Asset& source, const scan::Asset* stored) {
    std::error_code ec;
    // symlink_status looks at the link itself, so a copy that is a link with a missing target
    // still counts as there.
    return stored && stored->id == source.id && stored->abs_path != source.abs_path &&
           !std::filesystem::exists(std::filesystem::symlink_status(stored->abs_path, ec));
  });
}

}  // namespace

Result<std::vector<scan::Asset>> scan_results(AppState& state, const std::filesystem::path& root) {
  // Must come before the lock below, since it locks the scans itself.
  settle_gone_copies(state, root);
  std::optional<std::vector<scan::Asset>> found;
  const bool available = state.scans.with([&](auto& scans) {
    const auto entry = scans.find(root_key(root.string()));
    if (entry != scans.end()) found = scan_assets_list(entry->second);
  });
  if (!available) return std::unexpected(message_error("Vorn's scan results are unavailable. Scan the folder again."));
  if (!found) return std::unexpected(message_error("Scan the folder first."));
  return std::move(*found);
}

void store_scan(AppState& state, const std::filesystem::path& root, StoredScan scan) {
  state.scans.with([&](auto& scans) { scans[root_key(root.string())] = std::move(scan); });
  // The new scan holds the folder's own files again.
  state.converted_sources.with([&](auto& sources) { sources.erase(root_key(root.string())); });
}

std::optional<StoredScan> stored_scan(AppState& state, const std::filesystem::path& root) {
  std::optional<StoredScan> found;
  state.scans.with([&](auto& scans) {
    const auto entry = scans.find(root_key(root.string()));
    if (entry != scans.end()) found = entry->second;
  });
  return found;
}

Result<void> begin_in_place_move(AppState& state) {
  // Raised before scan_running is read, so that a scan starting in between can still see the move.
  // The exchange lets one of two simultaneous callers through.
  if (state.moving_in_place.exchange(true)) {
    return std::unexpected(message_error("Vorn is already moving files. Wait for it to finish."));
  }
  if (state.scan_running.load()) {
    // Lowered again because a refused caller doesn't own the flag; left up, it would block later
    // moves.
    state.moving_in_place.store(false);
    return std::unexpected(message_error("A scan is reading files. Try again once it has finished."));
  }
  return {};
}

bool BusyFolders::claim(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  return folders_.insert(folder).second;
}

void BusyFolders::release(const std::filesystem::path& folder) {
  std::lock_guard lock(mutex_);
  folders_.erase(folder);
}

// busy_ is declared before folder_, so the claim reads `folder` before it is moved from. A refused
// claim leaves busy_ null, and the destructor then leaves the other job's claim alone.
FolderClaim::FolderClaim(BusyFolders& busy, std::filesystem::path folder)
    : busy_(busy.claim(folder) ? &busy : nullptr), folder_(std::move(folder)) {}

FolderClaim::~FolderClaim() {
  if (busy_) busy_->release(folder_);
}

// Emptying the other's busy_ makes sure the folder is released once, by the new holder.
FolderClaim::FolderClaim(FolderClaim&& other) noexcept
    : busy_(std::exchange(other.busy_, nullptr)), folder_(std::move(other.folder_)) {}

Result<FolderClaim> claim_undo(AppState& state, const std::filesystem::path& folder) {
  // Claimed by its key, so "/a/b" and "/a//b/" can't be undone side by side.
  FolderClaim claim(state.undoing, std::filesystem::path(root_key(folder.string())));
  if (!claim.claimed()) return std::unexpected(message_error("Vorn is already undoing this. Wait for it to finish."));
  return claim;
}

}  // namespace vorn::app
