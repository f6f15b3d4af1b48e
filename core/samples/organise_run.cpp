#include <algorithm>
#include <chrono>
#include <mutex>
#include <set>
#include <string>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/base/error.hpp"
#include "core/base/parallel.hpp"
#include "core/os/digest.hpp"
#include "core/os/disk.hpp"
#include "core/os/out_file.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/whole_file.hpp"
#include "core/samples/organise.hpp"
#include "core/tidy/plan.hpp"

namespace vorn::samples {

namespace fs = std::filesystem;

namespace {

// Copies are bound by the disk, not the processors: four files at a time whatever the machine.
constexpr unsigned kCopyThreads = 4;
constexpr std::uint64_t kSpareBytes = 64ULL * 1024 * 1024;
constexpr auto kProgressEvery = std::chrono::milliseconds(100);
constexpr std::string_view kRootlessName = "Samples";

CoreError already_there(std::string_view what) { return message_error(fmt::format("“{}” is already there.", what)); }

bool is_already_exists(const CoreError& error) {
  const auto* io = error.as<error::Io>();
  return io != nullptr && io->io.kind == IoKind::AlreadyExists;
}

// The destination is made here, never over anything that stands there, with the source's permissions.
Result<std::uint64_t> copy_file_exclusive(const fs::path& source, const fs::path& destination) {
  auto created = os::OutFile::create_new(destination);
  if (!created) {
    if (is_already_exists(created.error())) return std::unexpected(already_there(destination.native()));
    return std::unexpected(created.error());
  }
  VORN_TRY(created->close());
  auto copied = os::copy_whole_file(source, destination, os::Links::Refuse);
  if (copied) {
    if (auto kept = os::copy_permissions(source, destination); !kept) copied = std::unexpected(kept.error());
  }
  if (!copied) {
    std::error_code ignored;
    fs::remove(destination, ignored);
  }
  return copied;
}

// What the copies of one run share on their threads.
struct CopyContext {
  CopyContext(const fs::path& root_folder, const fs::path& work_folder, const std::atomic<bool>& stop,
              const progress::ProgressChannel& messages, std::uint64_t files)
      : root(root_folder), work(work_folder), cancel(stop), channel(messages), total(files) {}

