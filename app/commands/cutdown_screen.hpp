#pragma once

// What the Cutdowns screen keeps between listens and visits: its listening notes, its remembered state and the
// stems key it compares that state with. Each folder is a full path the page was granted.
//
//   cutdown_mark {folder, heard, mixType, time, word?, atUnix?}  → the track's notes, the new one last (task)
//   cutdown_notes {folder}                  → the notes of the folder's stems as they are now (task)
//   cutdown_notes_text {}                   → {text, count}: every note as the text the user shares (main thread)
//   cutdown_stems_key {folder}              → the folder's stems key (task)
//   cutdown_memory_save {folder, stemsKey, state?}  → null; no state forgets the folder (task)
//   cutdown_memory_load {folder}            → {state, stale} or null (task)
//
// A mark reaches the folder's analysed track (the analysis kept by finding edits, or a fresh one) for its bar
// lines and stems; the others read file metadata only.

#include <filesystem>
#include <string_view>

#include "app/dispatch/dispatcher.hpp"
#include "core/base/result.hpp"

namespace vorn::app {

void register_cutdown_screen_commands(Dispatcher& dispatcher);

// A track folder from the page, as every Cutdowns command takes it: full, existing and granted.
[[nodiscard]] Result<std::filesystem::path> granted_track_folder(const Call& call, std::string_view text);

}  // namespace vorn::app
