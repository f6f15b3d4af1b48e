#pragma once

#include <cstdlib>
#include <deque>
#include <filesystem>
#include <fstream>
#include <iterator>
#include <mutex>
#include <random>
#include <string>
#include <string_view>

#include <gtest/gtest.h>

namespace vorn::test {

namespace temp_detail {

inline constexpr const char* kChildrenVariable = "VORN_TEST_CHILDREN_TEMP";

inline std::filesystem::path random_name(std::string_view prefix) {
  std::random_device rd;
  return std::filesystem::temp_directory_path() / (std::string(prefix) + std::to_string(rd()) + std::to_string(rd()));
}

// A death test of the "threadsafe" style runs its test again from the start in a child process, which ends
// without running destructors: the folders such a child makes go inside this one, made by the parent before its
// first child starts and removed with everything in it when the parent ends.
class ChildrenFolder {
 public:
  ChildrenFolder() : path_(random_name("vorn-test-children-")) {
    std::filesystem::create_directories(path_);
    ::setenv(kChildrenVariable, path_.c_str(), 1);
  }
  ~ChildrenFolder() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  ChildrenFolder(const ChildrenFolder&) = delete;
  ChildrenFolder& operator=(const ChildrenFolder&) = delete;

 private:
  std::filesystem::path path_;
};

inline bool in_death_test_child() { return !GTEST_FLAG_GET(internal_run_death_test).empty(); }

// Made by the parent once, before any test runs (below), so that no thread reads the environment as it is set.
inline void make_children_folder() {
  if (!in_death_test_child()) static const ChildrenFolder children;
}

inline std::filesystem::path new_folder_path() {
  if (in_death_test_child()) {
    if (const char* parent = std::getenv(kChildrenVariable); parent != nullptr && *parent == '/') {
      std::random_device rd;
      return std::filesystem::path(parent) / ("vorn-test-" + std::to_string(rd()) + std::to_string(rd()));
    }
  }
  make_children_folder();
  return random_name("vorn-test-");
}

class ChildrenFolderSetUp : public ::testing::Environment {
 public:
  void SetUp() override { make_children_folder(); }
};

// Every test program that makes test folders sets this up once, after its flags are read.
inline ::testing::Environment* const kChildrenFolderSetUp =
    ::testing::AddGlobalTestEnvironment(new ChildrenFolderSetUp);

}  // namespace temp_detail

// A fresh folder under the system temporary folder, removed with everything in it at the end of the test.
class TempDir {
 public:
  TempDir() : path_(temp_detail::new_folder_path()) { std::filesystem::create_directories(path_); }
  ~TempDir() {
    std::error_code ec;
    std::filesystem::remove_all(path_, ec);
  }
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::filesystem::path& path() const { return path_; }
  std::filesystem::path operator/(std::string_view name) const { return path_ / name; }

  std::filesystem::path write(std::string_view name, std::string_view bytes) const {
    const auto p = path_ / name;
    std::ofstream out(p, std::ios::binary);
    out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
    return p;
  }

 private:
  std::filesystem::path path_;
};

// A folder for what a test program makes once and keeps alive on purpose to its end (a generated song its cases
// share, never destroyed): the folder itself is removed as the program exits.
inline std::filesystem::path folder_kept_to_exit() {
  static std::mutex mutex;
  static std::deque<TempDir> folders;
  std::lock_guard lock(mutex);
  return folders.emplace_back().path();
}

inline std::filesystem::path fixture_dir() { return VORN_FIXTURE_DIR; }

// A whole file's bytes.
inline std::string slurp(const std::filesystem::path& path) {
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), {}};
}

}  // namespace vorn::test
