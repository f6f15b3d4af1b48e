/*
 * Appends entries to the audit log and reads them back. audit_entry_json builds the whole line in
 * memory before it touches the log file, and read_audit_log loads the whole file and lets
 * audit_log_entries split it and keep the lines that parse. The two sides meet only in the format,
 * so the keys written by audit_line must stay ones that the JSON reader for AuditEntry accepts, or
 * new lines would be silently passed over.
 */
#include "core/audit/log.hpp"

#include <algorithm>
#include <cstdint>
#include <string>
#include <system_error>

#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/json/text_reader.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::audit {

namespace fs = std::filesystem;

namespace {

// The log is the program's own file and is never trimmed, so the cap only guards memory against a file that is
// clearly not a log.
constexpr std::uint64_t kMaxAuditLogBytes = 4ull * 1024 * 1024 * 1024;

// The line of one entry. Texts are made UTF-8 on the way out, so that every line the program writes reads back.
std::expected<std::string, json::Error> audit_line(const AuditEntry& entry) {
  // The compact layout keeps the object on one line, which the reader relies on, as it ends an
  // entry at each line feed.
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
  w.key("source");
  // Written as the log whatever entry.source holds.
  json::write(w, AuditSource::Log);
  w.end_object();
  auto text = std::move(w).finish();
  if (text) *text += '\n';
  return text;
}

bool is_blank(std::string_view line) {
  return std::ranges::all_of(line, [](char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; });
}

}  // namespace

Result<void> audit_entry_json(const fs::path& log, const AuditEntry& entry) {
  // A bare file name has no parent path, and there is no folder to create for it.
  if (const fs::path folder = log.parent_path(); !folder.empty()) {
    std::error_code ec;
    fs::create_directories(folder, ec);
    if (ec) return std::unexpected(io_error_errno(folder, ec.value()));
  }
  auto line = audit_line(entry);
  if (!line) return std::unexpected(internal_error(line.error().text()));
  return os::append_line_to_file(log, *line);
}

std::vector<AuditEntry> audit_log_entries(std::string_view text) {
  std::vector<AuditEntry> entries;
  while (!text.empty()) {
    // Without a line feed, `end` is npos, so the line is all the remaining text and the loop ends
    // after it. "a\nb" gives two lines, and "a\n" gives one.
    const std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (is_blank(line) || !json::is_utf8(line)) continue;
    if (auto entry = json::read_text<AuditEntry>(line)) entries.push_back(std::move(*entry));
  }
  return entries;
}

std::vector<AuditEntry> read_audit_log(const fs::path& log) {
  auto text = os::read_whole_file(log, kMaxAuditLogBytes);
  // A file over the size cap also ends here, as an empty list.
  if (!text) return {};
  return audit_log_entries(*text);
}

}  // namespace vorn::audit
