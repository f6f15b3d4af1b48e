#pragma once

// Where the program keeps its own stores, and how a path that arrives from the page becomes a full, existing,
// canonical path before any command touches the file system.
//
// The three data folders are named after the application identifier inside the user's XDG base folders:
//   roaming  $XDG_CONFIG_HOME/audio.vorn.desktop  (default ~/.config)
//   local    $XDG_DATA_HOME/audio.vorn.desktop    (default ~/.local/share)
//   cache    $XDG_CACHE_HOME/audio.vorn.desktop   (default ~/.cache)
// Each is worked out afresh on every call (nothing is cached) and created when missing.

#include <filesystem>
#include <optional>
#include <string_view>

#include "core/base/result.hpp"

namespace vorn::app {

inline constexpr std::string_view kAppIdentifier = "audio.vorn.desktop";

// The local data folder, or "Couldn't find the app's data folder: " and the reason.
Result<std::filesystem::path> app_data_dir();
// The roaming data folder, or "Vorn couldn't find its data folder." (the reason is dropped: every store kept
// there answers that sentence); a file standing where the folder goes is named, with what to do about it.
Result<std::filesystem::path> roaming_data_dir();
// The cache folder, or "Vorn's cache folder isn't available.".
Result<std::filesystem::path> cache_dir();
// The folder "cutdowns" inside the cache folder, where cutdowns are rendered; not created here. None when the
// cache folder isn't available.
std::optional<std::filesystem::path> cutdowns_dir();

// The listening notes store `cutdown-notes.jsonl` and the folder `cutdown-screens` of remembered Cutdowns screens,
// both in the roaming data folder; neither is created here. None when the roaming data folder isn't available.
std::optional<std::filesystem::path> cutdown_notes_path();
std::optional<std::filesystem::path> cutdown_screens_dir();
// The choice history `cutdown-choices.jsonl` in the roaming data folder, not created here; none when that folder
// isn't available.
std::optional<std::filesystem::path> cutdown_choices_path();

// `favourites.json` and `collections.json` in the roaming data folder, or "Vorn couldn't find its data folder.".
Result<std::filesystem::path> favourites_path();
Result<std::filesystem::path> collections_path();

// The user's Desktop folder (`XDG_DESKTOP_DIR` of `$XDG_CONFIG_HOME/user-dirs.dirs`, else `$HOME/Desktop`) when
// it exists as a folder; none otherwise.
std::optional<std::filesystem::path> known_folder_desktop();
// `$HOME` when it is set to a full path.
std::optional<std::filesystem::path> known_folder_home();

// Whether `folder` (canonical) is one of the program's data folders or lies inside one: a place the user never
// looks into, and where nothing the user saves belongs.
bool inside_own_folders(const std::filesystem::path& folder);

// True when `text` is a full path: not empty and starting at the root. Nothing is trimmed or expanded.
bool is_full_path(std::string_view text);

// The canonical path of an existing file or folder (each `.` and `..` resolved, links followed), or
// "That location isn't a full path Vorn can open." /
// "That folder or file can't be found. It may have been moved or the drive disconnected.".
Result<std::filesystem::path> resolve_user_path(std::string_view text);
// The same, its refusal led by the name of the file it was given ("Gone.wav: That folder or file can't be
// found…"; the whole text for one that ends in a separator), for a call that takes several paths, where the
// sentence alone wouldn't say which one it means.
Result<std::filesystem::path> resolve_named_user_path(std::string_view text);

// For a file about to be written where the user chose: the canonical parent folder joined with the last name as
// given (a trailing separator ignored). The file may exist or not; nothing is created. Fails with
// "That location isn't a full path Vorn can save to." /
// "That folder can't be found. It may have been moved or the drive disconnected.".
Result<std::filesystem::path> resolve_save_path(std::string_view text);

// Refuses a save over a read-only `target` with `save_failed` ("Couldn't save the report: ") and the reason. A save
// renames a new file into the name, which the folder allows whatever the file's own permissions say, so a file
// someone made read-only to keep it as it is would be replaced without a word, and writable after.
Result<void> refuse_read_only_target(const std::filesystem::path& target, std::string_view save_failed);

}  // namespace vorn::app
