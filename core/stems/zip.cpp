/*
 * Lists the delivery folder, hands the listing to the share code's zip writer, and turns that
 * writer's byte counts into stems progress events; the note for a failed zip is worded here too.
 */
#include "core/stems/zip.hpp"

#include "core/base/error.hpp"
#include "core/base/result.hpp"
#include "core/progress/stems.hpp"
#include "core/session/share.hpp"

namespace vorn::stems {

Result<std::filesystem::path> zip_delivery(const std::filesystem::path& folder, const std::atomic<bool>& cancel,
                                           std::atomic<std::uint64_t>& bytes_reported,
                                           const progress::ProgressChannel& progress) {
  // A delivery goes out exactly as it was built, so nothing in it counts as clutter.
  auto listing = VORN_TRY(session::list_folder_files(folder, session::Clutter::Kept));
  return session::zip_folder(
      folder, listing.folders, listing.files, cancel, [&](std::uint64_t done, std::uint64_t total) {
        progress::send_progress(progress, progress::StemsEvent{progress::stems_event::Zipping{done, total}});
        // Stored on every callback, so after a failed or stopped zip the caller still holds the
        // last count that was sent.
        bytes_reported = done;
      });
}

std::string zip_not_made_note(const CoreError& zip_error) {
  return "The folder is saved, but its zip wasn't made: " + core_error_message(zip_error);
}

}  // namespace vorn::stems
