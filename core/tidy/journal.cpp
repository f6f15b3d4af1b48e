#include "core/tidy/journal.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>

#include <fmt/format.h>

#include "core/base/result.hpp"
#include "core/os/disk.hpp"
#include "core/os/process.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::tidy {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kTempPrefixStart = ".vorn-tidy-";
constexpr std::string_view kTempSuffix = ".tmp";
constexpr std::string_view kPartialExtension = ".json.partial";
constexpr std::string_view kLockRefused =
    "Another Vorn window is moving files in this folder right now. Wait for it to finish, then try again. Nothing "
    "was changed.";
// A lock won on a lock file that its holder deleted meanwhile is given up and taken again; a folder where that
// keeps happening is busy.
constexpr int kLockAttempts = 8;
constexpr std::size_t kDeepestNesting = 128;

bool is_separator(char c) { return c == '/' || c == '\\'; }

bool has_drive_prefix(std::string_view text) {
  return text.size() >= 2 && text[1] == ':' &&
         ((text[0] >= 'A' && text[0] <= 'Z') || (text[0] >= 'a' && text[0] <= 'z'));
}

// Whether the text, split on both separators, has a ".." part, or names no file at all.
bool leaves_or_names_nothing(std::string_view text) {
  bool any_name = false;
  std::size_t start = 0;
  for (std::size_t i = 0; i <= text.size(); ++i) {
    if (i < text.size() && !is_separator(text[i])) continue;
    const std::string_view part = text.substr(start, i - start);
    if (part == "..") return true;
    if (!part.empty() && part != ".") any_name = true;
    start = i + 1;
  }
  return !any_name;
}

// `inner` is `outer` or lies below it, compared part by part.
bool within(const fs::path& outer, const fs::path& inner) {
  auto o = outer.begin();
  auto i = inner.begin();
  for (; o != outer.end(); ++o, ++i) {
    if (o->empty()) continue;  // a trailing separator
    if (i == inner.end() || *o != *i) return false;
  }
  return true;
}

fs::path partial_journal_path(const fs::path& journal) {
  fs::path partial = journal;
  partial.replace_extension(kPartialExtension);
  return partial;
}

// Writes the journal's partial file as a new file. Whatever already stands at its name (a leftover of a killed run,
// or a link planted in a folder that came from elsewhere) goes first as itself, so the journal is never written
// through a link to a file outside the folder.
Result<void> write_fresh_partial(const fs::path& partial, std::string_view text) {
  std::error_code ec;
  if (fs::symlink_status(partial, ec).type() != fs::file_type::directory) VORN_TRY(os::remove_entry(partial));
  return os::write_new_file(partial, text);
}

Result<void> replace_journal(const fs::path& journal, std::string_view text) {
  const fs::path partial = partial_journal_path(journal);
  if (auto written = write_fresh_partial(partial, text); !written) return written;
  if (auto renamed = os::rename_replacing(partial, journal); !renamed) return renamed;
  // Makes the rename durable.
  ignore_failure(os::sync_file(journal.parent_path()), "a folder that can't be flushed only loses that guarantee");
  return {};
}

// The deepest nesting of arrays and objects in JSON text, strings passed over.
std::size_t nesting_depth(std::string_view text) {
  std::size_t depth = 0;
  std::size_t deepest = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;
      } else if (c == '"') {
        in_string = false;
      }
    } else if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      deepest = std::max(deepest, ++depth);
    } else if ((c == ']' || c == '}') && depth > 0) {
      --depth;
    }
  }
  return deepest;
}

}  // namespace

fs::path tidy_journal_path(const fs::path& root) { return root / kTidyJournalName; }

CoreError not_inside_folder(std::string_view relative) {
  return message_error(fmt::format("“{}” isn't inside the folder.", relative));
}

std::string tidy_temp_prefix() { return fmt::format("{}{}-", kTempPrefixStart, os::current_process_id()); }

std::string tidy_temp_name(std::string_view prefix, std::size_t index) {
  return fmt::format("{}{}{}", prefix, index, kTempSuffix);
}

Result<void> write_tidy_journal(const fs::path& journal, const TidyLog& log, bool create_new) {
  auto text = json::write_indented(log);
  if (!text) return std::unexpected(message_error(text.error().text()));
  if (!create_new) return replace_journal(journal, *text);

  // A first journal still goes through the partial file, so no half-written journal can ever be read; the
  // rename that won't replace keeps the create-new promise.
  const fs::path partial = partial_journal_path(journal);
  if (auto written = write_fresh_partial(partial, *text); !written) {
    if (const auto* io = written.error().as<error::Io>()) return std::unexpected(io_error(journal, io->io));
    return written;
  }
  if (auto renamed = os::rename_no_replace(partial, journal); !renamed) {
    std::error_code ignored;
    fs::remove(partial, ignored);
    return renamed;
  }
  // Makes the rename durable.
  ignore_failure(os::sync_file(journal.parent_path()), "a folder that can't be flushed only loses that guarantee");
  return {};
}

