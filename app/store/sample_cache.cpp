#include "app/store/sample_cache.hpp"

#include <atomic>
#include <limits>
#include <map>
#include <mutex>
#include <string>

#include "app/state/app_state.hpp"
#include "app/store/analysis_cache.hpp"
#include "app/store/store_file.hpp"
#include "core/base/text.hpp"
#include "core/json/json.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::app {

namespace fs = std::filesystem;

namespace {

struct SampleCache {
  std::uint32_t version = 0;
  std::string build;
  std::string root;
  samples::SampleItems items;
};

auto json_form(json::For<SampleCache>) {
  using C = SampleCache;
  return json::record<C>("SampleCache", json::field("version", &C::version), json::field("build", &C::build),
                         json::field("root", &C::root), json::field("items", &C::items));
}

// The newest turn written to each cache file in this process, and the lock its writes take.
std::mutex& written_lock() {
  static std::mutex lock;
  return lock;
}
std::map<fs::path, std::uint64_t>& written_turns() {
  static std::map<fs::path, std::uint64_t> turns;
  return turns;
}

}  // namespace

fs::path sample_cache_file(const fs::path& data_dir, const fs::path& root) {
  return data_dir / "Samples" / (root_file_stem(root.string()) + ".json");
}

samples::SampleItems read_sample_cache(const fs::path& data_dir, const fs::path& root, std::string_view build) {
  const auto text = os::read_whole_file(sample_cache_file(data_dir, root), std::numeric_limits<std::uint64_t>::max());
  if (!text) return {};
  auto cache = json::read_text<SampleCache>(*text);
  if (!cache || cache->version != kSampleCacheVersion || cache->build != build) return {};
  if (root_key(cache->root) != root_key(root.string())) return {};
  return std::move(cache->items);
}

std::uint64_t sample_cache_turn() {
  static std::atomic<std::uint64_t> turns{0};
  return ++turns;
}

void write_sample_cache(const fs::path& data_dir, const fs::path& root, std::string_view build,
                        const samples::SampleItems& items, std::uint64_t turn) {
  const std::string root_text = root.string();
  if (utf8_lossy(root_text) != root_text) return;  // a path JSON can't hold; no cache for it
  const SampleCache cache{kSampleCacheVersion, std::string(build), root_text, items};
  auto text = json::write_compact(cache);
  if (!text) return;
  const fs::path file = sample_cache_file(data_dir, root);
  // Held across the write: a check of the turn and a write that another could overtake would order nothing.
  const std::lock_guard hold(written_lock());
  auto& newest = written_turns()[file];
  if (turn < newest) return;
  newest = turn;
  // A cache that can't be written is only a slower next scan.
  ignore_failure(replace_store_file(file, *text), "the library is analysed again next time");
}

void write_sample_cache(const fs::path& data_dir, const fs::path& root, std::string_view build,
                        const samples::SampleItems& items) {
  write_sample_cache(data_dir, root, build, items, sample_cache_turn());
}

}  // namespace vorn::app
