#pragma once

// Where the program's own files are: its three libraries (window, decoder, networks) and its resource folder (the
// listening models). A build keeps them beside the executable; an installed program keeps the executable in
// PREFIX/bin, the libraries in PREFIX/lib/vorn-audio and the resources in PREFIX/share/vorn-audio. One lookup
// serves every caller, so the two layouts can't drift apart.

#include <filesystem>

#include "core/base/result.hpp"

namespace vorn::os {

struct ProgramFiles {
  std::filesystem::path libraries;  // the folder holding vorn-audio-*.so
  std::filesystem::path resources;  // the folder holding models/
};

// The layout of a program whose executable is in `executable_dir`: the build tree's when that folder holds a
// resource folder or any of the program's libraries, else the installed one when the executable sits in a "bin"
// folder whose PREFIX/lib/vorn-audio is there; the build tree's otherwise, so a missing file is named beside the
// executable.
ProgramFiles program_files_for(const std::filesystem::path& executable_dir);

// The layout of the running program (found through /proc/self/exe).
Result<ProgramFiles> program_files();

}  // namespace vorn::os
