/*
 * Keeps crash records as JSON files under the data folder and notices runs that ended without
 * clearing their marker. A run holds a lock on its marker file while it lasts; a later start
 * claims by rename the markers whose lock is free, records an unexpected exit if no record waits
 * yet, and then writes its own marker. The held marker's path and descriptor are process-wide
 * state behind a mutex. Listing and dismissing share one reader, so a file that doesn't parse is
 * neither shown nor deleted.
 */
#include "core/crash/records.hpp"
#include "core/base/clock.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>
#include <mutex>
#include <system_error>

#include "core/base/text.hpp"
#include "core/crash/records_json.hpp"
#include "core/crash/scrub.hpp"
#include "core/os/file.hpp"
#include "core/os/process.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::crash {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kUnexpectedExit =
    "Vorn closed unexpectedly (no error message: it may have been forced to quit, or the computer stopped).";
constexpr std::size_t kMarkerAppChars = 20;
// The size limit handed to each read here: left markers, records and settings.
constexpr std::uint64_t kRecordBytes = 64 * 1024;

// This run's marker: its path and the descriptor that holds the lock on it, kept open while the run lasts so that
// the lock goes only with the process (or with `clear_running_marker`).
struct OwnMarker {
  std::mutex lock;
  fs::path path;
  int fd = -1;
};

OwnMarker& own_marker() {
  static OwnMarker marker;
  return marker;
}

bool is_run_marker_name(std::string_view name) {
  if (name == kRunningMarker) return true;
  if (!name.starts_with("running-") || !name.ends_with(".marker")) return false;
  // 8 and 7 are the lengths of "running-" and ".marker": "running-4242.marker" has 19 characters,
  // which leaves the 4 of "4242". The prefix and suffix can't overlap, so the subtraction never
  // wraps; "running-.marker" gives no digits and is refused.
  const std::string_view digits = name.substr(8, name.size() - 8 - 7);
  return !digits.empty() && digits.find_first_not_of("0123456789") == std::string_view::npos;
}

// The marker of a run that ended without its normal exit, renamed out of the folder's markers so that no other
// start takes it too. A run still going holds the lock on its marker, and the lock is free once the run is gone,
// whatever ended it; the single marker of earlier versions was never locked, so it always counts as left.
std::optional<fs::path> take_left_marker(const fs::path& marker) {
  const int fd = ::open(marker.c_str(), O_RDONLY | O_CLOEXEC | O_NOFOLLOW);
  if (fd < 0) return std::nullopt;
  std::optional<fs::path> taken;
  struct stat info {};
  // LOCK_NB makes the marker of a live run fail at once instead of holding up this start until
  // that run ends.
  if (::fstat(fd, &info) == 0 && S_ISREG(info.st_mode) && ::flock(fd, LOCK_EX | LOCK_NB) == 0) {
    fs::path claim = marker;
    // Process 5000 claims "running-4242.marker" as ".running-4242.marker.taken-5000". The leading
    // dot keeps the claim from matching `is_run_marker_name`, so a claim left behind isn't counted
    // again.
    claim.replace_filename(fmt::format(".{}.taken-{}", marker.filename().string(), os::current_process_id()));
    if (::rename(marker.c_str(), claim.c_str()) == 0) taken = std::move(claim);
  }
  ::close(fd);
  return taken;
}

// Writes this run's marker under a partial name, locks it and only then gives it its final name, so no other start
// ever sees it unlocked.
void write_own_marker(const fs::path& data_folder, std::string_view version) {
  OwnMarker& own = own_marker();
  const std::lock_guard guard(own.lock);
  // A repeated start in the same process gives up its earlier marker first, so at most one
  // descriptor is held.
  if (own.fd >= 0) {
    std::error_code ignored;
    fs::remove(own.path, ignored);
    ::close(own.fd);
    own.fd = -1;
  }
  const std::uint32_t pid = os::current_process_id();
  const fs::path partial = data_folder / fmt::format(".running-{}.partial", pid);
  const fs::path target = data_folder / fmt::format("running-{}.marker", pid);
  const int fd = ::open(partial.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC | O_NOFOLLOW, 0644);
  // Failing to write a marker is silent: the run goes on, but a later start can't tell if it ended
  // unexpectedly.
  if (fd < 0) return;
  // The lock belongs to the open file and not to its name, so it survives the rename below.
  bool kept = ::flock(fd, LOCK_EX | LOCK_NB) == 0;
  for (std::size_t done = 0; kept && done < version.size();) {
    const ssize_t wrote = ::write(fd, version.data() + done, version.size() - done);
    if (wrote < 0 && errno == EINTR) continue;
    // A write of zero bytes counts as a failure, or the loop could spin without advancing; a short
    // write continues from `done`.
    if (wrote <= 0) kept = false;
    else done += static_cast<std::size_t>(wrote);
  }
  if (kept) kept = ::rename(partial.c_str(), target.c_str()) == 0;
  if (!kept) {
    ::unlink(partial.c_str());
    ::close(fd);
    return;
  }
  own.path = target;
  // The descriptor stays open on purpose: closing it would free the lock and make this run look
  // ended.
  own.fd = fd;
}

}  // namespace

std::string crash_record_text(const CrashRecord& record) { return json::write_compact(record).value_or("{}"); }

