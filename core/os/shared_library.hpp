#pragma once

// Libraries of the program's own build that it loads only when it needs them (the window, the audio decoder),
// so that start-up doesn't pay for the large libraries they bring. Each one lies beside the executable, answers
// the source revision it was built from through a C entry, and stays loaded for the rest of the process.

#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace vorn::os {

// The running executable (found through /proc/self/exe). One a newer version replaced under its name since it
// started is named by that name, where the newer one now stands.
Result<std::filesystem::path> executable_path();

// The folder of the running executable.
Result<std::filesystem::path> executable_dir();

// What the program knows of one of its libraries before it loads it.
struct OwnLibrary {
  std::string_view role;                 // as a sentence names it: "the window"
  std::string_view kind;                 // "window library"
  const char* revision_symbol;           // returns the source revision the library was built from
  std::span<const char* const> entries;  // every other symbol the program calls
};

// Loads `path` with every symbol bound and answers the addresses of `library.entries`, in their order, once the
// library's revision has been found to be `revision`. A library that is missing, can't be loaded, lacks an entry
// or comes from another build is an error saying "<role> could not be loaded (<reason>)." The library is never
// unloaded.
Result<std::vector<void*>> load_own_library(const std::filesystem::path& path, const OwnLibrary& library,
                                            std::string_view revision);

}  // namespace vorn::os
