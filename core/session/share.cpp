/*
 * Turns a folder on disk into one zip beside it: a recursive walk lists what is inside, a free
 * name is picked and the drive's space checked, then the bytes go into a staged file that takes
 * its final name last. `zip_session` feeds the walk's result to `zip_folder`, which also accepts
 * lists a caller made itself. One `ZipCopying` carries the byte count from file to file, so
 * progress is counted over the whole archive. Errors travel up as `Result` values, and the first
 * one ends the work.
 */
#include "core/session/share.hpp"

#include <algorithm>
#include <array>
#include <fmt/format.h>
#include <unistd.h>

#include "core/base/file_names.hpp"
#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/convert/plan.hpp"
#include "core/formats/zip_writer.hpp"
#include "core/os/disk.hpp"
#include "core/os/file.hpp"
#include "core/os/partial_files.hpp"
#include "core/progress/thinning.hpp"
#include "core/progress/zip.hpp"

namespace vorn::session {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kStopped = "Zipping was stopped.";

// An exact match on the name: "thumbs.db" in lower case is kept.
bool is_clutter(const fs::path& name) { return name == ".DS_Store" || name == "Thumbs.db"; }

// Goes depth first: a sub-folder is listed and then walked before its next sibling. `relative` is
// empty for the root and gains one component a level, so the stored paths never contain the root.
Result<void> walk(const fs::path& root, const fs::path& relative, Clutter clutter, FolderListing& out) {
  const fs::path here = root / relative;
  std::error_code ec;
  fs::directory_iterator it(here, ec);
  if (ec) return std::unexpected(io_error_errno(here, ec.value()));
  bool holds_anything = false;
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    // Set before the type is looked at, so a link or a left-out ".DS_Store" counts too: a folder
    // holding just those isn't listed as empty.
    holds_anything = true;
    const auto type = it->symlink_status(ec).type();
    if (ec) return std::unexpected(io_error_errno(it->path(), ec.value()));
    const fs::path inside = relative / it->path().filename();
    if (type == fs::file_type::directory) {
      out.folders.push_back(inside);
      if (auto ok = walk(root, inside, clutter, out); !ok) return ok;
    } else if (type == fs::file_type::regular && (clutter == Clutter::Kept || !is_clutter(it->path().filename()))) {
      out.files.push_back(inside);
    }
  }
  // A failed increment turns the iterator into the end one and so leaves the loop; without this
  // check a half-read folder would pass for a complete one.
  if (ec) return std::unexpected(io_error_errno(here, ec.value()));
  if (!holds_anything && !relative.empty()) out.empty_folders.push_back(relative);
  return {};
}

std::string folder_name_of(const fs::path& folder) {
  const std::string name = path_text(folder.filename());
  return name.empty() ? std::string("Session") : name;
}

// Looks at a link itself, not its target, so a dangling link also takes its name. A path whose
// status can't be read counts as not taken.
bool taken(const fs::path& path) {
  std::error_code ec;
  return fs::symlink_status(path, ec).type() != fs::file_type::not_found && !ec;
}

// The zip of a folder: the folders and files it stores, named relative to `folder`.
struct ZipJob {
  // The reference members borrow what `zip_folder` was given, so a job mustn't outlive that call.
  const fs::path& folder;
  const std::vector<fs::path>& folders;
  const std::vector<fs::path>& files;
  std::uint64_t total;  // bytes of all the files, which the progress counts to
  const std::atomic<bool>& cancel;
  const ZipBytesWritten& on_bytes;
};

// How far the copying into the zip has come, across its files.
struct ZipCopying {
  std::vector<std::uint8_t> buffer;  // one chunk, reused for every read
  std::uint64_t done = 0;
  progress::ZipStride stride;
};

// Copies one file into the open entry, 1 MiB at a time, reading the cancel flag before every read.
Result<void> copy_in(formats::StoredZipWriter& zip, const fs::path& source, const ZipJob& job, ZipCopying& copying) {
  auto file = VORN_TRY(os::ReadFile::open(source));
  for (;;) {
    if (job.cancel.load()) return std::unexpected(message_error(std::string(kStopped)));
    auto got = VORN_TRY(file.read_full(std::as_writable_bytes(std::span(copying.buffer))));
    if (got == 0) return {};
    // The last read of a file may fill only part of the buffer, and the rest still holds older
    // bytes, so just the first `got` are written.
    if (auto ok = zip.write(std::span(copying.buffer).first(got)); !ok) return ok;
    copying.done += got;
    // `due` is asked first, so the stride hears of every chunk even when no callback is set.
    if (copying.stride.due(copying.done) && job.on_bytes) job.on_bytes(copying.done, job.total);
  }
}

