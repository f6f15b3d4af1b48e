#pragma once

// The Final Cut Pro XML writer (version 1.8): every audio track of the build plan on a lane of its own under one
// gap of a project's sequence, each clip at its start, every time a sample count over the session's rate. No
// MIDI, picture, folders, colours or mix. Clips point at their files by absolute file URL, so the folder given is
// where the session folder will finally be, not where it is being built.

#include <filesystem>
#include <string>

#include "core/base/result.hpp"
#include "core/daw/plan.hpp"

namespace vorn::daw {

// Creates (or empties) the file at `path`, writes the document and forces it to the disk. What was written stays
// when a write fails.
Result<void> write_fcpxml(const BuildPlan& session, const std::filesystem::path& session_folder,
                          const std::filesystem::path& path);

std::string fcpxml_text(const BuildPlan& session, const std::filesystem::path& session_folder);

}  // namespace vorn::daw
