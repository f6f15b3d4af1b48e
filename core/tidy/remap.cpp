/*
 * Brings scan records into line with the folder's own files and rewrites their paths after moves.
 * Both jobs depend on one test, whether a record's absolute path matches its relative path under
 * the root, and only the size lookup reads the disk.
 */
#include "core/tidy/remap.hpp"

#include <cstdint>
#include <system_error>
#include <unordered_map>

namespace vorn::tidy {

bool stands_in_for_its_place(const std::filesystem::path& root, const scan::Asset& asset) {
  // Compares path text only: "x/./a.wav" equals "x/a.wav", but links aren't followed.
  return asset.abs_path.lexically_normal() != (root / std::filesystem::path(asset.rel_path)).lexically_normal();
}

std::vector<scan::Asset> records_as_in_folder(const std::filesystem::path& root, std::vector<scan::Asset> assets) {
  for (scan::Asset& asset : assets) {
    if (!stands_in_for_its_place(root, asset)) continue;
    const std::filesystem::path here = root / std::filesystem::path(asset.rel_path);
    asset.file_name = here.filename().string();
    std::error_code ec;
    const std::uint64_t size = std::filesystem::file_size(here, ec);
    // When the size can't be read, the record keeps its scanned one.
    if (!ec) asset.size_bytes = size;
  }
  return assets;
}

std::map<std::string, scan::Asset> remap_scan_after_tidy(const std::filesystem::path& root,
                                                         const std::map<std::string, scan::Asset>& scan,
                                                         std::span<const TidyMove> moves) {
  std::unordered_map<std::string_view, std::string_view> to_by_from;
  for (const TidyMove& move : moves) to_by_from[move.from] = move.to;

  // A separate map lets files swap names: each record is looked up once, by its old path.
  std::map<std::string, scan::Asset> out;
  for (const auto& [rel_path, asset] : scan) {
    scan::Asset copy = asset;
    if (const auto move = to_by_from.find(copy.rel_path); move != to_by_from.end()) {
      const std::string_view to = move->second;
      if (!stands_in_for_its_place(root, copy)) {
        const std::size_t slash = to.rfind('/');
        copy.file_name = std::string(slash == std::string_view::npos ? to : to.substr(slash + 1));
        copy.abs_path = root / std::filesystem::path(std::string(to));
      }
      copy.rel_path = std::string(to);
    }
    std::string key = copy.rel_path;
    out.insert_or_assign(std::move(key), std::move(copy));
  }
  return out;
}

}  // namespace vorn::tidy
