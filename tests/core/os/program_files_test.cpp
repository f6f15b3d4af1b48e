#include "core/os/program_files.hpp"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "tests/support/temp_dir.hpp"

namespace vorn::os {
namespace {

namespace fs = std::filesystem;

// A program folder laid out as the build leaves it or as the package installs it.
struct Layout {
  std::string name;
  std::vector<std::string> folders;  // made under the root
  std::vector<std::string> files;
  std::string executable_dir;
  std::string libraries;
  std::string resources;
};

TEST(ProgramFiles, FindsTheLibrariesAndResourcesOfABuildTreeAndOfAnInstalledProgram) {
  const Layout layouts[] = {
      {"build tree", {"build/resources/models"}, {"build/vorn-audio-decoder.so"}, "build", "build", "build/resources"},
      {"build tree before its models are copied",
       {"build"},
       {"build/vorn-audio-networks.so"},
       "build",
       "build",
       "build/resources"},
      {"installed",
       {"usr/bin", "usr/lib/vorn-audio", "usr/share/vorn-audio/models"},
       {"usr/lib/vorn-audio/vorn-audio-decoder.so"},
       "usr/bin",
       "usr/lib/vorn-audio",
       "usr/share/vorn-audio"},
      // A copy of the build in some bin folder of its own still finds its files beside it.
      {"build copied into a bin folder",
       {"opt/bin/resources", "opt/lib/vorn-audio"},
       {"opt/bin/vorn-audio-window.so"},
       "opt/bin",
       "opt/bin",
       "opt/bin/resources"},
      // Nothing there: the files are named beside the program, where a missing one is reported.
      {"bare bin folder", {"local/bin"}, {}, "local/bin", "local/bin", "local/bin/resources"},
  };
  for (const auto& layout : layouts) {
    SCOPED_TRACE(layout.name);
    const test::TempDir root;
    for (const auto& folder : layout.folders) fs::create_directories(root / folder);
    for (const auto& file : layout.files) root.write(file, "ELF");
    const ProgramFiles found = program_files_for(root / layout.executable_dir);
    EXPECT_EQ(found.libraries, root / layout.libraries);
    EXPECT_EQ(found.resources, root / layout.resources);
  }
}

TEST(ProgramFiles, TheRunningTestProgramIsABuildTree) {
  const auto found = program_files();
  ASSERT_TRUE(found);
  EXPECT_TRUE(fs::exists(found->libraries / "vorn-audio-decoder.so")) << found->libraries;
}

}  // namespace
}  // namespace vorn::os
