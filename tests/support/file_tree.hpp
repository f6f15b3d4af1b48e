#pragma once

#include <filesystem>
#include <fstream>
#include <map>
#include <set>
#include <string>
#include <string_view>

#include "core/os/digest.hpp"

namespace vorn::test {

// Writes `bytes` as the whole of `path`, making its folders first.
inline void write_file(const std::filesystem::path& path, std::string_view bytes) {
  std::filesystem::create_directories(path.parent_path());
  std::ofstream(path, std::ios::binary) << bytes;
}

// Every file and folder below `root`, as paths relative to it with "/", a folder ending in "/".
inline std::set<std::string> tree_of(const std::filesystem::path& root) {
  std::set<std::string> out;
  if (!std::filesystem::exists(root)) return out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(root)) {
    out.insert(std::filesystem::relative(entry.path(), root).generic_string() + (entry.is_directory() ? "/" : ""));
  }
  return out;
}

// Every file and folder below `folder` with the digest of each file ("folder" for a folder), so two states of a
// tree can be compared exactly.
inline std::map<std::string, std::string> tree_digest(const std::filesystem::path& folder) {
  std::map<std::string, std::string> out;
  for (const auto& entry : std::filesystem::recursive_directory_iterator(folder)) {
    out[std::filesystem::relative(entry.path(), folder).generic_string()] =
        entry.is_directory() ? "folder" : os::file_blake3_hex(entry.path()).value_or("unreadable");
  }
  return out;
}

}  // namespace vorn::test
