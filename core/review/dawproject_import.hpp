#pragma once

// Bringing the mix of a DAWproject file along when the file is opened as a source: after the unpacker has made
// its folder, the project description `project.xml` at the folder's top is read for its tracks' and buses'
// levels, pans, mutes, solos, routing, sends and devices, and kept as the folder's session mix.
//
// A project's file references are trusted only when they name a file inside the unpacked project. Anything
// else — an absolute path, a drive, a path climbing out, a file the archive doesn't hold — is never followed or
// copied; it is reported with a reason and left out of the mix.

#include <filesystem>
#include <optional>
#include <vector>

#include "core/base/result.hpp"
#include "core/review/imports.hpp"
#include "core/review/mix.hpp"

namespace vorn::review {

struct DawprojectImport {
  Mix mix;
  std::vector<SkippedItem> refused;  // file references left out, in the order first met
};

// None when `folder` has no readable `project.xml` at its top. Otherwise the mix (its `source` is the archive's
// file name), which is also kept in the folder's ".vorn-mix.json"; or the sentence "This isn't a DAWproject
// file." when the project can't be read as one, one saying the project is far larger than any real one (its
// description too long, or holding too many elements, attributes or file names) and so wasn't opened, or the
// sentence of a failed write of the mix file.
Result<std::optional<DawprojectImport>> import_dawproject(const std::filesystem::path& folder,
                                                          const std::filesystem::path& archive);

}  // namespace vorn::review
