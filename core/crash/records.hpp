#pragma once

// Crash records and the files around them in the local data folder:
//
//   running-PID.marker  one a run, holding its version and locked by it while it lasts; a normal exit deletes it,
//                    so one found unlocked at start means that run ended without one (as does "running.marker",
//                    the single marker earlier versions wrote)
//   Crash reports/   one CrashRecord a file, "crash-WHEN-PID.json" or "crash-WHEN-exit.json"
//   reports.json     the user's consent to send crash reports (and DAW reports) automatically
//
// Records and the consent file are written under a partial name, forced to the disk and renamed, so a torn file
// is never listed. Only `set_crash_auto_send` reports a failure; every other failure is swallowed.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"

namespace vorn::crash {

// The single marker of earlier versions, still read at start.
inline constexpr std::string_view kRunningMarker = "running.marker";
inline constexpr std::string_view kCrashFolder = "Crash reports";
inline constexpr std::string_view kSettingsFile = "reports.json";
inline constexpr std::string_view kOutboxFolder = "Outbox";

struct CrashRecord {
  std::int64_t when = 0;  // whole seconds since 1970, UTC
  std::string app;        // version of the program that crashed
  std::string message;    // scrubbed, at most 600 characters
  std::string where;      // scrubbed, at most 120 characters; empty for an unexpected exit
  bool unexpected_exit = false;

  bool operator==(const CrashRecord&) const = default;
};

struct ReportSettings {
  bool send_crash_reports = false;
};

// At start: a marker left by a run that is gone becomes an unexpected-exit record, unless records are already
// waiting, and is removed; the markers of runs still going are left alone. Then this run's marker, holding
// `version`, is written and locked. True when a marker of a run that is gone was found.
bool start_crash_reporter(const std::filesystem::path& data_folder, std::string_view version);
// At a normal exit, and before an update is handed to the installer: removes this run's marker only.
void clear_running_marker(const std::filesystem::path& data_folder);
// Where this run's marker is written.
std::filesystem::path running_marker_of_this_run(const std::filesystem::path& data_folder);

// From the fault hook: one record of a crash now, its texts scrubbed.
void write_crash_record(const std::filesystem::path& data_folder, std::string_view app, std::string_view message,
                        std::string_view where);

// The readable records with their files, oldest first; files that aren't records are passed over and left alone.
std::vector<std::pair<std::filesystem::path, CrashRecord>> list_crash_reports(const std::filesystem::path& data_folder);
// Deletes the records listed.
void dismiss_crash_reports(const std::filesystem::path& data_folder);

Result<void> set_crash_auto_send(const std::filesystem::path& data_folder, const ReportSettings& settings);
// The stored consent; false without a readable "reports.json".
bool send_crash_reports_allowed(const std::filesystem::path& data_folder);

// One record file's text (compact JSON on one line), and the record such a text holds.
std::string crash_record_text(const CrashRecord& record);
std::optional<CrashRecord> read_crash_record(std::string_view text);

}  // namespace vorn::crash