Result<void> write_archive(const fs::path& staged, const ZipJob& job) {
  auto zip = VORN_TRY(formats::StoredZipWriter::create(staged));
  const std::string base = folder_name_of(job.folder);
  for (const auto& inner : job.folders) {
    if (auto ok = zip.add_folder(zip_entry_name(base, inner)); !ok) return ok;
  }
  // Made once for the archive: a count restarted for each file would send the progress back to
  // zero.
  ZipCopying copying{.buffer = std::vector<std::uint8_t>(progress::ZipStride::kChunkBytes),
                     .stride = progress::ZipStride(job.total)};
  for (const auto& file : job.files) {
    if (auto ok = zip.begin_file(zip_entry_name(base, file)); !ok) return ok;
    if (auto ok = copy_in(zip, job.folder / file, job, copying); !ok) return ok;
    if (auto ok = zip.end_file(); !ok) return ok;
  }
  return zip.finish();
}

}  // namespace

Result<FolderListing> list_folder_files(const fs::path& folder, Clutter clutter) {
  FolderListing listing;
  if (auto ok = walk(folder, fs::path(), clutter, listing); !ok) return std::unexpected(ok.error());
  // A directory is read in no particular order; sorting makes the listing repeatable. Paths
  // compare by component, so "a/z" comes before "a-b/x", which plain string order would reverse.
  std::sort(listing.files.begin(), listing.files.end());
  std::sort(listing.folders.begin(), listing.folders.end());
  std::sort(listing.empty_folders.begin(), listing.empty_folders.end());
  return listing;
}

fs::path free_zip_path(const fs::path& folder) {
  // A folder whose name takes nearly all a name may gives a zip of a shorter name, not a zip that can't be made.
  const std::string name = name_and_suffix_within_bytes(folder_name_of(folder), "");
  fs::path parent = folder.parent_path();
  // A bare relative name such as "Album" has an empty parent, which means the current folder.
  if (parent.empty()) parent = ".";
  fs::path candidate = parent / (name + ".zip");
  for (std::uint64_t n = 2; taken(candidate); ++n) candidate = parent / fmt::format("{} {}.zip", name, n);
  return candidate;
}

std::string zip_entry_name(std::string_view top, const fs::path& relative) {
  // The generic form has forward slashes, as zip names need: "Album" and "Stems/Kick.wav" give
  // "Album/Stems/Kick.wav".
  return std::string(top) + "/" + path_text(relative.generic_string());
}

std::optional<CoreError> zip_space_refusal(std::optional<std::uint64_t> free_bytes, std::uint64_t content_bytes) {
  if (!convert::space_is_short(free_bytes, content_bytes)) return std::nullopt;
  // Only for the message; `space_is_short` makes the decision, so the margins of the two must
  // agree. 5,000,000,000 bytes of content need 100,000,000 (2 %) and 67,108,864 (64 MiB) more:
  // 5,167,108,864.
  const std::uint64_t need = content_bytes + content_bytes / 50 + 67'108'864;
  return message_error(fmt::format(
      "Not enough space to make the zip: it needs about {}, and the drive has {} free. Nothing was written.",
      format_size(need), format_size(*free_bytes)));
}

Result<fs::path> zip_folder(const fs::path& folder, const std::vector<fs::path>& folder_entries,
                            const std::vector<fs::path>& files, const std::atomic<bool>& cancel,
                            const ZipBytesWritten& on_bytes) {
  std::uint64_t total = 0;
  for (const auto& file : files) {
    std::error_code ec;
    // A size that can't be read adds nothing here; the file is opened later all the same, and a
    // failure there ends the zip.
    const auto size = fs::file_size(folder / file, ec);
    if (!ec) total += size;
  }

  const fs::path zip_path = free_zip_path(folder);
  if (auto refusal = zip_space_refusal(os::available_space_at(zip_path.parent_path()), total)) {
    return std::unexpected(std::move(*refusal));
  }

  // Staged under the program's own partial name, so a leftover is swept later and never mistaken for a zip.
  const fs::path staged = os::staged_file_path(zip_path.parent_path(), path_text(zip_path.filename()));
  const ZipJob job{.folder = folder,
                   .folders = folder_entries,
                   .files = files,
                   .total = total,
                   .cancel = cancel,
                   .on_bytes = on_bytes};
  if (auto written = write_archive(staged, job); !written) {
    ::unlink(staged.c_str());
    return std::unexpected(written.error());
  }
  // The name was free when it was picked, but something else may have taken it during a long
  // write, hence a rename that doesn't replace.
  VORN_TRY(os::rename_no_replace(staged, zip_path));
  return zip_path;
}

Result<fs::path> zip_session(const fs::path& folder, const std::atomic<bool>& cancel,
                             const progress::ProgressChannel& progress) {
  auto listing = VORN_TRY(list_folder_files(folder));
  // Only empty folders need entries of their own, since the others are implied by the paths of
  // their files. The callback borrows `progress`, which is enough because it is called only during
  // this call.
  return zip_folder(folder, listing.empty_folders, listing.files, cancel, [&](std::uint64_t done, std::uint64_t total) {
    progress::send_progress(progress, progress::ZipProgress{done, total});
  });
}

}  // namespace vorn::session
