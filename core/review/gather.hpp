#pragma once

// Gathering single files a user picked or dropped (from anywhere, several folders or drives) into one new folder
// under `Imports`, so that every later step has one folder to work on. Files that can't be used are left out
// with a reason; clutter is dropped without a word. The folder keeps a record of where each copy came from, so
// that picking the same unchanged files again reuses it instead of copying everything a second time.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/review/imports.hpp"

namespace vorn::review {

// One copied file as the gathered folder's record keeps it.
struct Gathered {
  std::filesystem::path from;  // the picked file's full path
  std::string name;            // the copy's name in the gathered folder
  std::uint64_t bytes = 0;     // the picked file's size when it was picked
  std::uint64_t modified = 0;  // its last-write time then, whole seconds since 1970 (0 before)

  bool operator==(const Gathered&) const = default;
};

// The record at the top of a gathered folder: an array of `Gathered`, in copy order.
inline constexpr std::string_view kGatheredRecordName = ".vorn-gathered.json";

// Copies the usable files among `paths` (full paths, in the order given) into a new folder
// "{parent of the first} ({count} files)" under `imports`, or answers an earlier gathered folder whose record
// shows the same files, unchanged and all still there. Left out, with a reason: a path that isn't a plain file
// ("it isn't a file Vorn can find"), one that isn't audio or MIDI ("it isn't an audio or MIDI file"), one whose
// size or time can't be read ("it couldn't be read"). With nothing left it fails with "none of those is an
// audio file Vorn can read" and creates nothing. A clash of names inside the folder gives "kick (2).wav",
// "kick (3).wav", ….
Result<ImportedFolder> gather_files(const std::vector<std::filesystem::path>& paths,
                                    const std::filesystem::path& imports);

}  // namespace vorn::review
