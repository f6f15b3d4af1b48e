/*
 * Works out the library and resource folders by probing the disk around the executable, with the
 * layout beside it as the answer whenever the installed one isn't found.
 */
#include "core/os/program_files.hpp"

#include <string_view>
#include <system_error>

#include "core/os/shared_library.hpp"

namespace vorn::os {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kBuildResources = "resources";
constexpr std::string_view kInstalledFolder = "vorn-audio";
constexpr std::string_view kLibraryNames[] = {"vorn-audio-decoder.so", "vorn-audio-networks.so",
                                              "vorn-audio-window.so"};

// An error while looking counts as absent, so the lookup goes on instead of failing.
bool is_there(const fs::path& path) {
  std::error_code ec;
  return fs::exists(path, ec) && !ec;
}

bool is_build_tree(const fs::path& folder) {
  if (is_there(folder / kBuildResources)) return true;
  for (const auto name : kLibraryNames) {
    if (is_there(folder / name)) return true;
  }
  return false;
}

}  // namespace

ProgramFiles program_files_for(const fs::path& executable_dir) {
  const ProgramFiles beside{.libraries = executable_dir, .resources = executable_dir / kBuildResources};
  if (is_build_tree(executable_dir) || executable_dir.filename() != "bin") return beside;
  // For /usr/bin the prefix is /usr, giving /usr/lib/vorn-audio and /usr/share/vorn-audio. Only
  // the library folder is checked.
  const fs::path prefix = executable_dir.parent_path();
  const fs::path libraries = prefix / "lib" / kInstalledFolder;
  if (!is_there(libraries)) return beside;
  return ProgramFiles{.libraries = libraries, .resources = prefix / "share" / kInstalledFolder};
}

Result<ProgramFiles> program_files() { return program_files_for(VORN_TRY(executable_dir())); }

}  // namespace vorn::os
