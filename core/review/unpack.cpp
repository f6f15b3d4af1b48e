#include "core/review/unpack.hpp"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <zip.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdint>
#include <cstring>
#include <ctime>
#include <limits>
#include <memory>
#include <optional>
#include <span>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/base/le_bytes.hpp"
#include "core/base/result.hpp"
#include "core/base/text.hpp"
#include "core/formats/zip_layout.hpp"
#include "core/os/disk.hpp"
#include "core/os/file.hpp"

namespace vorn::review {

namespace fs = std::filesystem;

namespace {

constexpr std::size_t kCopyBufferBytes = 8192;
// The file-type bits of a Unix mode, and their value for a symbolic link.
constexpr std::uint32_t kUnixFileTypeMask = 0xF000;
constexpr std::uint32_t kUnixSymbolicLink = 0xA000;

constexpr std::string_view kOutsideArchive = "its path points outside the archive";
constexpr std::string_view kIsLink = "it is a link, which Vorn never follows";
constexpr std::string_view kTooLarge = "it is larger than the per-file limit";
constexpr std::string_view kDuplicate = "a file with the same name was already extracted";

struct ZipDiscard {
  void operator()(zip_t* archive) const { zip_discard(archive); }
};
using ZipArchive = std::unique_ptr<zip_t, ZipDiscard>;

struct ZipFileClose {
  void operator()(zip_file_t* file) const { zip_fclose(file); }
};
using ZipItemStream = std::unique_ptr<zip_file_t, ZipFileClose>;

// A file descriptor closed when dropped, unless `close` already did.
class UniqueFd {
 public:
  explicit UniqueFd(int fd) : fd_(fd) {}
  UniqueFd(const UniqueFd&) = delete;
  UniqueFd& operator=(const UniqueFd&) = delete;
  ~UniqueFd() {
    if (fd_ >= 0) ::close(fd_);
  }
  int get() const { return fd_; }
  int release() { return std::exchange(fd_, -1); }
  // The result of close(2): 0, or -1 with errno set.
  int close() { return fd_ < 0 ? 0 : ::close(release()); }

