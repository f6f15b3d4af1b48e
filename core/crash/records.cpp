#include "core/crash/records.hpp"
#include "core/base/clock.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <fmt/format.h>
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
constexpr std::uint64_t kRecordBytes = 64 * 1024;

}  // namespace

std::string crash_record_text(const CrashRecord& record) { return json::write_compact(record).value_or("{}"); }

std::optional<CrashRecord> read_crash_record(std::string_view text) {
  auto record = json::read_text<CrashRecord>(text);
  if (!record) return std::nullopt;
  return std::move(*record);
}

bool start_crash_reporter(const fs::path& data_folder, std::string_view version) {
  const fs::path marker = data_folder / kRunningMarker;
  std::error_code error;
  const bool found = fs::is_regular_file(marker, error);
  if (found && list_crash_reports(data_folder).empty()) {
    CrashRecord record;
    const auto modified = os::file_modified_unix(marker);
    record.when = modified && *modified >= 0 ? *modified : now_unix_secs();
    const auto text = os::read_whole_file(marker, kRecordBytes);
    record.app = text ? first_characters(utf8_lossy(*text), kMarkerAppChars) : std::string();
    record.message = std::string(kUnexpectedExit);
    record.unexpected_exit = true;
    const fs::path folder = data_folder / kCrashFolder;
    fs::create_directories(folder, error);
    (void)json::save_text(folder / fmt::format("crash-{}-exit.json", record.when), crash_record_text(record));
  }
  fs::create_directories(data_folder, error);
  (void)json::save_text(marker, version);
  return found;
}

void clear_running_marker(const fs::path& data_folder) {
  std::error_code ignored;
  fs::remove(data_folder / kRunningMarker, ignored);
}

void write_crash_record(const fs::path& data_folder, std::string_view app, std::string_view message,
                        std::string_view where) {
  CrashRecord record;
  record.when = now_unix_secs();
  record.app = std::string(app);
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
  if (!text) return false;
  const auto settings = json::read_text<ReportSettings>(*text);
  return settings && settings->send_crash_reports;
}

}  // namespace vorn::crash
