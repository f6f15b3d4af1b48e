#include "core/os/partial_files.hpp"

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <chrono>
#include <fmt/format.h>

#include "core/base/blake3.hpp"
#include "core/base/file_names.hpp"
#include "core/base/text.hpp"
#include "core/os/disk.hpp"
#include "core/os/process.hpp"

namespace vorn::os {

namespace {

namespace fs = std::filesystem;

// A partial folder is ".NAME.vorn-partial-PID"; a staged file is ".NAME.vorn-partial".
constexpr std::string_view kPartialFolderMarker = ".vorn-partial-";
constexpr std::string_view kStagedFileSuffix = ".vorn-partial";
constexpr std::string_view kRetagMarker = ".vorn-tag-";
constexpr auto kStaleAfter = std::chrono::minutes(10);
constexpr std::size_t kNameDigestDigits = 16;

std::string own_partial_suffix() { return fmt::format("{}{}", kPartialFolderMarker, current_process_id()); }

bool all_ascii_digits(std::string_view text) {
  return !text.empty() && std::all_of(text.begin(), text.end(), [](char c) { return c >= '0' && c <= '9'; });
}

bool is_partial_folder_name(std::string_view name, std::string_view own_suffix) {
  if (!name.starts_with('.') || name.ends_with(own_suffix)) {
    return false;
  }
  const auto marker = name.find(kPartialFolderMarker);
  return marker != std::string_view::npos && all_ascii_digits(name.substr(marker + kPartialFolderMarker.size()));
}

bool is_convert_folder_name(std::string_view name, std::string_view own_name) {
  return name != own_name && name.starts_with(kConvertWorkingPrefix) &&
         all_ascii_digits(name.substr(kConvertWorkingPrefix.size()));
}

bool is_staged_file_name(std::string_view name) { return name.starts_with('.') && name.ends_with(kStagedFileSuffix); }

// A retag of a derived file, ".NAME.vorn-tag-PID", left by a run that was killed before it could rename or
// remove it. This process's own are left to the retag that made them, which clears its name before writing.
bool is_retag_file_name(std::string_view name, std::string_view own_suffix) {
  if (!name.starts_with('.') || name.ends_with(own_suffix)) return false;
  const auto marker = name.rfind(kRetagMarker);
  return marker != std::string_view::npos && marker > 0 && all_ascii_digits(name.substr(marker + kRetagMarker.size()));
}

// The newest modification time of a candidate and, for a folder, of everything below it; none when no time
// could be read or the walk broke off, so that a partly seen folder is kept.
std::optional<fs::file_time_type> newest_change(const fs::path& path, bool is_folder) {
  std::optional<fs::file_time_type> newest;
  const auto consider = [&](const fs::path& p) {
    std::error_code ec;
    const auto time = fs::last_write_time(p, ec);
    if (!ec && (!newest || time > *newest)) {
      newest = time;
    }
  };
  consider(path);
  if (!is_folder) {
    return newest;
  }
  std::error_code ec;
  fs::recursive_directory_iterator it(path, fs::directory_options::skip_permission_denied, ec);
  for (; !ec && it != fs::recursive_directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    const auto type = it->symlink_status(type_ec).type();
    // A link's own time is when it was made, which already shows in the time of the folder holding it;
    // the time of whatever it points to says nothing about this job.
    if (!type_ec && type != fs::file_type::symlink) {
      consider(it->path());
    }
  }
  if (ec) {
    return std::nullopt;
  }
  return newest;
}

bool delete_entry(const fs::path& path, bool is_folder) {
  std::error_code ec;
  if (is_folder) {
    fs::remove_all(path, ec);
    return !ec;
  }
  return fs::remove(path, ec) && !ec;
}

}  // namespace

std::string staging_name(std::string_view final_name, std::string_view tail) {
  if (1 + final_name.size() + tail.size() <= kNameByteLimit) return fmt::format(".{}{}", final_name, tail);
  Blake3Hasher hasher;
  hasher.update(final_name);
  const std::string digest = blake3_hex(hasher.finalize()).substr(0, kNameDigestDigits);
  const std::size_t taken = 1 + tail.size() + 1 + digest.size();
  const std::size_t room = taken < kNameByteLimit ? kNameByteLimit - taken : 0;
  return fmt::format(".{}~{}{}", name_within_bytes(final_name, room), digest, tail);
}

fs::path partial_path_for(const fs::path& folder, std::string_view final_name) {
  sweep_stale_partials(folder);
  return folder / staging_name(final_name, own_partial_suffix());
}

fs::path own_partial_path_for(const fs::path& folder, std::string_view final_name) {
  static std::atomic<std::uint64_t> calls{0};
  sweep_stale_partials(folder);
  return folder / staging_name(final_name, fmt::format("-{}{}", ++calls, own_partial_suffix()));
}

fs::path own_staged_file_path(const fs::path& folder, std::string_view final_name) {
  static std::atomic<std::uint64_t> calls{0};
  sweep_stale_partials(folder);
  return folder / staging_name(final_name, fmt::format("-{}-{}{}", current_process_id(), ++calls, kStagedFileSuffix));
}

fs::path staged_file_path(const fs::path& folder, std::string_view final_name) {
  return folder / staging_name(final_name, kStagedFileSuffix);
}

std::size_t sweep_stale_partials(const fs::path& folder) {
  struct Candidate {
    fs::path path;
    bool is_folder;
  };
  std::vector<Candidate> candidates;
  const std::string own_suffix = own_partial_suffix();
  const std::string own_retag = fmt::format("{}{}", kRetagMarker, current_process_id());
  const std::string own_convert = fmt::format("{}{}", kConvertWorkingPrefix, current_process_id());

  std::error_code ec;
  fs::directory_iterator it(folder, ec);
  for (; !ec && it != fs::directory_iterator(); it.increment(ec)) {
    std::error_code type_ec;
    // The type the listing reports, links not followed: a link is never a candidate, whatever it points to.
    const auto type = it->symlink_status(type_ec).type();
    if (type_ec) {
      continue;
    }
    const std::string name = utf8_lossy(it->path().filename().native());
    if (type == fs::file_type::directory &&
        (is_partial_folder_name(name, own_suffix) || is_convert_folder_name(name, own_convert))) {
      candidates.push_back({it->path(), true});
    } else if (type == fs::file_type::regular && (is_staged_file_name(name) || is_retag_file_name(name, own_retag))) {
      candidates.push_back({it->path(), false});
    }
  }

  std::size_t deleted = 0;
  for (const auto& candidate : candidates) {
    const auto newest = newest_change(candidate.path, candidate.is_folder);
    if (!newest) {
      continue;
    }
    const auto now = fs::file_time_type::clock::now();
    // A time in the future is a clock we can't reason about; keep the entry.
    if (*newest > now || now - *newest < kStaleAfter) {
      continue;
    }
    if (delete_entry(candidate.path, candidate.is_folder)) {
      ++deleted;
    }
  }
  return deleted;
}

std::pair<std::string, fs::path> unique_path(const fs::path& folder, std::string_view name) {
  // Anything there takes the name, a link whose target is gone included: a rename onto it would fail. A path
  // whose facts can't be read counts as free.
  const auto taken = [](const fs::path& path) {
    std::error_code ec;
    return fs::exists(fs::symlink_status(path, ec));
  };
  std::string candidate(name);
  for (std::uint64_t n = 2; taken(folder / candidate); ++n) {
    candidate = fmt::format("{} {}", name, n);
  }
  auto path = folder / candidate;
  return {std::move(candidate), std::move(path)};
}

Result<fs::path> rename_to_free_name(const fs::path& from, fs::path planned, const fs::path& folder,
                                     std::string_view name, const RenamedFor& renamed_for, int tries) {
  for (int attempt = 1;; ++attempt) {
    auto renamed = rename_no_replace(from, planned);
    if (renamed) return planned;
    // A folder put there between the look and the rename: RENAME_NOREPLACE says it exists, a plain rename that it
    // isn't empty.
    const auto* io = renamed.error().as<error::Io>();
    const bool taken = io != nullptr && (io->io.kind == IoKind::AlreadyExists || io->io.raw_os_error == ENOTEMPTY);
    if (!taken || attempt >= tries) return std::unexpected(std::move(renamed.error()));
    planned = unique_path(folder, name).second;
    if (renamed_for) VORN_TRY(renamed_for(planned));
  }
}

StagedFile::StagedFile(std::filesystem::path target)
    : target_(std::move(target)), staged_(staged_file_path(target_.parent_path(), path_text(target_.filename()))) {}

StagedFile::~StagedFile() {
  if (published_) return;
  std::error_code ec;
  std::filesystem::remove(staged_, ec);
}

CoreError StagedFile::named(CoreError error) const { return error_named_at(std::move(error), target_); }

Result<void> StagedFile::publish() {
  if (auto synced = sync_file(staged_); !synced) return std::unexpected(named(synced.error()));
  if (auto renamed = rename_no_replace(staged_, target_); !renamed) return renamed;
  published_ = true;
  return {};
}

}  // namespace vorn::os
