/*
 * Turns made cutdowns into the papers that lie beside the audio in a delivery folder: a CSV edit
 * list, a JSON run record and a build record of file sizes and hashes. `edit_record_of` condenses
 * a made cutdown into an `EditRecord`, which both the CSV text and the run record then read, so
 * the two tell the same story. Each text is built in memory first and written only once it is
 * complete. The audio files must be on disk before they are fingerprinted or listed in the build
 * record, and the build record must exist before files can be added to it.
 */
#include "core/cutdown_delivery/edit_list.hpp"

#include <algorithm>
#include <cmath>
#include <exception>
#include <nlohmann/json.hpp>
#include <system_error>

#include <fmt/format.h>

#include "core/base/clock.hpp"
#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/cutdown/frames.hpp"
#include "core/os/digest.hpp"
#include "core/os/file.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/whole_file.hpp"
#include "core/reports/csv.hpp"
#include "core/session/record.hpp"

namespace vorn::cutdown_delivery {
namespace {

namespace fs = std::filesystem;

// The run record is the program's own file; anything larger was not written by it.
constexpr std::uint64_t kMostBuildRecordBytes = 64ull << 20;

// Nine columns, in the order `edit_list_text` fills its cells; a column added here needs a cell in
// both the edit rows and the refusal rows.
constexpr std::string_view kEditListHeader =
    "Length (s),File,Bars kept,Track time kept (s),Edit,Joins,Joins pass,Fixes,Final hit untouched\n";

// A join passes only when all four findings are good; two of the flags report a problem, so they
// are negated.
bool join_passes(const cutdown::JoinCheck& check) {
  return !check.clicks && check.level_ok && check.tone_ok && !check.lead_sounding;
}

// A cell the list always quotes, an empty one too, and otherwise as it stands: the File cell names a file of the
// delivery, and an apostrophe before a name a spreadsheet would take for a formula would name none.
std::string quoted_cell(std::string_view text) {
  static constexpr reports::CsvCellRules kQuoted{.guard = reports::FormulaGuard::Off, .always_quoted = true};
  return reports::csv_field(text, kQuoted);
}

// One line of cells already written as CSV fields (the quoted ones by `quoted_cell`, the others plain numbers and
// words that need no quotes): a second pass through the CSV writer would quote the quotes again.
std::string line_of(std::span<const std::string> cells) {
  std::string line;
  for (std::size_t i = 0; i < cells.size(); ++i) {
    if (i > 0) line += ',';
    line += cells[i];
  }
  line += '\n';
  return line;
}

// Stretches in playing order with two decimals, such as "0.00-16.00, 32.00-46.00". The commas
// inside are why the caller puts the result through `quoted_cell`.
std::string times_text(const std::vector<delivery::KeptStretch>& times) {
  std::string out;
  for (const auto& stretch : times) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{:.2f}-{:.2f}", stretch.start_secs, stretch.end_secs);
  }
  return out;
}

std::string joined(const std::vector<std::string>& texts, std::string_view between) {
  std::string out;
  for (const auto& text : texts) {
    if (!out.empty()) out += between;
    out += text;
  }
  return out;
}

std::string yes_no(bool yes) { return yes ? "yes" : "no"; }

// A number as the record writes it: a value that is not finite has no JSON form.
nlohmann::json number(double value) { return std::isfinite(value) ? nlohmann::json(value) : nlohmann::json(nullptr); }

// One edit as the run record holds it. `facts` and `heard` are left out when empty, while the
// other keys are written even when their value is empty or zero, so a reader must treat just those
// two as optional.
nlohmann::json edit_value(const delivery::EditRecord& edit) {
  nlohmann::json out = nlohmann::json::object();
  out["bars"] = edit.bars;
  if (!edit.facts.empty()) out["facts"] = edit.facts;
  out["files"] = edit.files;
  out["finalHitIntact"] = edit.final_hit_intact;
  out["fixes"] = edit.fixes;
  if (!edit.heard.empty()) out["heard"] = edit.heard;
  out["joins"] = edit.joins;
  out["joinsOk"] = edit.joins_ok;
  out["kind"] = edit.kind;
  out["length"] = number(edit.length_secs);
  nlohmann::json times = nlohmann::json::array();
  for (const auto& stretch : edit.times) {
    times.push_back(nlohmann::json::array({number(stretch.start_secs), number(stretch.end_secs)}));
  }
  out["times"] = std::move(times);
  return out;
}

// Whether a relative path names something hidden, or lies in a hidden folder: a receipt doesn't take it.
bool hidden_path(std::string_view relative) {
  // Checks each name between slashes, not only the first: "stems/.cache/a.wav" is hidden,
  // "a.b/c.wav" isn't. A ".." or "." part also starts with a dot and counts as hidden.
  std::size_t start = 0;
  while (start <= relative.size()) {
    const std::size_t slash = std::min(relative.find('/', start), relative.size());
    // `slash > start` passes over empty names, as in "a//b", and keeps the index inside the text
    // when the path ends in a slash.
    if (slash > start && relative[start] == '.') return true;
    start = slash + 1;
  }
  return false;
}

// The entry keeps the name as given, relative to `folder`, while size and hash are read from the
// file on disk. A file that can't be read fails the call instead of giving a partial entry.
Result<session::ManifestFile> measured(const fs::path& folder, const std::string& relative) {
  const fs::path path = folder / fs::path(relative);
  const auto bytes = VORN_TRY(os::file_size_of(path));
  auto hash = VORN_TRY(os::file_blake3_hex(path));
  return session::ManifestFile{relative, bytes, std::move(hash)};
}

// Whether `path` lies inside `folder`, name by name.
std::optional<fs::path> relative_inside(const fs::path& folder, const fs::path& path) {
  // Comparing whole names keeps "/out/ab" from passing as inside "/out/a", which a plain text
  // prefix would allow. Nothing is resolved on disk, so both paths must be spelled from the same
  // root.
  auto f = folder.begin();
  auto p = path.begin();
  for (; f != folder.end(); ++f, ++p) {
    if (f->empty() && std::next(f) == folder.end()) break;  // a folder given with a trailing separator
    if (p == path.end() || *f != *p) return std::nullopt;
  }
  fs::path rest;
  for (; p != path.end(); ++p) rest /= *p;
  // Nothing is left over when `path` is the folder itself, and that doesn't count as a file inside
  // it.
  if (rest.empty()) return std::nullopt;
  return rest;
}

}  // namespace

