#pragma once

// A folder of small files standing in for scanned stems, with the scan records a tidy plans from.

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "core/scan/asset.hpp"
#include "tests/support/temp_dir.hpp"

namespace vorn::test {

class StemFolder {
 public:
  StemFolder() { std::filesystem::create_directories(root()); }

  // The folder itself; a folder below the temporary one, so tests may put things beside it.
  std::filesystem::path root() const { return dir_ / "Song"; }
  std::filesystem::path beside() const { return dir_.path(); }

  // Adds a file with `bytes` (its own path by default, so every file's content tells where it started).
  scan::Asset add(const std::string& rel, std::string bytes = {}) {
    if (bytes.empty()) bytes = "audio of " + rel;
    write(rel, bytes);
    scan::Asset asset;
    asset.id = "id:" + rel;
    asset.rel_path = rel;
    asset.abs_path = root() / rel;
    asset.file_name = std::filesystem::path(rel).filename().string();
    asset.size_bytes = bytes.size();
    asset.kind = scan::AssetKind::Audio;
    assets_.push_back(asset);
    return asset;
  }

  // Writes a file the scan didn't list.
  void write(const std::string& rel, const std::string& bytes) const {
    const auto path = root() / rel;
    std::filesystem::create_directories(path.parent_path());
    std::ofstream out(path, std::ios::binary | std::ios::trunc);
    out << bytes;
  }

  const std::vector<scan::Asset>& assets() const { return assets_; }

  bool has(const std::string& rel) const {
    std::error_code ec;
    return std::filesystem::exists(std::filesystem::symlink_status(root() / rel, ec));
  }
  std::string content(const std::string& rel) const { return slurp(root() / rel); }

  // Every file and folder below the root, relative, "/" between parts, sorted; folders end with "/".
  std::vector<std::string> listing() const {
    std::vector<std::string> out;
    for (const auto& entry : std::filesystem::recursive_directory_iterator(root())) {
      std::string rel = entry.path().lexically_relative(root()).generic_string();
      if (entry.is_directory()) rel += '/';
      out.push_back(std::move(rel));
    }
    std::sort(out.begin(), out.end());
    return out;
  }

 private:
  TempDir dir_;
  std::vector<scan::Asset> assets_;
};

}  // namespace vorn::test
