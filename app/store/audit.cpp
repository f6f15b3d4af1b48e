#include "app/store/audit.hpp"

#include <algorithm>
#include <cerrno>
#include <system_error>

#include <fcntl.h>
#include <unistd.h>

#include "app/clock.hpp"
#include "app/paths.hpp"
#include "core/base/error.hpp"
#include "core/base/text.hpp"

namespace vorn::app {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAuditLogName = "audit-log.jsonl";

// The line of one entry. Texts are made UTF-8 on the way out: one bad byte would make the whole log unreadable.
std::expected<std::string, json::Error> audit_line(const AuditEntry& entry) {
  json::Writer w(json::Writer::Layout::Compact);
  w.begin_object();
  w.key("atUnix");
  w.integer(entry.at_unix);
  w.key("action");
  json::write(w, entry.action);
  w.key("folder");
  w.string(utf8_lossy(entry.folder));
  w.key("summary");
  w.string(utf8_lossy(entry.summary));
  w.key("output");
  if (entry.output) {
    w.string(utf8_lossy(*entry.output));
  } else {
    w.null();
  }
  w.key("files");
  w.integer(entry.files);
  w.key("details");
  w.begin_array();
  const std::size_t kept = std::min(entry.details.size(), kAuditDetailsKept);
  for (std::size_t i = 0; i < kept; ++i) w.string(utf8_lossy(entry.details[i]));
  w.end_array();
  w.key("by");
  w.string(utf8_lossy(entry.by));
  w.end_object();
  auto text = std::move(w).finish();
  if (text) *text += '\n';
  return text;
}

void append_quietly(AuditEntry entry) {
  auto log = audit_log_path();
  if (!log) return;
  (void)audit_entry_json(*log, entry);
}

}  // namespace

AuditEntry AuditEntry::create(AuditAction action, const fs::path& folder, std::string summary) {
  AuditEntry entry;
  entry.at_unix = now_unix_secs();
  entry.action = action;
  entry.folder = path_text(folder);
  entry.summary = std::move(summary);
  return entry;
}

Result<fs::path> audit_log_path() {
  auto folder = app_data_dir();
  if (!folder) return folder;
  return *folder / kAuditLogName;
}

Result<void> audit_entry_json(const fs::path& log, const AuditEntry& entry) {
  if (const fs::path folder = log.parent_path(); !folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(io_error_errno(folder, ec.value()));
  }
  auto line = audit_line(entry);
  if (!line) return std::unexpected(internal_error(line.error().text()));

  // One write on a file opened for appending: lines of appends running at the same time follow each other whole.
  const int fd = ::open(log.c_str(), O_WRONLY | O_APPEND | O_CREAT | O_CLOEXEC, 0644);
  if (fd < 0) return std::unexpected(io_error_errno(log, errno));
  ssize_t written = 0;
  do {
    written = ::write(fd, line->data(), line->size());
  } while (written < 0 && errno == EINTR);
  const int write_errno = errno;
  const bool whole = written == static_cast<ssize_t>(line->size());
  const int closed = ::close(fd);
  const int close_errno = errno;
  if (written < 0) return std::unexpected(io_error_errno(log, write_errno));
  if (!whole) return std::unexpected(io_error(log, IoError::custom(IoKind::StorageFull, "the line was cut short")));
  if (closed != 0) return std::unexpected(io_error_errno(log, close_errno));
  return {};
}

void append_audit_record(AuditAction action, const fs::path& folder, std::string summary, std::uint64_t files,
                         const std::optional<fs::path>& output) {
  append_audit_record_with_files(
      {.action = action, .folder = folder, .summary = std::move(summary), .files = files, .output = output});
}

void append_audit_record_with_files(AuditRecord record) {
  // Nothing here may escape into the command that records: not an error, not a fault.
  try {
    AuditEntry entry = AuditEntry::create(record.action, record.folder, std::move(record.summary));
    entry.files = record.files;
    if (record.output) entry.output = path_text(*record.output);
    entry.details = std::move(record.details);
    append_quietly(std::move(entry));
  } catch (...) {
  }
}

}  // namespace vorn::app

// The entry points the header declares extern, compiled once for every file that uses them.
VORN_JSON_INSTANTIATE(read_text, vorn::app::AuditEntry);
