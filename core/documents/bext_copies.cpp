#include "core/documents/bext_copies.hpp"

#include <atomic>
#include <cerrno>
#include <cstdint>
#include <system_error>
#include <unistd.h>

#include <fmt/format.h>

#include "core/audio/bext_copy.hpp"
#include "core/base/error.hpp"
#include "core/base/file_names.hpp"
#include "core/base/text.hpp"
#include "core/documents/write_place.hpp"
#include "core/os/disk.hpp"
#include "core/os/inside_folder.hpp"
#include "core/os/partial_files.hpp"

namespace vorn::delivery {

namespace {

constexpr int kLastNumberedFolder = 999;
constexpr std::string_view kNotWav = "not a WAV (bext is a WAV chunk)";
constexpr std::string_view kNotMeasured = "loudness wasn't measured (too quiet, or the spec has no loudness rules)";
// Room a copy takes beyond its source: the bext chunk and its padding, with a margin for the file system.
constexpr std::uint64_t kRoomPerCopy = 64 * 1024;

bool taken(const std::filesystem::path& path) {
  std::error_code ec;
  auto status = std::filesystem::symlink_status(path, ec);
  return !ec && status.type() != std::filesystem::file_type::not_found;
}

std::string delivery_name(const std::filesystem::path& root) {
  auto last = root.filename();
  if (last.empty()) last = root.parent_path().filename();  // a root given with a trailing slash
  return last.empty() ? std::string("Delivery") : path_text(last);
}

// "{name} with loudness", else the first free numbered one; when all 999 are taken, a name made from the process
// number (itself numbered further until free), so an existing folder is never written into.
std::filesystem::path output_folder(const std::filesystem::path& destination, const std::string& folder_name) {
  const std::string name = name_and_suffix_within_bytes(folder_name, "");
  auto path = destination / fmt::format("{} with loudness", name);
  for (int i = 2; taken(path) && i <= kLastNumberedFolder; ++i) {
    path = destination / fmt::format("{} with loudness {}", name, i);
  }
  if (!taken(path)) return path;
  const auto pid = static_cast<long>(::getpid());
  path = destination / fmt::format("{} with loudness {}", name, pid);
  for (int i = 2; taken(path); ++i) path = destination / fmt::format("{} with loudness {}-{}", name, pid, i);
  return path;
}

// Forces every folder of a finished copy to the disk, so the rename that publishes it can't expose missing names
// after a power cut.
Result<void> sync_folders(const std::filesystem::path& root) {
  VORN_TRY(os::sync_file(root));
  std::error_code ec;
  for (std::filesystem::recursive_directory_iterator it(root, ec), end; !ec && it != end; it.increment(ec)) {
    std::error_code type_ec;
    if (it->symlink_status(type_ec).type() != std::filesystem::file_type::directory) continue;
    VORN_TRY(os::sync_file(it->path()));
  }
  if (ec) return std::unexpected(io_error_errno(root, ec.value()));
  return {};
}

bool copied(const FileFacts& file) { return file.format == DeliveryFormat::Wav && file.lufs.has_value(); }

// Whether a relative path from the report stays inside the delivery: not empty, not absolute, no "..".
bool plain_relative(const std::filesystem::path& rel) {
  if (rel.empty() || rel.has_root_name() || rel.has_root_directory()) return false;
  for (const auto& part : rel) {
    if (part == "..") return false;
  }
  return true;
}

CoreError outside_delivery(std::string_view rel_path) {
  return message_error(fmt::format(
      "The report names \"{}\", which isn't a file inside the delivery folder, so nothing was written.", rel_path));
}

// Every file that would be copied must be a plain relative path reaching its file through plain folders; a file
// that has gone missing is left to be skipped with its own reason.
Result<void> check_sources(const DeliveryReport& report) {
  for (const auto& file : report.files) {
    if (!copied(file)) continue;
    const std::filesystem::path rel(file.rel_path);
    if (!plain_relative(rel)) return std::unexpected(outside_delivery(file.rel_path));
    auto found = VORN_TRY(os::find_file_inside(report.root, rel));
    if (found.standing() == os::Standing::Link || found.standing() == os::Standing::Outside) {
      return std::unexpected(outside_delivery(file.rel_path));
    }
  }
  return {};
}

// Where a copy is written before it takes its name: beside it, under the staging name the program gives any file it
// writes, which fits the 255 bytes a name may take even when the copy's own name nearly does.
std::filesystem::path partial_path(const std::filesystem::path& target) {
  return target.parent_path() / os::staging_name(path_text(target.filename()), ".vorn-partial");
}

// A hidden folder made by this run alone for the copies bound for `folder`. Runs of this process can overlap (two
// deliveries of one name, a second click), so each takes a number of its own, and the folder is created only
// where nothing stands: one already there belongs to another run or to a leftover and is never used or removed.
Result<std::filesystem::path> make_staging_folder(const std::filesystem::path& destination,
                                                  const std::filesystem::path& folder) {
  static std::atomic<std::uint64_t> runs{0};
  for (int attempt = 1;; ++attempt) {
    const auto own_name = fmt::format("{}-{}", path_text(folder.filename()), ++runs);
    const std::filesystem::path staging = os::partial_path_for(destination, own_name);
    std::error_code ec;
    if (std::filesystem::create_directory(staging, ec)) return staging;
    // A folder that can't be made is told under the name the user will look for, not the hidden one.
    if (ec) return std::unexpected(io_error_errno(folder, ec.value()));
    if (attempt == kLastNumberedFolder) return std::unexpected(io_error_errno(staging, EEXIST));
  }
}

// Refuses the run before anything is written when the destination's drive can't hold every copy; unknown free
// space is left for the copies themselves to find out.
Result<void> check_room(const DeliveryReport& report, const std::filesystem::path& destination,
                        const FreeSpaceAt& free_space_at) {
  std::uint64_t needed = 0;
  for (const auto& file : report.files) {
    if (!copied(file)) continue;
    std::error_code ec;
    const auto size = std::filesystem::file_size(report.root / file.rel_path, ec);
    needed += (ec ? 0 : size) + kRoomPerCopy;
  }
  const auto free = free_space_at(destination);
  if (!free || *free >= needed) return {};
  return std::unexpected(message_error(fmt::format(
      "Not enough space for the copies: they need about {}, and the drive has {} free. Nothing was written.",
      format_size(needed), format_size(*free))));
}

// A full drive isn't one file's trouble: every copy after it would fail the same way.
bool drive_full(const CoreError& error) {
  const auto* io = error.as<error::Io>();
  return io != nullptr && io->io.kind == IoKind::StorageFull;
}

bool stopped(const std::atomic<bool>* cancel) { return cancel != nullptr && cancel->load(); }

// Whether a copy measured now carries audio the check measured, as far as its bext tells: the same length, rate
// and channels, and every figure its bext holds the same.
bool measured_alike(const FileFacts& checked, const FileFacts& now) {
  return now.frames == checked.frames && now.sample_rate == checked.sample_rate && now.channels == checked.channels &&
         bext_loudness_of(now) == bext_loudness_of(checked);
}

// The copy itself is measured, so that a file bounced again at any moment before the copy is made is told, not
// only one bounced before the run.
Result<void> copy_one(const std::filesystem::path& source, const std::filesystem::path& partial,
                      const std::filesystem::path& target, const FileFacts& checked, const MeasureAgain& measure_again,
                      const std::atomic<bool>* cancel) {
  VORN_TRY(metadata::write_wav_bext_copy(source, partial, bext_loudness_of(checked)));
  VORN_TRY(os::sync_file(partial));
  // Each pass reads a whole file, which on a large stem takes a while: a Stop is heard between them.
  if (stopped(cancel)) return std::unexpected(cancelled());
  if (measure_again) {
    const auto now = measure_again(checked, partial);
    if (stopped(cancel)) return std::unexpected(cancelled());
    if (!now || !measured_alike(checked, *now)) return std::unexpected(message_error(std::string(kChangedSinceCheck)));
  }
  const auto original = VORN_TRY(audio::exact_audio_digest(source));
  if (stopped(cancel)) return std::unexpected(cancelled());
  const auto copy = VORN_TRY(audio::exact_audio_digest(partial));
  if (original != copy) return std::unexpected(message_error("the copy's audio didn't match the original"));
  return os::rename_no_replace(partial, target);
}

}  // namespace

metadata::BextLoudness bext_loudness_of(const FileFacts& file) {
  metadata::BextLoudness loudness;
  loudness.loudness_value = file.lufs;
  loudness.max_true_peak_level = file.true_peak_dbtp;
  if (file.quality) {
    loudness.loudness_range = file.quality->loudness_range_lu;
    loudness.max_momentary_loudness = file.quality->momentary_max_lufs;
    loudness.max_short_term_loudness = file.quality->short_term_max_lufs;
  }
  return loudness;
}

std::optional<std::uint64_t> os_free_space_at(const std::filesystem::path& path) {
  return os::available_space_at(path);
}

Result<BextCopyResult> write_bext_copies(const DeliveryReport& report, const std::filesystem::path& destination,
                                         const FreeSpaceAt& free_space_at, const std::atomic<bool>* cancel,
                                         const MeasureAgain& measure_again) {
  BextCopyResult result;
  const std::string name = delivery_name(report.root);
  result.folder = output_folder(destination, name);
  VORN_TRY(refuse_inside_delivery(result.folder, report.root));
  VORN_TRY(check_sources(report));
  VORN_TRY(check_room(report, destination, free_space_at));

  // The copies are made in a hidden folder of this run and it takes its name only once every copy is in it, so a
  // folder under a final name is always whole and what a cut-short run left never takes that name.
  const std::filesystem::path partial = VORN_TRY(make_staging_folder(destination, result.folder));
  const auto drop_partial = [&partial] {
    std::error_code ignored;
    std::filesystem::remove_all(partial, ignored);
  };
  for (const auto& file : report.files) {
    if (stopped(cancel)) {
      drop_partial();
      return std::unexpected(cancelled());
    }
    if (file.format != DeliveryFormat::Wav) {
      result.skipped.emplace_back(file.rel_path, kNotWav);
      continue;
    }
    if (!file.lufs) {
      result.skipped.emplace_back(file.rel_path, kNotMeasured);
      continue;
    }
    const auto target = partial / file.rel_path;
    if (auto made = os::make_folders(target.parent_path()); !made) {
      drop_partial();
      // Named where the user will look, not in the hidden folder.
      return std::unexpected(
          error_named_at(std::move(made.error()), result.folder / std::filesystem::path(file.rel_path).parent_path()));
    }
    const auto staged = partial_path(target);
    auto done = copy_one(report.root / file.rel_path, staged, target, file, measure_again, cancel);
    if (!done) {
      ignore_failure(os::remove_entry(staged), "the copy is reported as skipped either way");
      if (done.error().is<error::Cancelled>()) {
        drop_partial();
        return std::unexpected(std::move(done.error()));
      }
      if (drive_full(done.error())) {
        drop_partial();
        // The copy's error may name the file it was reading; the drive that filled is the destination's.
        return std::unexpected(error_named_at(std::move(done.error()), result.folder));
      }
      result.skipped.emplace_back(file.rel_path, core_error_message(done.error()));
      continue;
    }
    result.written.push_back(file.rel_path);
  }
  if (result.written.empty()) {
    drop_partial();
    return result;
  }
  if (auto synced = sync_folders(partial); !synced) {
    drop_partial();
    return std::unexpected(std::move(synced.error()));
  }
  // A folder that took the name meanwhile is never written into: the copies take the next free name instead.
  for (int attempt = 1;; ++attempt) {
    auto renamed = os::rename_no_replace(partial, result.folder);
    if (renamed) break;
    const auto* io = renamed.error().as<error::Io>();
    if (io == nullptr || io->io.kind != IoKind::AlreadyExists || attempt == kLastNumberedFolder) {
      drop_partial();
      return std::unexpected(std::move(renamed.error()));
    }
    result.folder = output_folder(destination, name);
  }
  ignore_failure(os::sync_file(destination), "a folder that can't be flushed only loses the rename's durability");
  return result;
}

}  // namespace vorn::delivery
