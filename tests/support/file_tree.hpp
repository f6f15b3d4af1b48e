#pragma once

#include <filesystem>
#include <fstream>
#include <set>
#include <string>
#include <string_view>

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

}  // namespace vorn::test
