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
// ancestor; none when no ancestor exists, the volume won't say, or it is mounted read-only (a read-only volume
// often tells 0 free, which a space check would take for a full one; the first write says what it is). Never
// fails.
std::optional<std::uint64_t> available_space_at(const std::filesystem::path& path);

// What the volume holding a place tells a writer: the bytes free for this process (none when it won't say) and
// whether it is mounted read-only.
struct VolumeFacts {
  std::optional<std::uint64_t> free;
  bool read_only = false;
};

// The facts of the volume that holds `path` or its nearest existing ancestor, found as `available_space_at` finds
// it; no free bytes and not read-only when no part of `path` can be read.
VolumeFacts volume_facts_at(const std::filesystem::path& path);

// The free bytes a writer may count on at `path` (none when the volume won't say), or, when the volume is
// mounted read-only, the I/O error of a write there naming `path`: "the drive is read-only …" rather than too
// little space.
Result<std::optional<std::uint64_t>> writable_space(const VolumeFacts& facts, const std::filesystem::path& path);
Result<std::optional<std::uint64_t>> writable_space_at(const std::filesystem::path& path);

// The place `available_space_at` asks about: `path` itself when its facts can be read (links followed), else its
// nearest ancestor that can be; none when no part of it can.
std::optional<std::filesystem::path> free_space_place(const std::filesystem::path& path);

// A test hook on every change this layer makes on disk, passed just before the change: creating a file, each write
// handed to the system (a buffer flush or a positioned write, not each buffered append), creating folders, a
// rename, a removal. Syncs and reads are not counted: a kill can't take them back. With VORN_KILL_AT_WRITE=N in
// the environment (read once), the N-th point in the process raises SIGKILL on itself, as an outside kill -9 at
// that moment would; without it a point costs one check of a cached number.
void write_point();

// Whether anything stands at `path` (a link not followed), as the volume itself answers now. A FUSE or network
// volume that ignores case keeps a name looked up seeming there for a while after its file was renamed under
// another spelling ("Kicks/Kick 01.wav" for "kicks/Kick 01.wav"), where a plain look would still find it.
bool something_on_volume_at(const std::filesystem::path& path);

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

// Gives the file `copy` the permission bits of the file `original` and, where the system lets this process, its
// owner and group. A file written anew (a replacement renamed over the original, a backup, a copy) otherwise takes
// this process's defaults: a private file would come out readable by everyone, a shared one lose its group's
// write. A volume that keeps no permissions, or won't change them, is no failure; other errors name `copy`. (A hard
// link is not kept by any write that renames a new file over the old: the other names keep the old file.)
Result<void> copy_permissions(const std::filesystem::path& original, const std::filesystem::path& copy);

// Gives the file `copy` the last-write time of the file `original`, to the nanosecond where the volume keeps that
// much. A file written anew otherwise takes the time of the writing: a backup would forget when its original was
// last changed, and a file put back from one would come back dated now. Best effort: a time that can't be read or
// set leaves `copy` as it is.
void copy_modified_time(const std::filesystem::path& original, const std::filesystem::path& copy);

// Whether the file at `path` is read-only by its permissions: no one may write it, as a file its owner locked is
// (which a process of the administrator's could otherwise write through), or this process may not. False when it
// can't be looked at, and when only its volume is read-only, which a write tells in its own words.
bool is_read_only_file(const std::filesystem::path& path);

// Whether this process may not make files in the folder at `folder`, nor rename one over another there, by the
// folder's permissions. False when it can't be looked at, and when only its volume is read-only, which a write tells
// in its own words.
bool is_unwritable_folder(const std::filesystem::path& folder);

}  // namespace vorn::os
