#pragma once

// The analysis cache: the last completed scan of each folder, kept on disk so that the first scan after a
// restart reuses the records of unchanged files. One compact JSON file per folder in `Analysis` of the local data
// folder. A cache made by another build of the program or with other model files is never used.

#include <filesystem>
#include <string>
#include <string_view>

#include "app/state/app_state.hpp"

namespace vorn::app {

inline constexpr std::uint32_t kAnalysisCacheVersion = 7;

// The build tag: the first 16 hex digits of the source revision the program was built from, so that a new build,
// whose measurements may differ, never reuses an older build's records; the program's version where the build knows
// no revision (built outside a checkout).
std::string_view analysis_build_tag();

// The first 16 hex digits of BLAKE3 over the files of `models_dir` in path order (each its relative path, then
// its bytes); "no-models" when there is no models folder to name. Computed once per process: the first caller
// computes, callers meanwhile wait, later callers read it.
std::string models_fingerprint(const std::filesystem::path& models_dir);
// The same digest, computed afresh every call (for tests).
std::string compute_models_fingerprint(const std::filesystem::path& models_dir);

// "<build tag>+<fingerprint>".
std::string analysis_cache_build(std::string_view fingerprint);

// The file stem of a folder's stores: the first 24 hex digits of BLAKE3 of the root's path text as given.
std::string root_file_stem(std::string_view root_text);

// The cache file of `root` in the local data folder `data_dir`.
std::filesystem::path analysis_cache_file(const std::filesystem::path& data_dir, const std::filesystem::path& root);

// The stored scan of `root`, or an empty map when there is no usable cache (missing, damaged, another version,
// build or root). Never fails.
StoredScan read_analysis_cache(const std::filesystem::path& data_dir, const std::filesystem::path& root,
                               std::string_view build);

// Writes the cache of `root`; every failure is silent and leaves the previous cache in place. Overlapping writes
// use temporary files of their own, so each leaves a whole cache behind.
void write_analysis_cache(const std::filesystem::path& data_dir, const std::filesystem::path& root,
                          std::string_view build, const StoredScan& scan);

}  // namespace vorn::app
