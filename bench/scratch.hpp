#pragma once

#include <stdlib.h>

#include <filesystem>
#include <string>
#include <system_error>

namespace vorn::bench {

// Thrown rather than exiting on the spot, so that the scratch folder's destructor still removes the files.
struct BenchFailure {
  std::string what;
};

[[noreturn]] inline void fail(std::string what) { throw BenchFailure{std::move(what)}; }

// A folder of our own under the system temporary folder, removed with its contents however main ends.
class ScratchDir {
 public:
  explicit ScratchDir(const std::string& prefix) {
    std::string pattern = (std::filesystem::temp_directory_path() / (prefix + "-XXXXXX")).string();
    if (::mkdtemp(pattern.data()) == nullptr) fail("could not make a temporary folder");
    path_ = pattern;
  }
  ~ScratchDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ScratchDir(const ScratchDir&) = delete;
  ScratchDir& operator=(const ScratchDir&) = delete;
  const std::filesystem::path& path() const { return path_; }

 private:
  std::filesystem::path path_;
};

}  // namespace vorn::bench
