#pragma once

// The shared libraries an ELF file names in its dynamic section, for the tests that hold the program to loading
// its large libraries only through the libraries of its own that need them.

#include <algorithm>
#include <filesystem>
#include <sstream>
#include <string>
#include <string_view>
#include <vector>

#include <gtest/gtest.h>

#include "core/os/process.hpp"

namespace vorn::test {

// The names in the NEEDED entries of an ELF file's dynamic section, as readelf lists them.
inline std::vector<std::string> needed_libraries(const std::filesystem::path& file) {
  auto command = os::system_command("readelf");
  if (!command) {
    ADD_FAILURE() << core_error_message(command.error());
    return {};
  }
  command->args = {"--dynamic", "--wide", file.string()};
  auto out = os::run_capture(*command);
  if (!out || !out->status.success()) {
    ADD_FAILURE() << "readelf could not read " << file;
    return {};
  }
  std::vector<std::string> names;
  std::istringstream lines(out->stdout_bytes);
  for (std::string line; std::getline(lines, line);) {
    if (line.find("(NEEDED)") == std::string::npos) continue;
    const auto open = line.find('[');
    const auto close = line.rfind(']');
    if (open != std::string::npos && close > open) names.push_back(line.substr(open + 1, close - open - 1));
  }
  return names;
}

inline bool names_any(const std::vector<std::string>& libraries, std::string_view part) {
  return std::ranges::any_of(libraries, [&](const std::string& name) { return name.find(part) != std::string::npos; });
}

}  // namespace vorn::test