// Segments count bars from 0 and exclude their end; the text counts from 1 and includes it. Only
// the start is therefore shifted: [0,8) and [16,24) become "1-8, 17-24".
std::string bars_kept_text(std::span<const std::pair<std::uint64_t, std::uint64_t>> segments) {
  std::string out;
  for (const auto& [from, to] : segments) {
    if (!out.empty()) out += ", ";
    out += fmt::format("{}-{}", from + 1, to);
  }
  return out;
}

// Without a candidate the bars, times, kind and join count keep their defaults; the length, files,
// checks, fixes and facts are filled in either way.
delivery::EditRecord edit_record_of(const edits::MadeCutdown& made, std::vector<std::string> files,
                                    const structure::StructureMap& map) {
  delivery::EditRecord record;
  record.length_secs = made.length;
  record.files = std::move(files);
  if (made.candidate) {
    const auto& segments = made.candidate->segments;
    record.bars = bars_kept_text(segments);
    const std::size_t n = map.bars.size();
    for (const auto& [from, to] : segments) {
      // With no bar lines there are no times to give, and `n - 1` below would wrap around. The
      // bars text is already set and stays.
      if (n == 0) break;
      const std::size_t first = std::min<std::uint64_t>(from, n - 1);
      // Indexes past the last bar line are held to it, so a segment reaching beyond the map still
      // reads a valid entry.
      const std::size_t end = std::min<std::uint64_t>(to, n - 1);
      record.times.push_back(delivery::KeptStretch{map.bars[first], map.bars[end]});
    }
    // The times are the track's as the file plays it: a pickup before the first bar line is heard, and a cut that
    // runs to the song's end stops where the file does, at its length.
    if (!record.times.empty()) {
      record.times.front().start_secs =
          std::max(0.0, record.times.front().start_secs - made.candidate->pickup.value_or(0.0));
      // The last stretch gets what the other stretches leave of the made length. With 2 s bars, no
      // pickup and a 30 s cutdown of [0,8) and [16,24), the times start as 0-16 and 32-48; 16 s
      // are used before the last, so it ends at 32 + 30 - 16 = 46. The pickup must be applied
      // first, because it lengthens the first stretch and so counts in this sum.
      double before_last = 0;
      for (std::size_t i = 0; i + 1 < record.times.size(); ++i) {
        before_last += record.times[i].end_secs - record.times[i].start_secs;
      }
      auto& last = record.times.back();
      // The outer `max` keeps the end from falling before the start when the earlier stretches
      // already fill the length.
      last.end_secs = std::max(last.start_secs, std::min(last.end_secs, last.start_secs + made.length - before_last));
    }
    record.kind = made.candidate->kind;
    // One join between each two neighbouring segments; the empty case is separate because the
    // unsigned subtraction would wrap.
    record.joins = segments.empty() ? 0 : segments.size() - 1;
  }
  // With no joins at all this is true, so an uncut edit passes.
  const bool every_join = std::all_of(made.joins.begin(), made.joins.end(), join_passes);
  // A mix that wasn't made can't fail the edit; only made mixes with bad joins count.
  const bool every_mix = std::none_of(made.mix_types.begin(), made.mix_types.end(),
                                      [](const auto& entry) { return entry.second.made && !entry.second.joins_ok; });
  record.joins_ok = every_join && every_mix;
  record.fixes = made.fixes;
  // No final hit result counts as intact.
  record.final_hit_intact = !made.final_hit || made.final_hit->intact;
  if (made.judge) {
    for (std::size_t i = 0; i < made.judge->joins.size(); ++i) {
      // Joins are numbered from 1 in the record, so the first join heard is written as 1.
      if (made.judge->joins[i].heard) record.heard.push_back(i + 1);
    }
  }
  record.facts = made.facts;
  return record;
}

