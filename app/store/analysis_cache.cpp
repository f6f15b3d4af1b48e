/*
 * Saves a folder's scan as JSON and reads it back only if version, build and root all match. The
 * build text joins a tag of the program with a digest of the model files, so a change in either
 * makes `read_analysis_cache` answer an empty map. The file name is a digest of the root's path,
 * and the root is also written inside the file and compared on reading.
 */
#include "app/store/analysis_cache.hpp"

#include <algorithm>
#include <limits>
#include <map>
#include <vector>

#include "app/store/store_file.hpp"
#include "core/base/blake3.hpp"
#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/base/version.hpp"
#include "core/json/json.hpp"
#include "core/os/disk.hpp"
#include "core/os/file.hpp"
#include "core/os/whole_file.hpp"
#include "core/scan/asset_json.hpp"

#ifndef VORN_SOURCE_REVISION
#define VORN_SOURCE_REVISION ""
#endif

namespace vorn::app {

namespace {

namespace fs = std::filesystem;

constexpr std::size_t kFingerprintDigits = 16;
constexpr std::size_t kStemDigits = 24;
constexpr std::size_t kReadPiece = 8192;

struct AnalysisCache {
  std::uint32_t version = 0;
  std::string build;
  std::string root;
  std::map<std::string, scan::Asset> assets;
  // Kept apart from the records, so the reader has to join the two maps again by key.
  std::map<std::string, std::string> file_ids;  // by key of `assets`: each file's number, which the record leaves out
};

auto json_form(json::For<AnalysisCache>) {
  using C = AnalysisCache;
  return json::record<C>("AnalysisCache", json::field("version", &C::version), json::field("build", &C::build),
                         json::field("root", &C::root), json::field("assets", &C::assets),
                         json::field("fileIds", &C::file_ids).or_default().left_out_when_empty());
}

// Only the name counts of a file that can't be read, a pipe or device among them.
void feed_file(Blake3Hasher& hasher, const fs::path& file) {
  auto in = os::ReadFile::open(file);
  if (!in) return;
  std::vector<std::byte> piece(kReadPiece);
  for (;;) {
    const auto got = in->read_some(piece);
    // A read error part way ends the file like its last byte does: what was read up to there stays
    // in the digest.
    if (!got || *got == 0) break;
    hasher.update(std::span(piece.data(), *got));
  }
}

std::string path_text(const fs::path& path) { return utf8_lossy(path.string()); }

}  // namespace

std::string compute_models_fingerprint(const fs::path& models_dir) {
  if (models_dir.empty()) return "no-models";
  std::vector<fs::path> files;
  // Folders still to be listed; a stack in place of recursion. A folder that can't be listed adds
  // no files and doesn't stop the walk.
  std::vector<fs::path> folders = {models_dir};
  while (!folders.empty()) {
    const fs::path folder = std::move(folders.back());
    folders.pop_back();
    std::error_code ec;
    for (fs::directory_iterator it(folder, ec), end; !ec && it != end; it.increment(ec)) {
      std::error_code type_ec;
      if (fs::is_directory(it->path(), type_ec)) {
        folders.push_back(it->path());
      } else {
        files.push_back(it->path());
      }
    }
  }
  // A directory is listed in no set order, so without the sort the same files could give different
  // digests.
  std::ranges::sort(files);  // path order, component by component
  Blake3Hasher hasher;
  for (const fs::path& file : files) {
    // The name is taken relative to the models folder, so the same files under another parent
    // folder give the same digest.
    const std::string relative = path_text(file.lexically_relative(models_dir));
    hasher.update(std::as_bytes(std::span(relative.data(), relative.size())));
    feed_file(hasher, file);
  }
  return blake3_hex(hasher.finalize()).substr(0, kFingerprintDigits);
}

// The first call decides the value for the whole process: a later call with another `models_dir`
// still gets the first folder's digest.
std::string models_fingerprint(const fs::path& models_dir) {
  static std::once_flag once;
  static std::string value;
  std::call_once(once, [&] { value = compute_models_fingerprint(models_dir); });
  return value;
}

std::string_view analysis_build_tag() {
  // Static because the function returns a view into this string, which must outlive the call.
  static const std::string tag = [] {
    constexpr std::size_t kDigits = 16;
    const std::string_view revision = VORN_SOURCE_REVISION;
    // The length is tested first, so the sixteen characters exist. A revision
    // "0123456789abcdef0123" gives the tag "0123456789abcdef"; one with a capital letter among
    // those digits, or with only fifteen, falls back to the program version.
    if (revision.size() >= kDigits && std::ranges::all_of(revision.substr(0, kDigits), [](char c) {
          return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f');
        })) {
      return std::string(revision.substr(0, kDigits));
    }
    return std::string(program_version());
  }();
  return tag;
}

std::string analysis_cache_build(std::string_view fingerprint) {
  return std::string(analysis_build_tag()) + "+" + std::string(fingerprint);
}

std::string root_file_stem(std::string_view root_text) {
  const std::string text = utf8_lossy(root_text);
  Blake3Hasher hasher;
  hasher.update(std::as_bytes(std::span(text.data(), text.size())));
  return blake3_hex(hasher.finalize()).substr(0, kStemDigits);
}

fs::path analysis_cache_file(const fs::path& data_dir, const fs::path& root) {
  return data_dir / "Analysis" / (root_file_stem(root.string()) + ".json");
}

StoredScan read_analysis_cache(const fs::path& data_dir, const fs::path& root, std::string_view build) {
  const auto text = os::read_whole_file(analysis_cache_file(data_dir, root), std::numeric_limits<std::uint64_t>::max());
  if (!text) return {};
  auto cache = json::read_text<AnalysisCache>(*text);
  if (!cache || cache->version != kAnalysisCacheVersion || cache->build != build) return {};
  // The file name holds only a shortened digest of the path, so the root written inside has the
  // last word on whose cache this is.
  if (root_key(cache->root) != root_key(root.string())) return {};
  for (auto& [key, id] : cache->file_ids) {
    // A number whose key has no record is passed over; a record without a number keeps `file_id`
    // as it was read.
    if (const auto asset = cache->assets.find(key); asset != cache->assets.end()) asset->second.file_id = std::move(id);
  }
  return std::move(cache->assets);
}

void write_analysis_cache(const fs::path& data_dir, const fs::path& root, std::string_view build,
                          const StoredScan& scan) {
  const fs::path target = analysis_cache_file(data_dir, root);
  const std::string root_text = root.string();
  // Returns before anything is written, so a cache file already there stays.
  if (utf8_lossy(root_text) != root_text) return;  // a path JSON can't hold; no cache for it
  AnalysisCache cache{kAnalysisCacheVersion, std::string(build), root_text, {}, {}};
  for (const auto& [key, asset] : scan) {
    // A record that stands for a file outside the folder (a converted copy the open folder went on with) isn't
    // the folder's own file: the library and the folder opened again list what lies in it, measured anew.
    const fs::path within = asset.abs_path.lexically_normal().lexically_relative(root.lexically_normal());
    // With the root /music, /music/a/b.wav gives a/b.wav and is kept, while /exports/b.wav gives
    // ../exports/b.wav and is left out. The result is empty when no relative path exists, as
    // between an absolute and a relative one.
    if (within.empty() || *within.begin() == "..") continue;
    cache.assets.emplace(key, asset);
    if (asset.file_id) cache.file_ids.emplace(key, *asset.file_id);
  }
  auto text = json::write_compact(cache);
  if (!text) return;
  // A cache that can't be written is only a slower next scan.
  ignore_failure(replace_store_file(target, *text), "the scan is measured again next time");
}

}  // namespace vorn::app
