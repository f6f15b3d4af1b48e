#pragma once

#include <cstdint>
#include <filesystem>
#include <optional>

#include "core/result.hpp"

namespace vorn {

// Free bytes that this process may use on the volume holding `path` (which must exist); none when the
// system won't say.
std::optional<std::uint64_t> free_space_bytes(const std::filesystem::path& path);

// Free bytes on the volume that holds `path` or, when `path` doesn't exist yet, its nearest existing
// ancestor; none when no ancestor exists or the volume won't say. Never fails.
std::optional<std::uint64_t> available_space_at(const std::filesystem::path& path);

// The place `available_space_at` asks about: `path` itself when its facts can be read (links followed), else its
// nearest ancestor that can be; none when no part of it can.
std::optional<std::filesystem::path> free_space_place(const std::filesystem::path& path);

// Renames `from` to `to` only when nothing is at `to`; an existing target is left untouched and the answer is
// an I/O error of kind AlreadyExists naming `to`. Other failures name `to` as well.
Result<void> rename_no_replace(const std::filesystem::path& from, const std::filesystem::path& to);

// Forces a written file's contents to the disk, so that a rename that follows can't expose an empty file
// after a power cut.
Result<void> sync_file(const std::filesystem::path& path);

}  // namespace vorn