std::optional<CrashRecord> read_crash_record(std::string_view text) {
  auto record = json::read_text<CrashRecord>(text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

fs::path running_marker_of_this_run(const fs::path& data_folder) {
  return data_folder / fmt::format("running-{}.marker", os::current_process_id());
}

bool start_crash_reporter(const fs::path& data_folder, std::string_view version) {
  // The names are collected before any is handled, because the loop below renames and deletes
  // entries in this same folder.
  std::vector<fs::path> markers;
  std::error_code error;
  for (fs::directory_iterator it(data_folder, error), end; !error && it != end; it.increment(error)) {
    if (is_run_marker_name(it->path().filename().string())) markers.push_back(it->path());
  }
  std::sort(markers.begin(), markers.end());
  bool found = false;
  for (const auto& marker : markers) {
    {
      OwnMarker& own = own_marker();
      const std::lock_guard guard(own.lock);
      // When called again in one run, its own marker isn't a left one; `write_own_marker` replaces
      // it below.
      if (own.fd >= 0 && own.path == marker) continue;
    }
    const auto taken = take_left_marker(marker);
    if (!taken) continue;
    // Set even when no record is added because others already wait, so the result tells of the
    // exit and not of a new record.
    found = true;
    // One record for what was left, and none when records already wait.
    if (list_crash_reports(data_folder).empty()) {
      CrashRecord record;
      const auto modified = os::file_modified_unix(*taken);
      // Renaming keeps the modified time, so for a marker written by `write_own_marker` this is
      // about when that run started. A missing or negative time falls back to now.
      record.when = modified && *modified >= 0 ? *modified : now_unix_secs();
      const auto text = os::read_whole_file(*taken, kRecordBytes);
      // The marker's content is the version of the run that left it, which may differ from the
      // `version` starting now.
      record.app = text ? first_characters(utf8_lossy(*text), kMarkerAppChars) : std::string();
      record.message = std::string(kUnexpectedExit);
      record.unexpected_exit = true;
      const fs::path folder = data_folder / kCrashFolder;
      fs::create_directories(folder, error);
      (void)json::save_text(folder / fmt::format("crash-{}-exit.json", record.when), crash_record_text(record));
    }
    fs::remove(*taken, error);
  }
  // On a first start the folder may not exist: the listing above then finds nothing, and the
  // folder is made here so that the marker can be opened.
  fs::create_directories(data_folder, error);
  write_own_marker(data_folder, version);
  return found;
}

void clear_running_marker(const fs::path& data_folder) {
  OwnMarker& own = own_marker();
  const std::lock_guard guard(own.lock);
  const fs::path marker = running_marker_of_this_run(data_folder);
  std::error_code ignored;
  // The file goes before its lock is released, so no other start can find this marker unlocked and
  // take a normal exit for an unexpected one.
  fs::remove(marker, ignored);
  // A marker held in another data folder keeps its lock.
  if (own.fd >= 0 && own.path == marker) {
    ::close(own.fd);
    own.fd = -1;
    own.path.clear();
  }
}

void write_crash_record(const fs::path& data_folder, std::string_view app, std::string_view message,
                        std::string_view where) {
  CrashRecord record;
  record.when = now_unix_secs();
  record.app = std::string(app);
  // Message and place are scrubbed before they reach the disk; `app` is stored as given.
  record.message = scrub_report_text(message, kCrashMessageChars);
  record.where = scrub_report_text(where, kCrashPlaceChars);
  const fs::path folder = data_folder / kCrashFolder;
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return;
  (void)json::save_text(folder / fmt::format("crash-{}-{}.json", record.when, os::current_process_id()),
                        crash_record_text(record));
}

std::vector<std::pair<fs::path, CrashRecord>> list_crash_reports(const fs::path& data_folder) {
  std::vector<std::pair<fs::path, CrashRecord>> records;
  std::error_code error;
  fs::directory_iterator it(data_folder / kCrashFolder, error);
  if (error) return records;
  for (const auto& entry : it) {
    const fs::path& path = entry.path();
    const std::string name = path.filename().string();
    // 5 is the length of ".json", so a file named just that is passed over.
    if (name.size() <= 5 || !name.ends_with(".json")) continue;
    const auto text = os::read_whole_file(path, kRecordBytes);
    if (!text) continue;
    if (auto record = read_crash_record(*text)) records.emplace_back(path, std::move(*record));
  }
  // The listing's order is the file system's; equal times keep it.
  std::stable_sort(records.begin(), records.end(),
                   [](const auto& a, const auto& b) { return a.second.when < b.second.when; });
  return records;
}

void dismiss_crash_reports(const fs::path& data_folder) {
  // The listing is complete before the first removal, so the folder isn't changed while it is
  // read.
  for (const auto& [path, record] : list_crash_reports(data_folder)) {
    std::error_code ignored;
    fs::remove(path, ignored);
  }
}

Result<void> set_crash_auto_send(const fs::path& data_folder, const ReportSettings& settings) {
  std::error_code error;
  fs::create_directories(data_folder, error);
  if (error) return std::unexpected(io_error_errno(data_folder, error.value()));
  return json::save_indented(data_folder / kSettingsFile, settings);
}

bool send_crash_reports_allowed(const fs::path& data_folder) {
  const auto text = os::read_whole_file(data_folder / kSettingsFile, kRecordBytes);
  // Missing, unreadable or unparsable settings all count as no consent.
  if (!text) return false;
  const auto settings = json::read_text<ReportSettings>(*text);
  return settings && settings->send_crash_reports;
}

}  // namespace vorn::crash
