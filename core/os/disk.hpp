#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/base/result.hpp"

namespace vorn::os {

// Free bytes that this process may use on the volume holding `path` (which must exist); none when the
// system won't say.
std::optional<std::uint64_t> free_space_bytes(const std::filesystem::path& path);

// Free bytes on the volume that holds `path` or, when `path` doesn't exist yet, its nearest existing
// ancestor; none when no ancestor exists or the volume won't say. Never fails.
std::optional<std::uint64_t> available_space_at(const std::filesystem::path& path);

// The place `available_space_at` asks about: `path` itself when its facts can be read (links followed), else its
// nearest ancestor that can be; none when no part of it can.
std::optional<std::filesystem::path> free_space_place(const std::filesystem::path& path);

// A test hook on every change this layer makes on disk, passed just before the change: creating a file, each write
// handed to the system (a buffer flush or a positioned write, not each buffered append), creating folders, a
// rename, a removal. Syncs and reads are not counted: a kill can't take them back. With VORN_KILL_AT_WRITE=N in
// the environment (read once), the N-th point in the process raises SIGKILL on itself, as an outside kill -9 at
// that moment would; without it a point costs one check of a cached number.
void write_point();

// Renames `from` to `to` only when nothing is at `to`; an existing target is left untouched and the answer is
// an I/O error of kind AlreadyExists naming `to`. Other failures name `to` as well.
Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Renames the file `from` to `to`, replacing a file already at `to` in one step; errors name `to`.
Result<void> rename_replacing(const std::filesystem::path& from, const std::filesystem::path& to);

// Creates `folder` and any missing folders above it; a folder already there is fine. Errors name `folder`.
Result<void> make_folders(const std::filesystem::path& folder);

// Removes the file (or empty folder) at `path`, never following a link; nothing there is fine.
Result<void> remove_entry(const std::filesystem::path& path);

// Forces a written file's contents to the disk, so that a rename that follows can't expose an empty file
// after a power cut.
Result<void> sync_file(const std::filesystem::path& path);

}  // namespace vorn::os
