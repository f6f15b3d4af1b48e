/*
 * Turns an analysed structure map into a cache record and back, and decides whether a record may
 * be used. On the way out the similarity table is flattened, the record encoded as JSON and the
 * text staged and renamed into place. On the way back a file is first checked for format and
 * build, and only once the stems are decoded are its sizes and indexes checked against them and
 * the table rebuilt. Fresh records take the same decoding and checks, so a broken relation shows
 * up at once and not on a later restore.
 */
#include "core/structure/structure_cache.hpp"

#include <string>

#include "core/base/version.hpp"
#include "core/json/json.hpp"
#include "core/os/disk.hpp"
#include "core/os/whole_file.hpp"

#ifndef VORN_SOURCE_REVISION
#error "VORN_SOURCE_REVISION must be defined by the build (the source revision, empty outside a git checkout)"
#endif

VORN_JSON_INSTANTIATE(read_text, vorn::structure::Cached);
VORN_JSON_INSTANTIATE(write_compact, vorn::structure::Cached);

namespace vorn::structure {
namespace {

// A cache file holds the similarity table, which grows with the square of the bar count: a song of a thousand
// bars writes some twelve million bytes. Anything far beyond that is no file this program wrote.
constexpr std::uint64_t kMaxCacheFileBytes = 1ull << 30;

// Text of nothing but white space comes back empty.
std::string trimmed(std::string_view text) {
  constexpr std::string_view kSpace = " \t\r\n\f\v";
  const auto first = text.find_first_not_of(kSpace);
  if (first == std::string_view::npos) return {};
  const auto last = text.find_last_not_of(kSpace);
  return std::string(text.substr(first, last - first + 1));
}

// Every relation of the map that the users of a restored map rely on without looking.
bool fits(const Cached& record, std::size_t stems) {
  const StructureMap& map = record.map;
  // Checked here as well as in `read_cache_file`, because a fresh record reaches this point
  // without passing through a file.
  if (record.format != kCachedFormat || record.build != build_text()) return false;
  if (map.bars.size() < 2) return false;
  const std::size_t bars = bar_count(map);
  // `restore_cached_structure` indexes the flat table by row and column without looking, so it
  // must be exactly square: 3 bars need 9 values.
  if (record.sim.size() != bars * bars) return false;
  // The roles and the per-stem rows refer to stems by position, so a map made for another number
  // of stems can't be used with these.
  if (map.stems.size() != stems) return false;
  for (const auto index : record.roles.vocal_like) {
    if (index >= stems) return false;
  }
  for (const auto& lead : record.roles.lead_bars) {
    if (lead.stem >= stems || lead.bars.size() != bars) return false;
  }
  const std::size_t per_bar[] = {map.bar_db.size(),   map.active.size(),  map.group_db.size(),  map.stem_active.size(),
                                 map.lead_bar.size(), map.fill.size(),    map.fill_busy.size(), map.chroma.size(),
                                 map.timbre.size(),   map.bar_key.size(), map.vocal_rep.size()};
  for (const auto rows : per_bar) {
    if (rows != bars) return false;
  }
  for (const auto& row : map.stem_active) {
    if (row.size() != stems) return false;
  }
  // One entry more than there are bars, unlike the per-bar lists above.
  if (map.lead_across.size() != bars + 1) return false;
  for (const auto& section : map.sections) {
    // An end equal to `bars` is accepted, and so is an empty section whose start equals its end.
    if (section.start > section.end || section.end > bars) return false;
  }
  if (map.hook && (map.hook->start > map.hook->end || map.hook->end > bars)) return false;
  return true;
}

}  // namespace

// Built once, on the first call, and kept until the program ends, so the returned view stays
// valid. A revision that trims to nothing adds no "+".
std::string_view build_text() {
  static const std::string text = [] {
    const std::string revision = trimmed(VORN_SOURCE_REVISION);
    std::string built(program_version());
    if (!revision.empty()) built += "+" + revision;
    return built;
  }();
  return text;
}

std::filesystem::path cache_file_path(const std::filesystem::path& folder, std::string_view key) {
  return folder / ("cutdown-" + std::string(key) + ".json");
}

// Only format and build are compared here. The other relations need the number of decoded stems,
// which the caller learns by loading them with this record's `found`.
std::optional<Cached> read_cache_file(const std::filesystem::path& path) {
  auto text = os::read_whole_file(path, kMaxCacheFileBytes);
  if (!text) return std::nullopt;
  auto record = json::read_text<Cached>(*text);
  if (!record || record->format != kCachedFormat || record->build != build_text()) return std::nullopt;
  return std::move(*record);
}

// Value (i, j) sits at `i * bars + j`: with 3 bars, row 1 column 2 is `sim[5]`. `fits` has to come
// first, since it proves that every such index exists.
std::optional<RestoredStructure> restore_cached_structure(Cached record, std::size_t loaded_stems) {
  if (!fits(record, loaded_stems)) return std::nullopt;
  const std::size_t bars = bar_count(record.map);
  auto& rows = record.map.similarity;
  rows.assign(bars, std::vector<double>(bars));
  for (std::size_t i = 0; i < bars; ++i) {
    for (std::size_t j = 0; j < bars; ++j) rows[i][j] = static_cast<double>(record.sim[i * bars + j]);
  }
  return RestoredStructure{std::move(record.map), std::move(record.roles)};
}

// Narrowing to float loses precision, so a caller that wants the same numbers as a later restore
// must use the map decoded from this record, not the one it passed in. The rows are copied out
// before the map's own table is cleared, which keeps the table from being written twice.
Cached fresh_record(StructureMap map, Roles roles, std::vector<std::filesystem::path> found) {
  Cached record;
  record.format = kCachedFormat;
  record.build = std::string(build_text());
  for (const auto& row : map.similarity) {
    for (const double value : row) record.sim.push_back(static_cast<float>(value));
  }
  map.similarity.clear();
  record.map = std::move(map);
  record.roles = std::move(roles);
  record.found = std::move(found);
  return record;
}

// In `structure_map_for` a failure here ends the whole call, even without a cache folder, because
// the answer itself is read back from this text.
Result<std::string> encode_cached(const Cached& record) {
  auto text = json::write_compact(record);
  if (!text) return std::unexpected(internal_error(text.error().text()));
  return std::move(*text);
}

// Checks only that the text reads as a record; `restore_cached_structure` judges what it holds.
Result<Cached> decode_cached(std::string_view text) {
  auto record = json::read_text<Cached>(text);
  if (!record) return std::unexpected(internal_error(record.error().text()));
  return std::move(*record);
}

void store_cache_text(const std::filesystem::path& path, std::string_view text) {
  ignore_failure(os::make_folders(path.parent_path()), "a folder that can't be made fails the write below");
  // The staged file lies in the same folder, so the rename stays within one file system. `path`
  // itself isn't touched until the whole text is written, and a failed write leaves an older cache
  // file in place.
  auto staged = path;
  staged.replace_extension(".part");
  if (!os::write_whole_file(staged, text)) {
    ignore_failure(os::remove_entry(staged), "a staged file left behind is overwritten by the next analysis");
    return;
  }
  ignore_failure(os::rename_replacing(staged, path), "a cache that can't be kept is analysed again next time");
}

}  // namespace vorn::structure
