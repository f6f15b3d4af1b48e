#pragma once

// Taking back a cutdown folder: only a folder that carries the cutdown run's own record is touched, only the files
// its build record lists that are still as the run wrote them are removed (never through a link, never outside the
// folder), and then the empty folders left behind go, the folder itself last. Anything the user put in the folder
// stays, with the folders that lead to it.
//
//   Result<session::RemovedResult> removed = undo_cutdowns(folder);

#include <filesystem>
#include <string_view>

#include "core/base/own_records.hpp"
#include "core/base/result.hpp"
#include "core/session/record.hpp"

namespace vorn::cutdown_delivery {

// The record a cutdown run leaves in its folder, by its place inside the folder; it marks the folder as a cutdown
// folder.
inline constexpr std::string_view kCutdownsMarker = kOwnCutdownsRecord;

inline constexpr std::string_view kNotCutdownFolder = "This folder isn't one Cutdowns made, so it won't be changed.";

// Takes back the cutdown folder `folder`: refused with `kNotCutdownFolder` when the marker isn't a plain file
// reached without a link; the build undo's refusals and errors as they are. `removed` counts the listed files
// removed; `folder_kept` says the folder is still there because something in it wasn't the run's.
[[nodiscard]] Result<session::RemovedResult> undo_cutdowns(const std::filesystem::path& folder);

// Removes every empty folder below `folder`, deepest first; the folder itself stays. Files and links are never
// touched or followed, and a folder that can't be listed or removed is passed over.
void remove_empty_subfolders(const std::filesystem::path& folder);

}  // namespace vorn::cutdown_delivery
