#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>

#include "core/base/error.hpp"
#include "core/base/result.hpp"

namespace vorn::os {

// The name ".FINAL_NAME" followed by `tail` (the program's own marker, process id, number) that a staged file or
// folder takes beside `final_name`. A final name may itself take the 255 bytes a name may have, so when the whole
// wouldn't fit, the final name is cut short between characters and followed by "~" and a digest of it whole: two long
// names alike at their start never share a staging name, and `tail` is always kept whole for the sweep to know.
std::string staging_name(std::string_view final_name, std::string_view tail);

// Where a job of this process stages a result folder before renaming it to `final_name`:
// folder/.FINAL_NAME.vorn-partial-PID. Sweeps the folder's stale leftovers first; creates nothing.
std::filesystem::path partial_path_for(const std::filesystem::path& folder, std::string_view final_name);

// As `partial_path_for`, with a number of the call's own after the name: folder/.FINAL_NAME-N.vorn-partial-PID. Two
// jobs of this process staging one final name at once (two runs into one destination) never share, nor clear,
// each other's partial.
std::filesystem::path own_partial_path_for(const std::filesystem::path& folder, std::string_view final_name);

// A staged file of the call's own, for a file written beside its original and renamed over it:
// folder/.FINAL_NAME-PID-N.vorn-partial. Two jobs staging one final name at once never share, nor clear, each
// other's file, and what a killed job left is a staged file the sweep takes, as it never takes a file named like a
// partial folder. Sweeps the folder first, as `partial_path_for` does.
std::filesystem::path own_staged_file_path(const std::filesystem::path& folder, std::string_view final_name);

// Where a single-file writer stages one file before renaming it to `final_name`: folder/.FINAL_NAME.vorn-partial.
// Deliberately not "NAME.part": the sweep must never take another program's *.part file.
std::filesystem::path staged_file_path(const std::filesystem::path& folder, std::string_view final_name);

// One file written under its staged name beside `target` and renamed to it only when complete; a file dropped
// before `publish` is removed, so nothing half-written is ever left under the target's name.
class StagedFile {
 public:
  explicit StagedFile(std::filesystem::path target);
  StagedFile(const StagedFile&) = delete;
  StagedFile& operator=(const StagedFile&) = delete;
  ~StagedFile();

  const std::filesystem::path& path() const { return staged_; }
  const std::filesystem::path& target() const { return target_; }

  // An error of the staged file, reported under the name the user will look for.
  CoreError named(CoreError error) const;

  // Forces the file to the disk and renames it to the target, never replacing what is there; errors are named
  // after the target.
  Result<void> publish();

 private:
  std::filesystem::path target_;
  std::filesystem::path staged_;
  bool published_ = false;
};

// The start of a conversion's working folder's name, ".vorn-convert-PID", which the sweep below knows.
inline constexpr std::string_view kConvertWorkingPrefix = ".vorn-convert-";

// Deletes the staged files, partial folders, conversions' working folders (".vorn-convert-PID") and retagged files
// (".NAME.vorn-tag-PID") of other processes directly in `folder` that were left by an earlier run and untouched for ten
// minutes, never following a link. Best effort: answers how many entries it deleted.
std::size_t sweep_stale_partials(const std::filesystem::path& folder);

// The first free name among "NAME", "NAME 2", "NAME 3", … in `folder`, and its path.
std::pair<std::string, std::filesystem::path> unique_path(const std::filesystem::path& folder, std::string_view name);

// Remakes, for the final place given, whatever inside a finished folder names that place; called before a retry.
using RenamedFor = std::function<Result<void>(const std::filesystem::path& final_folder)>;

// Far more tries than writers that could race for one name at once; past them something else is wrong.
inline constexpr int kFreeNameTries = 100;

// Renames the finished `from` to `planned`, never over anything. When another writer takes that name first (a
// second window saving the same project), the next free name of `name` in `folder` is tried, and so on while
// each is lost the same way, `tries` renames in all; `renamed_for`, when given, first remakes for it what names
// the folder, with `from` still in place. Answers the place the folder ended in; a failure names the last place
// tried.
Result<std::filesystem::path> rename_to_free_name(const std::filesystem::path& from, std::filesystem::path planned,
                                                  const std::filesystem::path& folder, std::string_view name,
                                                  const RenamedFor& renamed_for = {}, int tries = kFreeNameTries);

}  // namespace vorn::os
