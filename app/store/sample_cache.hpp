#pragma once

// The sample cache: the last completed sample scan of each library, kept on disk so that the first scan of that
// library after a restart reuses the items of unchanged files. One compact JSON file per library in `Samples` of the
// local data folder, named like the analysis cache; a cache of another version, build, models or root is not used.

#include <filesystem>
#include <string_view>

#include "core/samples/library_scan.hpp"

namespace vorn::app {

inline constexpr std::uint32_t kSampleCacheVersion = 8;

// The cache file of `root` in the local data folder `data_dir`.
std::filesystem::path sample_cache_file(const std::filesystem::path& data_dir, const std::filesystem::path& root);

// The cached items of `root`, or none when there is no usable cache. Never fails.
samples::SampleItems read_sample_cache(const std::filesystem::path& data_dir, const std::filesystem::path& root,
                                       std::string_view build);

// Writes the cache of `root` whole; every failure is silent and leaves the previous cache in place. Each write has
// a temporary file of its own, so overlapping writes each leave a whole cache behind.
void write_sample_cache(const std::filesystem::path& data_dir, const std::filesystem::path& root,
                        std::string_view build, const samples::SampleItems& items);

}  // namespace vorn::app
