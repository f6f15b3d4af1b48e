#pragma once

// The commands of the Deliver screen's session bounce and of the share actions:
//
//   plan_build {root, request}              → the BuildPlan; writes nothing, takes no flag
//   run_build {root, request, onEvent}      → the BuildOutcome; one build (or conversion, zip, …) at a time
//   undo_build {outDir}                     → {removed, folderKept, left}; takes no flag; `left` has a sentence
//                                             for each listed file that stays
//   zip_session {outDir, onProgress}        → the zip's path; holds the build flag while it packs
//   share_by_mail {path}                    → null; a new e-mail in the desktop's mail program with the file
//   copy_file_to_clipboard {path}           → null; the file on the window's clipboard (main thread; refused
//                                             without a window, as in serve mode and `invoke`)
//
// A build's and a zip's Stop is `cancel_build` (job "build" or "zip").

#include <filesystem>
#include <span>

#include "app/dispatch/dispatcher.hpp"
#include "core/base/result.hpp"

namespace vorn::app {

void register_build_commands(Dispatcher& dispatcher);

// Opens a new e-mail with `file` attached through `xdg-email --attach`, the tool taken from `tool_folders`; fails
// with "Couldn't open your mail app. Copy the file instead and paste it into an email, or drag it in." when the
// tool is missing, can't be started or reports a failure.
Result<void> open_mail_with_attachment(const std::filesystem::path& file,
                                       std::span<const std::filesystem::path> tool_folders);

}  // namespace vorn::app