 private:
  int fd_;
};

std::string zip_code_text(int code) {
  zip_error_t error;
  zip_error_init_with_code(&error, code);
  std::string text = zip_error_strerror(&error);
  zip_error_fini(&error);
  return text;
}

bool starts_at_root_or_drive(std::string_view name) {
  if (name.starts_with('/') || name.starts_with('\\')) return true;
  const auto is_letter = [](char c) { return (c >= 'A' && c <= 'Z') || (c >= 'a' && c <= 'z'); };
  return name.size() >= 2 && is_letter(name[0]) && name[1] == ':';
}

bool is_folder_entry(std::string_view name) { return name.ends_with('/') || name.ends_with('\\'); }

// Only archives made on Unix-like systems carry a Unix mode in the upper half of the external attributes; a
// DOS or Windows entry's bits mean something else and never make a link.
bool is_unix_link(zip_uint8_t made_on, zip_uint32_t attributes) {
  if (made_on != ZIP_OPSYS_UNIX && made_on != ZIP_OPSYS_OS_X) return false;
  return ((attributes >> 16) & kUnixFileTypeMask) == kUnixSymbolicLink;
}

bool lies_inside(const fs::path& folder, const fs::path& target) {
  auto inner = target.begin();
  for (auto part = folder.begin(); part != folder.end(); ++part, ++inner) {
    if (inner == target.end() || *inner != *part) return false;
  }
  return true;
}

enum class ItemKind { Clutter, Folder, Skipped, File };

// What the unpack will do with one entry, decided before anything is written.
struct PlannedItem {
  ItemKind kind = ItemKind::Clutter;
  std::string name;  // as the archive stores it
  fs::path inside;   // the safe path inside the new folder (folders and files)
  std::string_view reason;
  std::uint64_t declared_bytes = 0;
  std::optional<std::time_t> modified;  // the time the archive stores for it, when it stores one
};

CoreError damaged_item(zip_uint64_t index, std::string_view why) {
  return unsafe_archive(fmt::format("item {} is damaged ({})", index, why));
}

CoreError not_extracted(std::string_view name, std::string_view why) {
  return unsafe_archive(fmt::format("{} couldn't be extracted ({})", name, why));
}

// One extra field of an entry, the central directory's copy first (it is the one every zip program writes).
std::span<const zip_uint8_t> extra_field(zip_t* archive, zip_uint64_t index, zip_uint16_t id) {
  for (const zip_flags_t where : {ZIP_FL_CENTRAL, ZIP_FL_LOCAL}) {
    zip_uint16_t length = 0;
    const zip_uint8_t* data = zip_file_extra_field_get_by_id(archive, index, id, 0, &length, where);
    if (data != nullptr) return {data, length};
  }
  return {};
}

// The true time of an entry, when the archive holds one. The DOS time every entry has is the wall clock of the zone
// it was zipped in, which reading takes for this machine's zone: a zip made in another zone, or on the night the
// clocks go back, would put the versions of a stem in the wrong order. Zip programs add the time itself beside it:
// Windows' in the NTFS field (0x000a, tenths of microseconds since 1601) and Info-ZIP's in its timestamp field
// (0x5455, seconds since 1970).
std::optional<std::time_t> universal_time(zip_t* archive, zip_uint64_t index) {
  // The NTFS field: four reserved bytes, then attributes in the extra fields' own form; attribute 1 holds the
  // modification, access and creation times, eight bytes each.
  const auto ntfs = extra_field(archive, index, 0x000a);
  if (ntfs.size() >= 4) {
    if (const auto times = formats::zip_extra_field(ntfs.subspan(4), 1); times && times->size() >= 8) {
      constexpr std::uint64_t kTicksPerSecond = 10'000'000;
      constexpr std::uint64_t kSecondsFrom1601To1970 = 11'644'473'600;
      const std::uint64_t seconds = get_le64(*times, 0) / kTicksPerSecond;
      if (seconds > kSecondsFrom1601To1970) return static_cast<std::time_t>(seconds - kSecondsFrom1601To1970);
    }
  }
  // Info-ZIP's field: a flags byte, then the modification time first when its bit 0 is set.
  const auto stamp = extra_field(archive, index, 0x5455);
  if (stamp.size() >= 5 && (stamp[0] & 1) != 0) {
    return static_cast<std::time_t>(static_cast<std::int32_t>(get_le32(stamp, 1)));
  }
  return std::nullopt;
}

Result<PlannedItem> plan_item(zip_t* archive, zip_uint64_t index, const ArchiveLimits& limits) {
  zip_stat_t facts;
  zip_stat_init(&facts);
  if (zip_stat_index(archive, index, 0, &facts) != 0)
    return std::unexpected(damaged_item(index, zip_strerror(archive)));
  constexpr zip_uint64_t kNeeded = ZIP_STAT_NAME | ZIP_STAT_SIZE | ZIP_STAT_COMP_SIZE;
  if ((facts.valid & kNeeded) != kNeeded || facts.name == nullptr) {
    return std::unexpected(damaged_item(index, "its directory entry is incomplete"));
  }
  PlannedItem item;
  item.name = facts.name;
  if (is_clutter_path(item.name)) return item;

  const auto skip = [&](std::string_view reason) {
    item.kind = ItemKind::Skipped;
    item.reason = reason;
    return item;
  };
  auto inside = safe_archive_path(item.name);
  if (!inside) return skip(kOutsideArchive);
  item.inside = std::move(*inside);
  if (is_folder_entry(item.name)) {
    item.kind = ItemKind::Folder;
    return item;
  }
  zip_uint8_t made_on = 0;
  zip_uint32_t attributes = 0;
  if (zip_file_get_external_attributes(archive, index, 0, &made_on, &attributes) != 0) {
    return std::unexpected(damaged_item(index, zip_strerror(archive)));
  }
  if (is_unix_link(made_on, attributes)) return skip(kIsLink);
  if (facts.size > limits.max_file_bytes) return skip(kTooLarge);
  if (facts.size > limits.ratio_judged_above) {
    const std::uint64_t ratio = facts.size / std::max<std::uint64_t>(facts.comp_size, 1);
    if (ratio > limits.max_ratio) {
      return std::unexpected(
          unsafe_archive(fmt::format("{} expands {}x, which looks like a zip bomb", item.name, ratio)));
    }
  }
  // A file entry whose every part was "." or empty would name the new folder itself.
  if (item.inside.empty()) return skip(kOutsideArchive);
  // Vorn asks for no password, so a locked item could only fail halfway through with the zip library's "No password
  // provided": said before anything is written, with what the user can do instead.
  if ((facts.valid & ZIP_STAT_ENCRYPTION_METHOD) != 0 && facts.encryption_method != ZIP_EM_NONE) {
    return std::unexpected(not_extracted(
        item.name, "it is locked with a password: unzip the archive with its password, then drop the folder"));
  }
  item.kind = ItemKind::File;
  item.declared_bytes = facts.size;
  item.modified = universal_time(archive, index);
  if (!item.modified && (facts.valid & ZIP_STAT_MTIME) != 0) item.modified = facts.mtime;
  return item;
}

Result<void> write_all(int fd, std::span<const char> bytes, std::string_view name) {
  while (!bytes.empty()) {
    os::write_point();
    const ssize_t written = ::write(fd, bytes.data(), bytes.size());
    if (written < 0) {
      if (errno == EINTR) continue;
      return std::unexpected(not_extracted(name, std::strerror(errno)));
    }
    bytes = bytes.subspan(static_cast<std::size_t>(written));
  }
  return {};
}

// Copies item `index` into `fd`, reading at most `allowance` + 1 bytes, so that an item expanding without end
// costs one byte more than it may; answers the bytes copied.
Result<std::uint64_t> copy_item(zip_t* archive, zip_uint64_t index, std::string_view name, int fd,
                                std::uint64_t allowance) {
  ZipItemStream stream(zip_fopen_index(archive, index, 0));
  if (!stream) return std::unexpected(not_extracted(name, zip_strerror(archive)));
  std::array<char, kCopyBufferBytes> buffer;
  const std::uint64_t cap = allowance + 1;
  std::uint64_t copied = 0;
  while (copied < cap) {
    const auto want = static_cast<zip_uint64_t>(std::min<std::uint64_t>(buffer.size(), cap - copied));
    const zip_int64_t got = zip_fread(stream.get(), buffer.data(), want);
    if (got < 0) return std::unexpected(not_extracted(name, zip_file_strerror(stream.get())));
    if (got == 0) break;
    VORN_TRY(write_all(fd, std::span<const char>(buffer.data(), static_cast<std::size_t>(got)), name));
    copied += static_cast<std::uint64_t>(got);
  }
  return copied;
}

// One planned file of the archive, to be written into the staging folder.
struct FileExtraction {
  zip_t* archive;
  zip_uint64_t index;
  const PlannedItem& item;
  const fs::path& folder;
  std::uint64_t budget_left;  // of the bytes all the items together may expand to
  const ArchiveLimits& limits;
};

// Failures that come from the archive's own names rather than from the drive: told as the item's, not as a hidden
// staging path the user can neither see nor shorten.
std::optional<CoreError> named_by_the_archive(const PlannedItem& item, const CoreError& error) {
  const auto* io = error.as<error::Io>();
  if (io == nullptr || !io->io.raw_os_error) return std::nullopt;
  switch (*io->io.raw_os_error) {
    case ENOTDIR:
    case EEXIST: return not_extracted(item.name, "another item of the archive stands where its folder should be");
    case ENAMETOOLONG: return not_extracted(item.name, "its name is too long for this drive");
    default: return std::nullopt;
  }
}

// Writes one planned file into the staging folder; answers the bytes written, or none for a name that an
// earlier item already took.
Result<std::optional<std::uint64_t>> extract_file(const FileExtraction& extraction) {
  const PlannedItem& item = extraction.item;
  const fs::path target = extraction.folder / item.inside;
  if (auto made = os::make_folders(target.parent_path()); !made) {
    if (auto named = named_by_the_archive(item, made.error())) return std::unexpected(std::move(*named));
    return std::unexpected(std::move(made.error()));
  }

  // Not an OutFile: the file must be new and no link, and its errors are said as this archive's.
  os::write_point();
  int raw;
  do {
    raw = ::open(target.c_str(), O_WRONLY | O_CREAT | O_EXCL | O_NOFOLLOW | O_CLOEXEC, 0644);
  } while (raw < 0 && errno == EINTR);
  if (raw < 0) {
    if (errno == EEXIST) return std::optional<std::uint64_t>();
    auto failed = io_error(target, IoError::last());
    if (auto named = named_by_the_archive(item, failed)) return std::unexpected(std::move(*named));
    return std::unexpected(std::move(failed));
  }
  UniqueFd fd(raw);
  const auto give_up = [&](CoreError error) -> Result<std::optional<std::uint64_t>> {
    fd.close();
    std::error_code ignored;
    fs::remove(target, ignored);
    return std::unexpected(std::move(error));
  };

  // The declared size bounds the item too: the free-space check trusted it, so an item may not write more.
  const std::uint64_t allowance =
      std::min({extraction.limits.max_file_bytes, extraction.budget_left, item.declared_bytes});
  auto copied = copy_item(extraction.archive, extraction.index, item.name, fd.get(), allowance);
  if (!copied) return give_up(copied.error());
  if (*copied > allowance) {
    // More than the item's declared size, which lies within every limit: its data is damaged or its entry lies, and
    // the user should hear which item it is rather than of a limit its declared size is nowhere near.
    if (item.declared_bytes < std::min(extraction.limits.max_file_bytes, extraction.budget_left)) {
      return give_up(not_extracted(item.name, "it holds more than the archive says it does"));
    }
    return give_up(unsafe_archive("it expands beyond the size limit"));
  }
  // The file keeps the time the archive gives it, as any unzip does: which version of a stem is newest and which
  // bounce was saved last are read from those times. One that can't be set leaves the time of the unpack.
  if (item.modified) {
    const std::array<timespec, 2> times{timespec{0, UTIME_OMIT}, timespec{*item.modified, 0}};
    ::futimens(fd.get(), times.data());
  }
  if (fd.close() != 0) return give_up(not_extracted(item.name, std::strerror(errno)));
  return std::optional<std::uint64_t>(*copied);
}

// The stored name of an entry as libzip gives it: the directory's bytes up to any NUL.
std::string_view raw_name(zip_t* archive, zip_uint64_t index) {
  const char* name = zip_get_name(archive, index, ZIP_FL_ENC_RAW);
  return name == nullptr ? std::string_view() : std::string_view(name);
}

// Refuses an archive whose entries share bytes of its file: a small archive made to unpack into many copies of
// one stream, each within every per-item limit. The layout is read from the file's own records and must list
// the same entries libzip reads.
Result<void> check_entries_apart(const fs::path& archive, zip_t* zip, std::span<const PlannedItem> plan,
                                 const ArchiveLimits& limits) {
  auto file = VORN_TRY(os::ReadFile::open(archive));
  const auto layout = formats::read_zip_layout(file, limits.max_items);
  if (!layout) return std::unexpected(unsafe_archive(fmt::format("it isn't a readable zip file ({})", layout.error())));
  bool same = layout->size() == plan.size();
  for (std::size_t i = 0; same && i < plan.size(); ++i) {
    const std::string_view stored = (*layout)[i].name;
    const std::string_view read = raw_name(zip, i);
    // The zip library reads a Unicode Path field's name in place of the stored one, as other unzippers do.
    const auto& unicode = (*layout)[i].unicode_name;
    same = stored.substr(0, stored.find('\0')) == read || (unicode && *unicode == read);
  }
  if (!same) return std::unexpected(unsafe_archive("it isn't a readable zip file (its directory reads two ways)"));
  if (const auto shared = formats::overlapping_zip_entries(*layout)) {
    return std::unexpected(unsafe_archive(fmt::format("{} and {} share their bytes, which looks like a zip bomb",
                                                      plan[shared->first].name, plan[shared->second].name)));
  }
  return {};
}

// Judges the items to write together: their declared sizes against the total limit, and, once they are large,
// against the archive file's size.
Result<void> check_whole_expansion(const fs::path& archive, std::uint64_t declared_total, const ArchiveLimits& limits) {
  if (declared_total > limits.max_total_bytes) {
    return std::unexpected(unsafe_archive("it expands beyond the size limit"));
  }
  if (declared_total <= limits.ratio_judged_above) return {};
  const std::uint64_t packed = VORN_TRY(os::file_size_of(archive));
  const std::uint64_t ratio = declared_total / std::max<std::uint64_t>(packed, 1);
  if (ratio > limits.max_ratio) {
    return std::unexpected(
        unsafe_archive(fmt::format("its items expand {}x in all, which looks like a zip bomb", ratio)));
  }
  return {};
}

}  // namespace

std::optional<fs::path> safe_archive_path(std::string_view stored_name) {
  if (stored_name.find('\0') != std::string_view::npos || starts_at_root_or_drive(stored_name)) return std::nullopt;
  std::vector<std::string_view> parts;
  std::size_t from = 0;
  while (from <= stored_name.size()) {
    const auto cut = stored_name.find_first_of("/\\", from);
    const auto part = stored_name.substr(from, cut == std::string_view::npos ? std::string_view::npos : cut - from);
    if (part == "..") {
      if (parts.empty()) return std::nullopt;
      parts.pop_back();
    } else if (!part.empty() && part != ".") {
      parts.push_back(part);
    }
    if (cut == std::string_view::npos) break;
    from = cut + 1;
  }
  fs::path inside;
  for (const auto part : parts) inside /= fs::path(std::string(part));
  return inside;
}

std::string archive_folder_name(const fs::path& archive) {
  const std::string name = archive.filename().string();
  if (utf8_lossy(name) != name) return "Import";
  const auto dot = name.rfind('.');
  if (name == ".." || dot == std::string::npos || dot == 0) return name;
  return name.substr(0, dot);
}

Result<ImportedFolder> extract_zip_safely(const fs::path& archive, const fs::path& imports,
                                          const ArchiveLimits& limits) {
  auto file = VORN_TRY(os::ReadFile::open(archive));
  int code = 0;
  ZipArchive zip(zip_fdopen(file.fd(), 0, &code));
  if (!zip)
    return std::unexpected(unsafe_archive(fmt::format("it isn't a readable zip file ({})", zip_code_text(code))));
  std::move(file).release();  // closed by the archive's opening, which keeps a copy of its own

  const zip_int64_t count = zip_get_num_entries(zip.get(), 0);
  if (count < 0) return std::unexpected(unsafe_archive("it isn't a readable zip file (its directory can't be read)"));
  if (static_cast<std::uint64_t>(count) > limits.max_items) {
    return std::unexpected(
        unsafe_archive(fmt::format("it holds {} items, more than the limit of {}", count, limits.max_items)));
  }

  // Every entry is judged before anything is written, so a refused archive leaves nothing behind.
  std::vector<PlannedItem> plan;
  plan.reserve(static_cast<std::size_t>(count));
  std::uint64_t declared_total = 0;
  for (zip_int64_t i = 0; i < count; ++i) {
    auto item = VORN_TRY(plan_item(zip.get(), static_cast<zip_uint64_t>(i), limits));
    if (item.kind == ItemKind::File) {
      // Added without wrapping round, however large the sizes the items claim.
      declared_total += std::min(item.declared_bytes, std::numeric_limits<std::uint64_t>::max() - declared_total);
    }
    plan.push_back(std::move(item));
  }
  VORN_TRY(check_entries_apart(archive, zip.get(), plan, limits));
  VORN_TRY(check_whole_expansion(archive, declared_total, limits));
  VORN_TRY(check_import_space(imports, declared_total, "unpack this archive"));

  auto staged = VORN_TRY(StagedImport::begin(imports));
  const fs::path& folder = staged.path();
  ImportedFolder result;
  for (std::size_t i = 0; i < plan.size(); ++i) {
    const PlannedItem& item = plan[i];
    switch (item.kind) {
      case ItemKind::Clutter: break;
      case ItemKind::Skipped: result.skipped.push_back({item.name, std::string(item.reason)}); break;
      case ItemKind::Folder: {
        if (auto made = os::make_folders(folder / item.inside); !made) {
          if (auto named = named_by_the_archive(item, made.error())) return std::unexpected(std::move(*named));
          return std::unexpected(std::move(made.error()));
        }
        break;
      }
      case ItemKind::File: {
        if (!lies_inside(folder, folder / item.inside)) {
          result.skipped.push_back({item.name, std::string(kOutsideArchive)});
          break;
        }
        const std::uint64_t budget_left =
            limits.max_total_bytes > result.bytes ? limits.max_total_bytes - result.bytes : 0;
        auto written = VORN_TRY(extract_file({.archive = zip.get(),
                                              .index = i,
                                              .item = item,
                                              .folder = folder,
                                              .budget_left = budget_left,
                                              .limits = limits}));
        if (!written) {
          result.skipped.push_back({item.name, std::string(kDuplicate)});
          break;
        }
        result.bytes += *written;
        ++result.files;
        break;
      }
    }
  }
  auto final_folder = VORN_TRY(std::move(staged).finish(archive_folder_name(archive)));
  result.folder = std::move(final_folder);
  return result;
}

}  // namespace vorn::review