std::string edit_list_text(std::span<const delivery::EditRecord> edits, std::span<const Refusal> refused) {
  std::string out(kEditListHeader);
  for (const auto& edit : edits) {
    // One row per file, so an edit delivered as three mixes gives three rows that differ only in
    // the File cell, and an edit without files gives none.
    for (const auto& file : edit.files) {
      const std::vector<std::string> cells = {cutdown::seconds_text(edit.length_secs),
                                              quoted_cell(file),
                                              quoted_cell(edit.bars),
                                              quoted_cell(times_text(edit.times)),
                                              quoted_cell(edit.kind),
                                              std::to_string(edit.joins),
                                              yes_no(edit.joins_ok),
                                              quoted_cell(joined(edit.fixes, "; ")),
                                              yes_no(edit.final_hit_intact)};
      out += line_of(cells);
    }
  }
  for (const auto& refusal : refused) {
    // The reason stands in the Edit column, where an edit's kind would be, and empty cells keep
    // the row at nine columns.
    const std::vector<std::string> cells = {
        cutdown::seconds_text(refusal.length), "", "", "", quoted_cell(refusal.why), "", "", "", ""};
    out += line_of(cells);
  }
  return out;
}

Result<void> write_edit_list(const fs::path& folder, std::span<const delivery::EditRecord> edits,
                             std::span<const Refusal> refused) {
  auto written = os::write_whole_file(folder / kEditListName, edit_list_text(edits, refused));
  if (!written) return std::unexpected(error_named_at(std::move(written.error()), folder));
  return {};
}

Result<std::vector<delivery::HashedFile>> cutdown_fingerprints(const fs::path& folder,
                                                               std::span<const std::string> files,
                                                               const std::atomic<bool>& cancel) {
  std::vector<std::string> taken;
  for (const auto& file : files) {
    // The hidden check looks at the name as handed in, before `fingerprint_name` changes it.
    if (!hidden_path(file)) taken.push_back(delivery::fingerprint_name(file));
  }
  // Sorting makes the order of the hashing list independent of the order the files were delivered
  // in.
  std::sort(taken.begin(), taken.end());
  return delivery::hash_files_in_parallel(folder, taken, cancel);
}

// The whole body sits in a `try` because the JSON library throws, for instance from `dump` on text
// that isn't valid UTF-8; such a failure comes back as an internal error.
Result<std::string> run_record_text(std::string_view track, std::span<const delivery::EditRecord> edits,
                                    std::span<const edits::MadeCutdown> made, std::span<const Refusal> refused,
                                    std::span<const delivery::HashedFile> fingerprints) {
  try {
    nlohmann::json record = nlohmann::json::object();
    nlohmann::json edit_values = nlohmann::json::array();
    for (const auto& edit : edits) edit_values.push_back(edit_value(edit));
    record["edits"] = std::move(edit_values);
    nlohmann::json prints = nlohmann::json::array();
    for (const auto& file : fingerprints) {
      prints.push_back({{"bytes", file.bytes}, {"path", file.path}, {"sha256", file.sha256}});
    }
    record["fingerprints"] = std::move(prints);
    nlohmann::json made_values = nlohmann::json::array();
    for (const auto& one : made) {
      auto text = edits::made_cutdown_json(one);
      if (!text) return std::unexpected(session::internal_json_error(text.error()));
      // Parsed back so that the made cutdown nests as a JSON object; adding the text itself would
      // store it as one escaped string.
      made_values.push_back(nlohmann::json::parse(*text));
    }
    record["made"] = std::move(made_values);
    nlohmann::json refusals = nlohmann::json::array();
    for (const auto& refusal : refused) refusals.push_back({{"length", number(refusal.length)}, {"why", refusal.why}});
    record["refused"] = std::move(refusals);
    record["track"] = std::string(track);
    return record.dump(2);
  } catch (const std::exception& e) {
    return std::unexpected(internal_error(e.what()));
  }
}

