#pragma once

#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "tests/support/temp_dir.hpp"

namespace vorn::test {

// Points the environment variables the data folders come from (HOME and the three XDG base folders) into a fresh
// temporary folder for the life of the object, and puts the old values back afterwards. The folders themselves
// are not made: `home()`, `config()`, `data()` and `cache()` say where they will be.
class AppFolders {
 public:
  AppFolders() {
    set("HOME", home());
    set("XDG_CONFIG_HOME", config());
    set("XDG_DATA_HOME", data());
    set("XDG_CACHE_HOME", cache());
  }
  ~AppFolders() {
    for (auto it = saved_.rbegin(); it != saved_.rend(); ++it) {
      if (it->second) {
        setenv(it->first.c_str(), it->second->c_str(), 1);
      } else {
        unsetenv(it->first.c_str());
      }
    }
  }
  AppFolders(const AppFolders&) = delete;
  AppFolders& operator=(const AppFolders&) = delete;

  // Sets (or, with none, unsets) one variable until the end of the object's life.
  void set(const std::string& name, const std::optional<std::filesystem::path>& value) {
    const char* old = std::getenv(name.c_str());
    saved_.emplace_back(name, old ? std::optional<std::string>(old) : std::nullopt);
    if (value) {
      setenv(name.c_str(), value->c_str(), 1);
    } else {
      unsetenv(name.c_str());
    }
  }

  const TempDir& dir() const { return dir_; }
  std::filesystem::path home() const { return dir_ / "home"; }
  std::filesystem::path config() const { return dir_ / "config"; }
  std::filesystem::path data() const { return dir_ / "data"; }
  std::filesystem::path cache() const { return dir_ / "cache"; }
  std::filesystem::path roaming_folder() const { return config() / "audio.vorn.desktop"; }
  std::filesystem::path local_folder() const { return data() / "audio.vorn.desktop"; }

 private:
  TempDir dir_;
  std::vector<std::pair<std::string, std::optional<std::string>>> saved_;
};

}  // namespace vorn::test
