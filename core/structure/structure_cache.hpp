#pragma once

// The structure map of a track, kept in one cache file per set of stems so that the next call for the same stems
// by the same build skips the structure analysis and the role finding. A fresh analysis goes through the same
// JSON text and the same acceptance check as a cached one, so both give identical data.
//
// Entry point: `structure_map_for`, with the stages that do the work given as an `AnalysisStages`.

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <expected>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/base/result.hpp"
#include "core/json/form.hpp"
#include "core/structure/stems_key.hpp"
#include "core/structure/structure_map.hpp"
#include "core/structure/structure_map_json.hpp"

namespace vorn::structure {

// The format number of the cache record; a file of any other is analysed again.
inline constexpr std::uint32_t kCachedFormat = 4;

// What a cache file holds.
struct Cached {
  std::uint32_t format = kCachedFormat;
  std::string build;  // the build text of the program that wrote it
  StructureMap map;   // its similarity table is kept beside it, in `sim`
  // The map's similarity table, B rows of B values one after the other, at 32-bit precision.
  std::vector<float> sim;
  Roles roles;
  // The stems the per-stem pass set aside as mixes of the others, handed back to it when the map is restored.
  std::vector<std::filesystem::path> found;
};

inline auto json_form(json::For<Cached>) {
  using C = Cached;
  return json::record<C>("Cached", json::field("format", &C::format), json::field("build", &C::build).or_default(),
                         json::field("map", &C::map), json::field("sim", &C::sim), json::field("roles", &C::roles),
                         json::field("found", &C::found));
}

// The text that names this build in every cache file: the version, "+" and the source revision the program was
// built from ("0.1.0" alone when the revision is unknown). A new build makes every cache file stale.
std::string_view build_text();

// Where the map of the stems with `key` is kept: FOLDER/cutdown-KEY.json.
std::filesystem::path cache_file_path(const std::filesystem::path& folder, std::string_view key);

// The record of a cache file, when the file reads whole as one with this format and this build; none otherwise
// (missing, unreadable, damaged, stale: never trusted).
std::optional<Cached> read_cache_file(const std::filesystem::path& path);

// The map and roles of a record that fits the `loaded_stems` stems just decoded, its similarity table put back
// into the map; none when the record breaks the relations every analysed map keeps (bar counts, stem counts,
// sections within the bars).
struct RestoredStructure {
  StructureMap map;
  Roles roles;
};
std::optional<RestoredStructure> restore_cached_structure(Cached record, std::size_t loaded_stems);

// The record of a fresh analysis: this format and build, the map's similarity rows flattened at 32-bit precision.
Cached fresh_record(StructureMap map, Roles roles, std::vector<std::filesystem::path> found);

// The record as the compact text the cache file receives, or an internal error carrying the writer's message.
Result<std::string> encode_cached(const Cached& record);
// The record read back from that text, or an internal error carrying the reader's message.
Result<Cached> decode_cached(std::string_view text);

// Writes `text` to `path` through "cutdown-KEY.part" beside it and a rename over any older file, creating the
// folder first. Best effort: a folder that can't be written leaves things as they were and says nothing.
void store_cache_text(const std::filesystem::path& path, std::string_view text);

// The stages that do the work of an analysis, given by the caller. `Track` is the stem-set description (its
// `stems` each with a `path` and a `name`); `Stems` the decoded stems (its `stems` list, one per stem kept, and
// `found`, the stems it set aside as mixes of the others).
template <class Track, class Stems>
struct AnalysisStages {
  // The per-stem pass. Without a list it chooses the stems itself; with one (restoring a cached map) it sets aside
  // the stems on that list and makes no analysis signals.
  std::function<Result<Stems>(const Track&, const std::optional<std::vector<std::filesystem::path>>& found)> load_stems;
  // The structure analysis, with the similarity table in the map.
  std::function<Result<StructureMap>(const Stems&)> analyse;
  // The stems' roles, from the map and the stems before their analysis signals are freed.
  std::function<Roles(const StructureMap&, const Stems&)> find_roles;
  // Frees the analysis signals, keeping the audio for rendering.
  std::function<void(Stems&)> release_signals;
};

// What a cutdown planner is built from: the track, its decoded stems, its map (similarity table included) and the
// stems' roles, all as read back through the cache's JSON form.
template <class Track, class Stems>
struct AnalysedTrack {
  Track track;
  Stems stems;
  StructureMap map;
  Roles roles;
};

// The analysed structure of `track`: from the cache file in `cache_folder` when one fits the stems as they are
// now, else from a fresh analysis, which is then kept there (a folder that can't be written still answers).
// `cancel` is read once the stems are loaded, on either road.
template <class Track, class Stems>
Result<AnalysedTrack<Track, Stems>> structure_map_for(const Track& track,
                                                      const std::optional<std::filesystem::path>& cache_folder,
                                                      const std::atomic<bool>& cancel,
                                                      const AnalysisStages<Track, Stems>& stages) {
  const std::string key = stems_key(track.stems, kCutdownStemsKeyKind);
  std::optional<std::filesystem::path> cache_path;
  if (cache_folder) cache_path = cache_file_path(*cache_folder, key);

  if (cache_path) {
    if (auto record = read_cache_file(*cache_path)) {
      auto stems = VORN_TRY(stages.load_stems(track, record->found));
      if (cancel.load()) return std::unexpected(cancelled());
      const std::size_t loaded = stems.stems.size();
      if (auto restored = restore_cached_structure(std::move(*record), loaded)) {
        return AnalysedTrack<Track, Stems>{track, std::move(stems), std::move(restored->map),
                                           std::move(restored->roles)};
      }
    }
  }

  auto stems = VORN_TRY(stages.load_stems(track, std::nullopt));
  if (cancel.load()) return std::unexpected(cancelled());
  auto map = VORN_TRY(stages.analyse(stems));
  auto roles = stages.find_roles(map, stems);
  stages.release_signals(stems);
  std::string text;
  {
    const Cached record = fresh_record(std::move(map), std::move(roles), stems.found);
    text = VORN_TRY(encode_cached(record));
  }
  if (cache_path) store_cache_text(*cache_path, text);
  auto record = VORN_TRY(decode_cached(text));
  auto restored = restore_cached_structure(std::move(record), stems.stems.size());
  if (!restored) return std::unexpected(internal_error("a fresh reading didn't fit its own track"));
  return AnalysedTrack<Track, Stems>{track, std::move(stems), std::move(restored->map), std::move(restored->roles)};
}

}  // namespace vorn::structure

VORN_JSON_EXTERN(read_text, vorn::structure::Cached);
VORN_JSON_EXTERN(write_compact, vorn::structure::Cached);