Result<void> write_journal_text(const fs::path& journal, std::string_view text) {
  return replace_journal(journal, text);
}

bool has_partial_journal(const fs::path& journal) {
  std::error_code ec;
  return fs::is_regular_file(fs::symlink_status(partial_journal_path(journal), ec));
}

void remove_partial_journal(const fs::path& journal) {
  if (has_partial_journal(journal)) {
    ignore_failure(os::remove_entry(partial_journal_path(journal)),
                   "a leftover is removed again before the next write");
  }
}

Result<TidyLog> read_tidy_journal(std::string_view bytes) {
  // Values the record doesn't know are skipped without a depth limit of their own; the journal has one.
  if (nesting_depth(bytes) > kDeepestNesting) return std::unexpected(message_error("recursion limit exceeded"));
  auto log = json::read_text<TidyLog>(bytes);
  if (!log) return std::unexpected(json::to_core_error(log.error()));
  return std::move(*log);
}

Result<fs::path> resolve_in_folder(const fs::path& root, std::string_view relative) {
  if (relative.empty() || is_separator(relative.front()) || has_drive_prefix(relative) ||
      leaves_or_names_nothing(relative)) {
    return std::unexpected(not_inside_folder(relative));
  }
  return root / fs::path(std::string(relative));
}

TidyFolder::TidyFolder(fs::path root) : root_(std::move(root)) {
  std::error_code ec;
  real_root_ = fs::weakly_canonical(root_, ec);
  if (ec) real_root_ = root_.lexically_normal();
}

Result<fs::path> TidyFolder::resolve(std::string_view relative) const {
  auto full = resolve_in_folder(root_, relative);
  if (!full) return full;
  std::error_code ec;
  const fs::path real_parent = fs::weakly_canonical(full->parent_path(), ec);
  if (ec || !within(real_root_, real_parent)) return std::unexpected(not_inside_folder(relative));
  return full;
}

TidyLock::TidyLock(TidyLock&& other) noexcept : fd_(other.fd_), path_(std::move(other.path_)) { other.fd_ = -1; }

TidyLock& TidyLock::operator=(TidyLock&& other) noexcept {
  if (this != &other) {
    release();
    fd_ = other.fd_;
    path_ = std::move(other.path_);
    other.fd_ = -1;
  }
  return *this;
}

TidyLock::~TidyLock() { release(); }

void TidyLock::release() {
  if (fd_ < 0) return;
  // Deleted while still held, so that whoever opened this file meanwhile finds it gone once the lock is theirs
  // and takes a fresh one instead of guarding a deleted file.
  static_cast<void>(::unlink(path_.c_str()));
  static_cast<void>(::flock(fd_, LOCK_UN));
  ::close(fd_);
  fd_ = -1;
}

Result<std::optional<TidyLock>> take_tidy_lock(const fs::path& root) {
  const fs::path path = root / kTidyLockName;
  for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
    int fd;
    do {
      // Never through a link: one planted at the lock's name would have the lock made wherever it points.
      fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_NOFOLLOW | O_CLOEXEC, 0666);
    } while (fd < 0 && errno == EINTR);
    if (fd < 0) return std::optional<TidyLock>();

    int rc;
    do {
      rc = ::flock(fd, LOCK_EX | LOCK_NB);
    } while (rc != 0 && errno == EINTR);
    if (rc != 0) {
      const int failure = errno;
      ::close(fd);
      if (failure == EWOULDBLOCK) return std::unexpected(message_error(std::string(kLockRefused)));
      return std::optional<TidyLock>();
    }

    struct stat held {};
    struct stat named {};
    if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &named) == 0 && held.st_dev == named.st_dev &&
        held.st_ino == named.st_ino) {
      return std::optional<TidyLock>(TidyLock(fd, path));
    }
    ::close(fd);
  }
  return std::unexpected(message_error(std::string(kLockRefused)));
}

Result<std::vector<os::FileLock>> lock_folders_of(const fs::path& root, std::span<const fs::path> files) {
  std::vector<fs::path> folders = {root};
  folders.reserve(files.size() + 1);
  for (const auto& file : files) folders.push_back(file.parent_path());
  auto locks = os::FileLock::try_take_folders(folders);
  if (!locks) return std::unexpected(message_error(std::string(kLockRefused)));
  return std::move(*locks);
}

}  // namespace vorn::tidy

// The entry points the header declares extern, compiled once for every file that uses them.
VORN_JSON_INSTANTIATE(write_indented, vorn::tidy::TidyLog);
