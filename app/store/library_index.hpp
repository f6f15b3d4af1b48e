#pragma once

// The library index: every sound the program has scanned, as one `LibraryEntry` each, rebuilt from the stores on
// every request and kept nowhere. It reads the analysis caches (`Analysis`, every audio asset of every folder
// scanned as a project), the user's arrangements of those folders (`Projects`, which lay a chosen group,
// instrument and track name over what the analysis found) and the sample caches (`Samples`, every sample of every
// sample library). Whatever doesn't read is left out; building the index never fails and writes nothing.
//
// Entry points, in the order a caller uses them:
//   build_library_index      the whole index: analysed files first, then samples
//   index_analysis_caches / index_sample_caches / read_project_decisions / apply_project_decisions
//                            its steps, each on its own for the tests and the command
//   analysis_asset_entry / sample_item_entries / key_text
//                            one record of a cache as an entry

#include <cstddef>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include <nlohmann/json.hpp>

#include "app/store/favourites.hpp"

namespace vorn::app {

inline constexpr std::size_t kIndexedAnalysedLimit = 50'000;
inline constexpr std::size_t kIndexedLimit = 100'000;

// The folders the index reads.
struct LibraryStores {
  std::filesystem::path analysis;  // `Analysis` of the local data folder
  std::filesystem::path projects;  // `Projects` of the roaming data folder
  std::filesystem::path samples;   // `Samples` of the local data folder
};

// At most 50,000 entries of analysed files (the newest caches first), the user's arrangements laid over them, then
// the samples of the newest sample caches up to 100,000 entries in all; a sample whose path is among the analysed
// files' is left out, so no sound is listed twice.
std::vector<LibraryEntry> build_library_index(const LibraryStores& stores);

// The entries of one cache file's text, by `relPath` in byte order; a text that doesn't read gives none.
std::vector<LibraryEntry> read_analysis_cache_entries(std::string_view text);
std::vector<LibraryEntry> read_sample_cache_entries(std::string_view text);

// One audio asset of an analysis cache; none when it is not an object or has no text `absPath`.
std::optional<LibraryEntry> analysis_asset_entry(const std::string& root, const nlohmann::json& asset);
// Every usable item of a sample cache's `items` object, in the object's order: items that are not objects, carry
// a `problem` or have no text `absPath` are passed over.
std::vector<LibraryEntry> sample_item_entries(const std::string& root, const nlohmann::json& items);

// "A minor" of {"tonic": "A", "mode": "minor"}, trimmed; none when the value has no text `tonic`.
std::optional<std::string> key_text(const nlohmann::json& key);

// What the user chose for one arranged file.
struct IndexDecision {
  std::string group;
  std::string name;
  std::optional<std::string> instrument;

  bool operator==(const IndexDecision&) const = default;
};
// By project root text, then by asset id.
using DecisionTable = std::map<std::string, std::map<std::string, IndexDecision>>;

// The entries of the cache files (exact extension `json`) of one folder, newest file first, each file's entries
// by `relPath` in byte order; no file is opened once `limit` entries are gathered, and the list is cut to `limit`.
// A path in several caches is listed once, as the newest cache has it; when `arranged` holds the user's choices
// for an older cache's root and id of it and none for the newest's, under that older cache's root, id and path.
std::vector<LibraryEntry> index_analysis_caches(const std::filesystem::path& folder, std::size_t limit,
                                                const DecisionTable* arranged = nullptr);
std::vector<LibraryEntry> index_sample_caches(const std::filesystem::path& folder, std::size_t limit);

// Every project file of the folder that holds a text `root` and an object `decisions`; a later file for the same
// root replaces an earlier one whole.
DecisionTable read_project_decisions(const std::filesystem::path& folder);

// The user's group, instrument and track name laid over the entries of the same root and id.
void apply_project_decisions(std::vector<LibraryEntry>& entries, const DecisionTable& decisions);

}  // namespace vorn::app
