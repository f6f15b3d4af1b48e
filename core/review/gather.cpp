#include "core/review/gather.hpp"

#include <filesystem>
#include <optional>
#include <span>

#include <fmt/format.h>

#include "core/audio/sniff.hpp"
#include "core/base/file_names.hpp"
#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/os/disk.hpp"
#include "core/os/file.hpp"
#include "core/os/out_file.hpp"
#include "core/os/whole_file.hpp"
#include "core/review/gather_json.hpp"

namespace vorn::review {

namespace fs = std::filesystem;

namespace {

constexpr std::string_view kNotAFile = "it isn't a file Vorn can find";
constexpr std::string_view kNotAudio = "it isn't an audio or MIDI file";
constexpr std::string_view kUnreadable = "it couldn't be read";
// A record of even thousands of files is well below this; a larger file is not one of ours.
constexpr std::uint64_t kMaxRecordBytes = 16ull << 20;

struct Accepted {
  fs::path path;
  std::uint64_t bytes = 0;
  std::uint64_t modified = 0;
};

std::string display_name(const fs::path& path) {
  const fs::path name = path.filename();
  return name.empty() ? path_text(path) : path_text(name);
}

struct Verdict {
  std::optional<Accepted> accepted;
  std::string_view reason;  // empty with nothing accepted: dropped without a word
};

// Reads one pick: accepted, left out with a reason, or dropped silently (clutter, a repeat of an earlier pick).
Verdict judge_pick(const fs::path& path, const std::vector<Accepted>& earlier) {
  if (is_clutter_path(display_name(path))) return {};
  std::error_code ec;
  // Not following the last link: a link is refused, not gathered in place of what it points to.
  const auto type = fs::symlink_status(path, ec).type();
  if (ec || type != fs::file_type::regular) return {std::nullopt, kNotAFile};
  const auto container = audio::sniff_container(path);
  if (!container || *container == audio::AudioContainer::Zip || *container == audio::AudioContainer::Unknown) {
    return {std::nullopt, kNotAudio};
  }
  for (const auto& taken : earlier) {
    if (taken.path == path) return {};
  }
  const auto bytes = fs::file_size(path, ec);
  const auto modified = os::file_modified_unix(path);
  if (ec || !modified) return {std::nullopt, kUnreadable};
  return {Accepted{path, bytes, *modified > 0 ? static_cast<std::uint64_t>(*modified) : 0}, {}};
}

bool is_plain_file(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() == fs::file_type::regular && !ec;
}

// A record names copies inside its own folder only; a name that could reach elsewhere never matches.
bool is_single_name(const std::string& name) {
  return !name.empty() && name != "." && name != ".." && name.find('/') == std::string::npos &&
         name.find('\0') == std::string::npos;
}

bool record_matches(const fs::path& folder, const std::vector<Gathered>& record, const std::vector<Accepted>& picks) {
  if (record.size() != picks.size()) return false;
  for (std::size_t i = 0; i < picks.size(); ++i) {
    const Gathered& entry = record[i];
    if (entry.from != picks[i].path || entry.bytes != picks[i].bytes || entry.modified != picks[i].modified ||
        !is_single_name(entry.name) || !is_plain_file(folder / entry.name)) {
      return false;
    }
  }
  return true;
}

// The first folder of `imports`, in listing order, that gathered exactly these picks.
std::optional<fs::path> earlier_gathering(const fs::path& imports, const std::vector<Accepted>& picks) {
  std::error_code ec;
  fs::directory_iterator it(imports, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    const fs::path folder = it->path();
    // Hidden entries are staging folders of imports still being made.
    if (folder.filename().native().starts_with('.')) continue;
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() != fs::file_type::directory || type_ec) continue;
    auto text = os::read_whole_file(folder / kGatheredRecordName, kMaxRecordBytes);
    if (!text) continue;
    auto record = json::read_text<std::vector<Gathered>>(*text);
    if (record && record_matches(folder, *record, picks)) return folder;
  }
  return std::nullopt;
}

// The copy's name in `folder`: the file's own, or "{stem} ({k}){extension}" from k = 2 on when taken. The
// record's own name counts as taken.
std::string free_copy_name(const fs::path& folder, const fs::path& source) {
  std::string name = path_text(source.filename());
  if (name.empty()) name = "Audio";
  const auto dot = name.rfind('.');
  const bool has_extension = dot != std::string::npos && dot != 0;
  const std::string stem = has_extension ? name.substr(0, dot) : name;
  const std::string extension = has_extension ? name.substr(dot) : std::string();
  const auto taken = [&](const std::string& candidate) {
    std::error_code ec;
    return candidate == kGatheredRecordName || fs::exists(fs::symlink_status(folder / candidate, ec));
  };
  std::string candidate = name;
  for (std::uint64_t k = 2; taken(candidate); ++k) {
    candidate = name_and_suffix_within_bytes(stem, fmt::format(" ({}){}", k, extension));
  }
  return candidate;
}

Result<void> write_record(const fs::path& folder, const fs::path& imports, const std::vector<Gathered>& record) {
  auto text = json::write_indented(record);
  if (!text) return std::unexpected(internal_error(text.error().text()));
  // The staging folder is renamed whole once the record is in it, so the record needs no staging of its own.
  auto file = os::OutFile::create(folder / kGatheredRecordName);
  const auto failed = [&](const CoreError& error) -> Result<void> {
    const auto* io = error.as<error::Io>();
    return std::unexpected(io ? io_error(imports, io->io) : error);
  };
  if (!file) return failed(file.error());
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
  if (auto ok = file->write(bytes); !ok) return failed(ok.error());
  if (auto ok = file->close(); !ok) return failed(ok.error());
  return {};
}

}  // namespace