Result<void> write_run_record(const fs::path& folder, std::string_view track,
                              std::span<const delivery::EditRecord> edits, std::span<const edits::MadeCutdown> made,
                              std::span<const Refusal> refused, std::span<const delivery::HashedFile> fingerprints) {
  const auto text = VORN_TRY(run_record_text(track, edits, made, refused, fingerprints));
  auto written = os::write_whole_file(folder / kRunRecordPath, text);
  if (!written) return std::unexpected(error_named_at(std::move(written.error()), folder));
  return {};
}

// A bare file name has no parent, and the caller then leaves the manifest's source as it was.
std::optional<fs::path> parent_path_of(const fs::path& path) {
  if (!path.has_parent_path()) return std::nullopt;
  return path.parent_path();
}

// Names in `files` are relative to `folder`. All are measured before anything is written, so one
// unreadable file means no build record is written by this call.
Result<void> write_cutdown_build_record(const fs::path& folder, std::span<const std::string> files,
                                        const structure::TrackStems& track, std::uint32_t rate,
                                        audio::SampleFormat format) {
  session::Manifest manifest;
  for (const auto& file : files) manifest.files.push_back(VORN_TRY(measured(folder, file)));
  manifest.created_unix = now_unix_secs();
  if (!track.stems.empty()) {
    // The source is the folder of the first stem; the other stems aren't consulted.
    if (auto parent = parent_path_of(track.stems.front().path)) manifest.source = std::move(*parent);
  }
  manifest.daw = daw::Daw::Other;
  manifest.sample_rate = rate;
  manifest.format = format;
  const auto text = VORN_TRY(session::serialize_manifest_pretty(manifest));
  const fs::path path = folder / session::kBuildRecordPath;
  auto written = os::write_whole_file(path, text);
  if (!written) return std::unexpected(error_named_at(std::move(written.error()), path));
  return {};
}

// Needs an existing, readable build record. Paths outside `folder` are skipped without an error,
// but a file inside it that can't be measured ends the call before the record is touched.
Result<void> add_files_to_build_record(const fs::path& folder, std::span<const fs::path> paths) {
  const fs::path path = folder / session::kBuildRecordPath;
  const auto text = VORN_TRY(os::read_whole_file(path, kMostBuildRecordBytes));
  auto manifest = session::read_build_record(text);
  if (!manifest) return std::unexpected(session::internal_json_error(manifest.error()));
  for (const auto& given : paths) {
    const auto relative = relative_inside(folder, given);
    if (!relative) continue;
    const auto bytes = VORN_TRY(os::file_size_of(given));
    std::string name = path_text(*relative);
    // Names in the record use forward slashes, whichever separator the path came with.
    std::replace(name.begin(), name.end(), '\\', '/');
    auto hash = VORN_TRY(os::file_blake3_hex(given));
    manifest->files.push_back(session::ManifestFile{std::move(name), bytes, std::move(hash)});
  }
  const auto out = VORN_TRY(session::serialize_manifest_pretty(*manifest));
  // The grown record replaces the old one whole: a failed write leaves the old record as it was.
  const fs::path staged = os::staged_file_path(path.parent_path(), path.filename().string());
  auto written = os::write_whole_file(staged, out);
  if (!written) {
    // The outcome of the clean-up is ignored so that the caller gets the write error, the one that
    // explains the failure.
    std::error_code ignored;
    fs::remove(staged, ignored);
    return std::unexpected(error_named_at(std::move(written.error()), path));
  }
  std::error_code renamed;
  // The rename is the step that puts the new record in place. The staged copy takes the record's
  // own folder because a rename can't move a file between file systems.
  fs::rename(staged, path, renamed);
  if (renamed) {
    std::error_code ignored;
    fs::remove(staged, ignored);
    return std::unexpected(io_error_errno(path, renamed.value()));
  }
  return {};
}

}  // namespace vorn::cutdown_delivery
