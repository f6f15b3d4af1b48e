#include "core/metadata/write_records.hpp"

#include <algorithm>
#include <limits>
#include <system_error>

#include <fmt/format.h>

#include "core/base/clock.hpp"
#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/os/disk.hpp"
#include "core/os/inside_folder.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::metadata {
namespace fs = std::filesystem;

namespace {

constexpr int kMaxSetSuffix = 999;
// A journal lists one entry a replaced file: even a run over a whole library stays far below this.
constexpr std::uint64_t kMaxJournalBytes = 256ULL * 1024 * 1024;

// Where a record is assembled before it replaces `record`: its extension replaced by "json.partial".
fs::path record_temporary_path(const fs::path& record) {
  auto temporary = record;
  temporary.replace_extension("json.partial");
  return temporary;
}

// Writes `text` to the record's temporary and renames it over the record; each failure names the file it hit.
Result<void> replace_record(const fs::path& path, std::string_view text) {
  const auto temporary = record_temporary_path(path);
  // A record that couldn't be written or put in place leaves no temporary twin beside the one it was to replace.
  auto replaced = os::write_whole_file(temporary, text);
  if (replaced) replaced = os::rename_replacing(temporary, path);
  if (!replaced) {
    std::error_code ec;
    fs::remove(temporary, ec);
  }
  return replaced;
}

template <class T>
Result<void> write_indented_record(const fs::path& path, const T& record) {
  auto text = json::write_indented(record);
  if (!text) return std::unexpected(internal_error(text.error().text()));
  return replace_record(path, *text);
}

template <class T>
Result<T> read_record(std::string_view text) {
  auto record = json::read_text<T>(text);
  if (!record) return std::unexpected(json::to_core_error(record.error()));
  return std::move(*record);
}

bool is_separator(char c) { return c == '/' || c == '\\'; }

// "C:" and the like at the start: a drive, absolute or relative to that drive's own folder.
bool has_drive_prefix(std::string_view text) {
  if (text.size() < 2 || text[1] != ':') return false;
  const char letter = ascii_lower(text[0]);
  return letter >= 'a' && letter <= 'z';
}

CoreError outside_folder(std::string_view text) {
  return message_error(fmt::format("\"{}\" isn't a file inside the folder.", text));
}

}  // namespace

fs::path backup_folder_of(const fs::path& root) { return root / kBackupFolderName; }

Result<fs::path> create_backup_set(const fs::path& backup_folder) {
  return create_backup_set(backup_folder, now_unix_secs());
}

Result<fs::path> create_backup_set(const fs::path& backup_folder, std::int64_t now_unix) {
  VORN_TRY(os::make_folders(backup_folder));
  const std::int64_t secs = now_unix < 0 ? 0 : now_unix;
  for (int n = 0; n <= kMaxSetSuffix; ++n) {
    const auto candidate = backup_folder / (n == 0 ? fmt::format("set-{}", secs) : fmt::format("set-{}-{}", secs, n));
    std::error_code ec;
    os::write_point();
    const bool made = fs::create_directory(candidate, ec);
    if (ec == std::errc::file_exists || (!ec && !made)) continue;
    if (ec) return std::unexpected(io_error_errno(candidate, ec.value()));
    return candidate;
  }
  return std::unexpected(message_error("Too many metadata backups were started at once. Try again in a moment."));
}

std::uint64_t next_backup_sequence(const fs::path& backup_folder) {
  std::uint64_t greatest = 0;
  std::error_code ec;
  for (fs::directory_iterator it(backup_folder, ec), end; !ec && it != end; it.increment(ec)) {
    auto text = os::read_whole_file(it->path() / kJournalName, kMaxJournalBytes);
    if (!text) continue;
    auto journal = json::read_text<Journal>(*text);
    if (journal && journal->sequence) greatest = std::max(greatest, *journal->sequence);
  }
  // At the very top the number stays: sets of one number are told apart by their time and name.
  return greatest == std::numeric_limits<std::uint64_t>::max() ? greatest : greatest + 1;
}

Result<void> write_journal(const fs::path& path, const Journal& journal) {
  return write_indented_record(path, journal);
}

Result<void> write_copies_manifest(const fs::path& path, const CopiesManifest& manifest) {
  return write_indented_record(path, manifest);
}

namespace {

// The package record's fixed four lines.
std::string package_record_text(const Record& record) {
  std::string text = "{\n  ";
  json::append_quoted(text, "csv");
  text += ": ";
  json::append_quoted(text, record.csv);
  text += ",\n  ";
  json::append_quoted(text, "sha256");
  text += ": ";
  json::append_quoted(text, record.sha256);
  text += "\n}";
  return text;
}

}  // namespace

Result<void> write_package_record(const fs::path& path, const Record& record) {
  return replace_record(path, package_record_text(record));
}

Result<Journal> read_journal(std::string_view text) { return read_record<Journal>(text); }

Result<CopiesManifest> read_copies_manifest(std::string_view text) { return read_record<CopiesManifest>(text); }

Result<fs::path> safe_relative_path(std::string_view text) {
  if (text.empty() || is_separator(text.front()) || has_drive_prefix(text))
    return std::unexpected(outside_folder(text));
  fs::path joined;
  bool first = true;
  std::size_t start = 0;
  while (start <= text.size()) {
    std::size_t end = start;
    while (end < text.size() && !is_separator(text[end])) ++end;
    const auto part = text.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    // A NUL would cut the name short where the system reads it, naming another file than the one checked.
    if (part == ".." || part.find('\0') != std::string_view::npos) return std::unexpected(outside_folder(text));
    if (part == ".") {
      if (first) return std::unexpected(outside_folder(text));
      continue;
    }
    first = false;
    joined /= fs::path(std::string(part));
  }
  if (joined.empty()) return std::unexpected(outside_folder(text));
  return joined;
}

Result<fs::path> path_inside(const fs::path& root, std::string_view text) {
  const auto relative = VORN_TRY(safe_relative_path(text));
  auto found = VORN_TRY(os::find_file_inside(root, relative));
  if (found.standing() == os::Standing::Link || found.standing() == os::Standing::Outside) {
    return std::unexpected(outside_folder(text));
  }
  return root / relative;
}

std::optional<fs::path> next_walk_directory(fs::recursive_directory_iterator& walk) {
  const fs::recursive_directory_iterator end;
  while (walk != end) {
    std::error_code ec;
    const auto status = walk->symlink_status(ec);
    const bool folder = !ec && fs::is_directory(status);
    fs::path path = walk->path();
    walk.increment(ec);
    // A walk that can't go on past an entry has nothing more to give.
    if (ec) walk = end;
    if (folder) return path;
  }
  return std::nullopt;
}

}  // namespace vorn::metadata

VORN_JSON_INSTANTIATE(read_text, vorn::metadata::Journal);
VORN_JSON_INSTANTIATE(write_indented, vorn::metadata::Journal);
VORN_JSON_INSTANTIATE(read_text, vorn::metadata::CopiesManifest);
VORN_JSON_INSTANTIATE(write_indented, vorn::metadata::CopiesManifest);
