#include "app/store/analysis_cache.hpp"

#include <algorithm>
#include <atomic>
#include <charconv>
#include <cerrno>
#include <fstream>
#include <iterator>
#include <map>
#include <mutex>
#include <optional>
#include <vector>

#include <fmt/format.h>
#include <signal.h>
#include <unistd.h>

#include "core/asset_json.hpp"
#include "core/blake3.hpp"
#include "core/json/json.hpp"
#include "core/os/disk.hpp"
#include "core/os/out_file.hpp"
#include "core/text.hpp"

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
  std::map<std::string, Asset> assets;
  std::map<std::string, std::string> file_ids;  // by key of `assets`: each file's number, which the record leaves out
};

auto json_form(json::For<AnalysisCache>) {
  using C = AnalysisCache;
  return json::record<C>("AnalysisCache", json::field("version", &C::version), json::field("build", &C::build),
                         json::field("root", &C::root), json::field("assets", &C::assets),
                         json::field("fileIds", &C::file_ids).or_default().left_out_when_empty());
}

void feed_file(Blake3Hasher& hasher, const fs::path& file) {
  std::ifstream in(file, std::ios::binary);
  if (!in) return;
  std::vector<char> piece(kReadPiece);
  while (in) {
    in.read(piece.data(), static_cast<std::streamsize>(piece.size()));
    const auto got = static_cast<std::size_t>(in.gcount());
    if (got == 0) break;
    hasher.update(std::as_bytes(std::span(piece.data(), got)));
  }
}

std::string path_text(const fs::path& path) { return utf8_lossy(path.string()); }

}  // namespace

std::string compute_models_fingerprint(const fs::path& models_dir) {
  if (models_dir.empty()) return "no-models";
  std::vector<fs::path> files;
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
  std::ranges::sort(files);  // path order, component by component
  Blake3Hasher hasher;
  for (const fs::path& file : files) {
    const std::string relative = path_text(file.lexically_relative(models_dir));
    hasher.update(std::as_bytes(std::span(relative.data(), relative.size())));
    feed_file(hasher, file);
  }
  return blake3_hex(hasher.finalize()).substr(0, kFingerprintDigits);
}

std::string models_fingerprint(const fs::path& models_dir) {
  static std::once_flag once;
  static std::string value;
  std::call_once(once, [&] { value = compute_models_fingerprint(models_dir); });
  return value;
}

std::string analysis_cache_build(std::string_view fingerprint) {
  return std::string(kAnalysisBuildTag) + "+" + std::string(fingerprint);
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
  std::ifstream in(analysis_cache_file(data_dir, root), std::ios::binary);
  if (!in) return {};
  const std::string text{std::istreambuf_iterator<char>(in), {}};
  if (in.bad()) return {};
  auto cache = json::read_text<AnalysisCache>(text);
  if (!cache || cache->version != kAnalysisCacheVersion || cache->build != build) return {};
  if (root_key(cache->root) != root_key(root.string())) return {};
  for (auto& [key, id] : cache->file_ids) {
    if (const auto asset = cache->assets.find(key); asset != cache->assets.end()) asset->second.file_id = std::move(id);
  }
  return std::move(cache->assets);
}

namespace {

// The process that staged `name` ("<stem>.<pid>-<n>.json.tmp"), when it is one of this root's staged caches.
std::optional<pid_t> stager_of(std::string_view name, std::string_view stem) {
  constexpr std::string_view kEnd = ".json.tmp";
  if (!name.starts_with(stem) || !name.substr(stem.size()).starts_with('.') || !name.ends_with(kEnd)) {
    return std::nullopt;
  }
  const std::string_view middle = name.substr(stem.size() + 1, name.size() - stem.size() - 1 - kEnd.size());
  const auto dash = middle.find('-');
  if (dash == std::string_view::npos) return std::nullopt;
  pid_t pid = 0;
  const auto [end, failure] = std::from_chars(middle.data(), middle.data() + dash, pid);
  if (failure != std::errc() || end != middle.data() + dash || pid <= 0) return std::nullopt;
  return pid;
}

// Staged caches of `target` left by processes that have ended (a scan killed while writing): nothing will ever
// rename them, and a large library's cache is tens of megabytes. Those of running processes are theirs to finish.
void remove_abandoned_stages(const fs::path& target) {
  const std::string stem = target.stem().string();
  std::error_code ec;
  for (fs::directory_iterator it(target.parent_path(), ec), end; !ec && it != end; it.increment(ec)) {
    const auto pid = stager_of(it->path().filename().native(), stem);
    if (!pid || *pid == ::getpid()) continue;
    if (::kill(*pid, 0) == 0 || errno != ESRCH) continue;
    static_cast<void>(remove_entry(it->path()));
  }
}

}  // namespace

void write_analysis_cache(const fs::path& data_dir, const fs::path& root, std::string_view build,
                          const StoredScan& scan) {
  const fs::path target = analysis_cache_file(data_dir, root);
  if (!make_folders(target.parent_path())) return;
  const std::string root_text = root.string();
  if (utf8_lossy(root_text) != root_text) return;  // a path JSON can't hold; no cache for it
  AnalysisCache cache{kAnalysisCacheVersion, std::string(build), root_text, scan, {}};
  for (const auto& [key, asset] : scan) {
    if (asset.file_id) cache.file_ids.emplace(key, *asset.file_id);
  }
  auto text = json::write_compact(cache);
  if (!text) return;
  // Each write stages under a name of its own, so a background write and a refresh after moves can overlap
  // without one renaming the other's half-written file into place.
  static std::atomic<std::uint64_t> writes{0};
  const fs::path staged =
      target.parent_path() / fmt::format("{}.{}-{}.json.tmp", target.stem().string(), ::getpid(), writes.fetch_add(1));
  {
    auto file = OutFile::create(staged);
    if (!file) return;
    const std::span bytes(reinterpret_cast<const std::uint8_t*>(text->data()), text->size());
    if (!file->write(bytes) || !file->flush() || !file->close()) {
      std::error_code ignored;
      fs::remove(staged, ignored);
      return;
    }
  }
  if (!rename_replacing(staged, target)) {
    std::error_code ignored;
    fs::remove(staged, ignored);
    return;
  }
  remove_abandoned_stages(target);
}

}  // namespace vorn::app
