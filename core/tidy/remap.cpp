#include "core/tidy/remap.hpp"

#include <unordered_map>

namespace vorn::tidy {

std::map<std::string, scan::Asset> remap_scan_after_tidy(const std::filesystem::path& root,
                                                         const std::map<std::string, scan::Asset>& scan,
                                                         std::span<const TidyMove> moves) {
  std::unordered_map<std::string_view, std::string_view> to_by_from;
  for (const TidyMove& move : moves) to_by_from[move.from] = move.to;

  std::map<std::string, scan::Asset> out;
  for (const auto& [rel_path, asset] : scan) {
    scan::Asset copy = asset;
    if (const auto move = to_by_from.find(copy.rel_path); move != to_by_from.end()) {
      const std::string_view to = move->second;
      const std::size_t slash = to.rfind('/');
      copy.file_name = std::string(slash == std::string_view::npos ? to : to.substr(slash + 1));
      copy.abs_path = root / std::filesystem::path(std::string(to));
      copy.rel_path = std::string(to);
    }
    std::string key = copy.rel_path;
    out.insert_or_assign(std::move(key), std::move(copy));
  }
  return out;
}

}  // namespace vorn::tidy