  const fs::path& root;
  const fs::path& work;
  const std::atomic<bool>& cancel;
  const progress::ProgressChannel& channel;
  std::atomic<std::uint64_t> done{0};
  std::uint64_t total = 0;
  std::mutex clock_lock;  // guards `last_message`
  std::chrono::steady_clock::time_point last_message = std::chrono::steady_clock::now();
};

Result<CopyFile> copy_one_move(CopyContext& context, const OrganiseMove& move) {
  if (context.cancel.load()) return std::unexpected(cancelled());
  const fs::path source = context.root / move.from;
  const fs::path target = context.work / move.to;
  std::error_code ec;
  const fs::file_type there = fs::symlink_status(target, ec).type();
  // Only something truly there is "already there"; a name the drive can't hold, say, is told as what it is.
  if (!ec && there != fs::file_type::not_found) return std::unexpected(already_there(move.to));
  if (ec && ec != std::errc::no_such_file_or_directory) return std::unexpected(io_error_errno(target, ec.value()));
  const auto bytes = VORN_TRY(copy_file_exclusive(source, target));
  const auto copy_hash = VORN_TRY(os::file_blake3_hex(target));
  const auto source_hash = VORN_TRY(os::file_blake3_hex(source));
  if (copy_hash != source_hash) {
    return std::unexpected(message_error(fmt::format("{}: the copy doesn't match the original", move.from)));
  }

  const std::uint64_t done = context.done.fetch_add(1) + 1;
  bool due = false;
  {
    const std::lock_guard hold(context.clock_lock);
    const auto now = std::chrono::steady_clock::now();
    if (now - context.last_message >= kProgressEvery) {
      context.last_message = now;
      due = true;
    }
  }
  if (due || done == context.total) {
    progress::send_progress(context.channel, OrganiseEvent{organise_event::File{done, context.total}});
  }
  return CopyFile{move.to, bytes, copy_hash};
}

// Everything from the hidden folder's creation on; the caller removes that folder on a failure.
Result<CopyResult> fill_copy(const fs::path& root, const OrganisePlan& plan, const fs::path& work,
                             const std::atomic<bool>& cancel, const progress::ProgressChannel& channel) {
  VORN_TRY(os::make_folders(work));
  progress::send_progress(channel, OrganiseEvent{organise_event::Started{plan.moves.size()}});
  for (const OrganiseMove& move : plan.moves) {
    if (!is_plain_relative_path(move.from) || !is_plain_relative_path(move.to)) {
      return std::unexpected(message_error(fmt::format("“{}” isn't inside the folder.", move.from)));
    }
  }
  std::set<std::string> folders;
  for (const OrganiseMove& move : plan.moves) {
    const std::string_view folder = relative_folder_of(move.to);
    if (!folder.empty()) folders.emplace(folder);
  }
  for (const std::string& folder : folders) VORN_TRY(os::make_folders(work / folder));

  CopyContext context(root, work, cancel, channel, plan.moves.size());
  std::vector<std::optional<Result<CopyFile>>> results(plan.moves.size());
  const ParallelLease lease = lease_threads(kCopyThreads);
  VORN_TRY(
      lease.run_each(plan.moves.size(), [&](std::size_t i) { results[i] = copy_one_move(context, plan.moves[i]); }));

  CopyManifest manifest;
  manifest.source = root.native();
  CopyResult result;
  for (auto& copied : results) {
    if (!*copied) return std::unexpected(copied->error());
    result.bytes += (*copied)->bytes;
    manifest.files.push_back(std::move(**copied));
  }
  result.files = manifest.files.size();
  if (cancel.load()) return std::unexpected(cancelled());

  const fs::path record = work / kCopyRecord;
  VORN_TRY(os::make_folders(record.parent_path()));
  auto text = json::write_indented(manifest);
  if (!text) return std::unexpected(json::to_core_error(text.error()));
  VORN_TRY(os::write_new_file(record, *text));

  // The plan's name, or the next free one when something took it while the copy was written.
  const fs::path destination = plan.out_dir->parent_path();
  const std::string name =
      plan.out_dir->filename().empty() ? std::string(kRootlessName) : plan.out_dir->filename().native();
  for (;;) {
    std::error_code ec;
    const bool free = fs::symlink_status(*plan.out_dir, ec).type() == fs::file_type::not_found;
    const fs::path final_path = free ? *plan.out_dir : os::unique_path(destination, name).second;
    auto renamed = os::rename_no_replace(work, final_path);
    if (renamed) {
      result.out_dir = final_path;
      return result;
    }
    if (!is_already_exists(renamed.error())) return std::unexpected(renamed.error());
  }
}

// The hidden folder a failed copy was written in is removed again, so a failure there is told under the copy's
// own name ("…/Library (Vorn Audio)/Hats/hat.wav"), where the user will look; a failure of a sample stays as it is.
CoreError told_in_copy(CoreError error, const fs::path& work, const fs::path& out_dir) {
  auto* io = std::get_if<error::Io>(&error.value);
  if (io == nullptr) return error;
  const auto [work_end, path_at] = std::ranges::mismatch(work, io->path);
  if (work_end != work.end()) return error;
  fs::path named = out_dir;
  for (auto part = path_at; part != io->path.end(); ++part) named /= *part;
  io->path = std::move(named);
  return error;
}

bool is_drive_letter(char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); }

}  // namespace

std::string_view relative_folder_of(std::string_view path) {
  const std::size_t slash = path.rfind('/');
  return slash == std::string_view::npos ? std::string_view() : path.substr(0, slash);
}

bool is_plain_relative_path(std::string_view path) {
  if (path.empty() || path.front() == '/' || path.front() == '\\') return false;
  bool first = true;
  std::size_t start = 0;
  while (start <= path.size()) {
    const std::size_t end = std::min(path.find_first_of("/\\", start), path.size());
    const std::string_view part = path.substr(start, end - start);
    start = end + 1;
    if (part.empty()) continue;
    if (part == "..") return false;
    if (first) {
      // A leading "." or a drive ("C:", "C:x.wav") is not a plain name.
      if (part == ".") return false;
      if (part.size() >= 2 && part[1] == ':' && is_drive_letter(part[0])) return false;
    }
    first = false;
  }
  return true;
}