Result<ImportedFolder> gather_files(const std::vector<fs::path>& paths, const fs::path& imports) {
  ImportedFolder result;
  std::vector<Accepted> picks;
  for (const auto& path : paths) {
    auto verdict = judge_pick(path, picks);
    if (verdict.accepted) {
      result.bytes += verdict.accepted->bytes;
      picks.push_back(std::move(*verdict.accepted));
    } else if (!verdict.reason.empty()) {
      result.skipped.push_back({display_name(path), std::string(verdict.reason)});
    }
  }
  // The user's mistake, not a fault: said as it stands.
  if (picks.empty()) return std::unexpected(message_error("none of those is an audio file Vorn can read"));
  result.files = picks.size();

  if (auto earlier = earlier_gathering(imports, picks)) {
    result.folder = std::move(*earlier);
    return result;
  }

  const std::string parent = path_text(picks.front().path.parent_path().filename());
  const std::string wished = fmt::format("{} ({} files)", parent.empty() ? "Chosen files" : parent, picks.size());
  if (auto ok = check_import_space(imports, result.bytes, "gather these files"); !ok)
    return std::unexpected(ok.error());
  auto staged = VORN_TRY(StagedImport::begin(imports));

  std::vector<Gathered> record;
  record.reserve(picks.size());
  for (const auto& pick : picks) {
    const std::string name = free_copy_name(staged.path(), pick.path);
    // A pick that became a link or a pipe since it was judged is refused, not followed or waited on.
    VORN_TRY(os::copy_whole_file(pick.path, staged.path() / name, os::Links::Refuse));
    // The copy keeps the picked file's last-write time, as the system's own file copy does: the review reads which
    // version is newest and which bounce was saved last from it. One that can't be set leaves the copy's own.
    os::copy_modified_time(pick.path, staged.path() / name);
    record.push_back({pick.path, name, pick.bytes, pick.modified});
  }
  VORN_TRY(write_record(staged.path(), imports, record));

  auto folder = VORN_TRY(std::move(staged).finish(wished));
  result.folder = std::move(folder);
  return result;
}

}  // namespace vorn::review

// The entry points the header declares extern, compiled once for every file that uses them.
VORN_JSON_INSTANTIATE(read_text, std::vector<vorn::review::Gathered>);
