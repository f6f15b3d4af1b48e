#pragma once

// The sample cache: the last completed sample scan of each library, kept on disk so that the first scan of that
// library after a restart reuses the items of unchanged files. One compact JSON file per library in `Samples` of the
// local data folder, named like the analysis cache; a cache of another version, build, models or root is not used.

#include <cstdint>
#include <filesystem>
#include <string_view>

#include "core/samples/library_scan.hpp"

namespace vorn::app {

inline constexpr std::uint32_t kSampleCacheVersion = 10;

// The cache file of `root` in the local data folder `data_dir`.
std::filesystem::path sample_cache_file(const std::filesystem::path& data_dir, const std::filesystem::path& root);

// The cached items of `root`, or none when there is no usable cache. Never fails.
samples::SampleItems read_sample_cache(const std::filesystem::path& data_dir, const std::filesystem::path& root,
                                       std::string_view build);

// The place of a cache write in the order of this process's writes: each call answers a greater number. A writer
// takes it when its items become the library's latest (under the lock of the stored scans), and may write later.
std::uint64_t sample_cache_turn();

// Writes the cache of `root` whole; every failure is silent and leaves the previous cache in place. Each write has
// a temporary file of its own, so overlapping writes each leave a whole cache behind. The writes of one cache file
// take one lock, and a write whose `turn` is older than that of a write already made there is skipped: a scan's
// write that comes late can't put back the paths a move has changed since. Without `turn` the write takes the
// next one.
void write_sample_cache(const std::filesystem::path& data_dir, const std::filesystem::path& root,
                        std::string_view build, const samples::SampleItems& items, std::uint64_t turn);
void write_sample_cache(const std::filesystem::path& data_dir, const std::filesystem::path& root,
                        std::string_view build, const samples::SampleItems& items);

}  // namespace vorn::app