Result<CopyResult> run_organise_copy(const fs::path& root, const OrganisePlan& plan, const std::atomic<bool>& cancel,
                                     const progress::ProgressChannel& channel) {
  if (plan.in_place || !plan.out_dir || !plan.folder_name) {
    return std::unexpected(message_error("This plan organises in place."));
  }
  const fs::path destination = plan.out_dir->parent_path();
  if (destination.empty()) return std::unexpected(message_error("Choose where to save the copy."));
  const auto free = os::available_space_at(destination);
  if (free && plan.total_bytes + plan.total_bytes / 50 + kSpareBytes > *free) {
    return std::unexpected(message_error("Not enough free space there for the copy. Nothing was written."));
  }

  // A hidden folder of this process beside the copy's place: a kill leaves only it, which later writers sweep.
  const fs::path work = os::partial_path_for(destination, *plan.folder_name);
  std::error_code ec;
  if (fs::symlink_status(work, ec).type() != fs::file_type::not_found) {
    fs::remove_all(work, ec);
    if (ec) return std::unexpected(io_error_errno(work, ec.value()));
  }
  auto result = fill_copy(root, plan, work, cancel, channel);
  if (!result) {
    std::error_code ignored;
    if (fs::symlink_status(work, ignored).type() != fs::file_type::not_found) fs::remove_all(work, ignored);
    return std::unexpected(told_in_copy(std::move(result.error()), work, *plan.out_dir));
  }
  return result;
}

Result<tidy::MovedResult> organise_in_place(const fs::path& root, const OrganisePlan& plan) {
  if (!plan.in_place) return std::unexpected(message_error("This plan makes a copy."));
  tidy::TidyPlan moves;
  moves.unchanged = plan.unchanged;
  for (const OrganiseMove& move : plan.moves) {
    moves.moves.push_back(
        {.asset_id = move.id, .from = move.from, .to = move.to, .size = move.size, .set_aside = move.duplicate});
  }
  return tidy::tidy_run(root, moves);
}

namespace {

// "Kick (2)" → "Kick" when it is the stem of the name the file had, which the organise numbered; anything else as
// it is.
std::string without_clash_number(const std::string& suggested, std::string_view file_name) {
  const std::size_t dot = file_name.rfind('.');
  if (file_name.substr(0, dot) != suggested || !suggested.ends_with(')')) return suggested;
  const std::size_t open = suggested.rfind(" (");
  if (open == std::string::npos || open == 0 || open + 3 > suggested.size() - 1) return suggested;
  const std::string_view digits = std::string_view(suggested).substr(open + 2, suggested.size() - open - 3);
  if (!std::ranges::all_of(digits, [](char c) { return c >= '0' && c <= '9'; })) return suggested;
  return suggested.substr(0, open);
}

}  // namespace

std::map<std::string, SampleItem> remap_cached_samples(const fs::path& root,
                                                       const std::map<std::string, SampleItem>& samples,
                                                       std::span<const tidy::TidyMove> moves, bool names_follow) {
  std::map<std::string, const tidy::TidyMove*> by_from;
  for (const tidy::TidyMove& move : moves) by_from[move.from] = &move;
  std::map<std::string, SampleItem> remapped;
  for (const auto& [rel_path, sample] : samples) {
    SampleItem copy = sample;
    if (const auto found = by_from.find(copy.rel_path); found != by_from.end()) {
      const tidy::TidyMove& move = *found->second;
      const std::size_t slash = move.to.rfind('/');
      copy.rel_path = move.to;
      copy.abs_path = root / move.to;
      const std::string old_name =
          std::exchange(copy.file_name, slash == std::string::npos ? move.to : move.to.substr(slash + 1));
      if (names_follow && !move.set_aside) {
        const std::size_t dot = copy.file_name.rfind('.');
        copy.suggested_name = copy.file_name.substr(0, dot);
      } else if (copy.file_name != old_name && !move.set_aside) {
        // A file put back under its old name by an undo keeps the name Vorn suggested, but for the number the
        // organise added against a clash ("Kick (2)"): the suggestion had followed that name, and the clash is gone.
        copy.suggested_name = without_clash_number(copy.suggested_name, old_name);
      }
    }
    std::string key = copy.rel_path;
    remapped.insert_or_assign(std::move(key), std::move(copy));
  }
  return remapped;
}

}  // namespace vorn::samples
