#include "core/receipts/receipt.hpp"

#include <fcntl.h>
#include <sys/file.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <charconv>
#include <compare>
#include <cstdint>
#include <string>
#include <string_view>
#include <system_error>
#include <utility>

#include <fmt/format.h>

#include "core/base/sha256.hpp"
#include "core/json/json.hpp"
#include "core/os/disk.hpp"
#include "core/os/file.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/whole_file.hpp"
#include "core/receipts/receipt_json.hpp"
#include "core/receipts/receipt_text.hpp"
#include "core/spec/given_specs.hpp"
#include "core/spec/spec_text.hpp"
#include "core/spec/spec_write.hpp"
#include "core/verdict/verdict.hpp"

namespace vorn::delivery {

namespace {

namespace fs = std::filesystem;

constexpr std::string_view kNotStated = "Not stated";
constexpr std::string_view kTooManyReceipts = "There are already too many receipts in this folder.";
constexpr std::string_view kSaveLockName = ".Vorn check receipt.lock";
// Each time the lock file turned out deleted under a save that was waiting for it, the save opens it again.
constexpr int kLockAttempts = 16;

// Anything at the name takes it, a folder or a link that leads nowhere included. A name that can't be looked at
// counts as free: the exclusive creation that follows still never writes over what is there.
bool is_taken(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::symlink_status(path, ec));
}

bool is_already_there(const CoreError& error) {
  const auto* io = error.as<error::Io>();
  return io != nullptr && io->io.kind == IoKind::AlreadyExists;
}

// A candidate of `find_receipt`, read as `read_receipt_file` reads it except that a link at its name isn't followed,
// even one put there after the folder was listed.
Result<Receipt> read_receipt_in_folder(const fs::path& path) {
  auto file = VORN_TRY(os::ReadFile::open(path, os::Links::Refuse));
  const auto bytes = VORN_TRY(os::read_whole_file(file, kMaxReceiptFileBytes));
  return parse_receipt(bytes);
}

// "Vorn check receipt" for the first, "Vorn check receipt (2)" to "Vorn check receipt (999)" after it.
std::string receipt_base_name(int number) {
  if (number == 1) return std::string(kReceiptBaseName);
  return fmt::format("{} ({})", kReceiptBaseName, number);
}

std::string receipt_file_name(std::string_view base) { return std::string(base) + std::string(kReceiptExtension); }

// The two files of one base name, and the hidden names each is written under before it is renamed into place.
struct ReceiptPair {
  fs::path receipt;
  fs::path text;
  fs::path staged_receipt;
  fs::path staged_text;

  ReceiptPair(const fs::path& folder, const std::string& base)
      : receipt(folder / receipt_file_name(base)),
        text(folder / (base + std::string(kReceiptTextExtension))),
        staged_receipt(os::staged_file_path(folder, receipt_file_name(base))),
        staged_text(os::staged_file_path(folder, base + std::string(kReceiptTextExtension))) {}
};

// Saves into one folder take turns, in this process and in any other, so that whatever a save finds staged there
// was left by a save that was cut short, never by one under way. A cut-short holder's lock goes with its process;
// the file, hidden, is used again by the next save. Dropped, the lock file is deleted while still held, so that
// a save that opened it meanwhile sees it gone once the lock is its own and takes a fresh one.
class SaveLock {
 public:
  // `named` is the path a failure is reported under: the lock file is no name the user knows.
  static Result<SaveLock> take(const fs::path& folder, const fs::path& named) {
    const fs::path path = folder / kSaveLockName;
    for (int attempt = 0; attempt < kLockAttempts; ++attempt) {
      os::write_point();
      int fd;
      do {
        fd = ::open(path.c_str(), O_RDWR | O_CREAT | O_CLOEXEC | O_NOFOLLOW, 0666);
      } while (fd < 0 && errno == EINTR);
      if (fd < 0) return std::unexpected(io_error_errno(named, errno));
      int rc;
      do {
        rc = ::flock(fd, LOCK_EX);
      } while (rc != 0 && errno == EINTR);
      if (rc != 0) {
        const int failure = errno;
        ::close(fd);
        return std::unexpected(io_error_errno(named, failure));
      }
      struct stat held {};
      struct stat now {};
      if (::fstat(fd, &held) == 0 && ::lstat(path.c_str(), &now) == 0 && held.st_dev == now.st_dev &&
          held.st_ino == now.st_ino) {
        return SaveLock(fd, path);
      }
      ::close(fd);
    }
    return std::unexpected(io_error_errno(named, EBUSY));
  }

  SaveLock(SaveLock&& other) noexcept : fd_(std::exchange(other.fd_, -1)), path_(std::move(other.path_)) {}
  SaveLock(const SaveLock&) = delete;
  SaveLock& operator=(const SaveLock&) = delete;
  SaveLock& operator=(SaveLock&&) = delete;
  ~SaveLock() {
    if (fd_ < 0) return;
    ignore_failure(os::remove_entry(path_), "a lock file left behind is taken again by the next save");
    ::close(fd_);
  }

 private:
  SaveLock(int fd, fs::path path) : fd_(fd), path_(std::move(path)) {}
  int fd_ = -1;
  fs::path path_;
};

// A twin renamed into place by a save killed before its receipt followed: the receipt is still staged beside it,
// and the twin is that staged receipt's own text. It is no receipt anyone saved, so the name is free again.
void drop_twin_of_cut_short_save(const ReceiptPair& pair) {
  if (is_taken(pair.receipt)) return;
  std::error_code ec;
  if (!fs::is_regular_file(fs::symlink_status(pair.text, ec)) ||
      !fs::is_regular_file(fs::symlink_status(pair.staged_receipt, ec))) {
    return;
  }
  const auto staged = os::read_whole_file(pair.staged_receipt, kMaxReceiptFileBytes);
  const auto twin = os::read_whole_file(pair.text, kMaxReceiptFileBytes);
  if (!staged || !twin) return;
  const auto receipt = parse_receipt(*staged);
  if (receipt && receipt_text(*receipt) == *twin) {
    ignore_failure(os::remove_entry(pair.text), "a twin that stays only moves the save to the next name");
  }
}

// Removes what stands at `path`, when anything does.
void drop_if_there(const fs::path& path) {
  if (is_taken(path)) ignore_failure(os::remove_entry(path), "a staged file left behind is written over next time");
}

// Under the lock, the staged files of a base name are a cut-short save's.
void drop_staged(const ReceiptPair& pair) {
  drop_if_there(pair.staged_text);
  drop_if_there(pair.staged_receipt);
}

// Writes both files under their staged names, then renames the twin into place and the receipt after it, so a
// receipt is never there without its twin. What fails takes back everything this save put down: nothing of it is
// left under a final name, and a name taken meanwhile is an error of kind AlreadyExists.
Result<void> place_pair(const ReceiptPair& pair, std::string_view json, std::string_view text,
                        const NewFileWriter& write_new) {
  if (auto written = write_new(pair.staged_text, text); !written) {
    drop_staged(pair);
    return std::unexpected(error_named_at(std::move(written.error()), pair.text));
  }
  if (auto written = write_new(pair.staged_receipt, json); !written) {
    drop_staged(pair);
    return std::unexpected(error_named_at(std::move(written.error()), pair.receipt));
  }
  if (auto renamed = os::rename_no_replace(pair.staged_text, pair.text); !renamed) {
    drop_staged(pair);
    return renamed;
  }
  if (auto renamed = os::rename_no_replace(pair.staged_receipt, pair.receipt); !renamed) {
    ignore_failure(os::remove_entry(pair.text), "the receipt's failure is the error to report");
    drop_staged(pair);
    return renamed;
  }
  return {};
}

}  // namespace

bool receipt_passes(const DeliveryReport& report) { return report.passed && read_every_file(report); }

Receipt build_receipt(const DeliveryReport& report, std::vector<HashedFile> files, std::string vorn_version,
                      std::string checked) {
  const DeliverySpec& spec = report.spec;
  Receipt receipt;
  receipt.vorncheck = kNewestReceiptFormat;
  receipt.vorn_version = std::move(vorn_version);
  receipt.checked = std::move(checked);
  receipt.delivery = delivery_folder_name(report);
  receipt.passed = receipt_passes(report);
  receipt.verdict = check_verdict_text(report);
  receipt.spec_name = spec.name;
  receipt.spec_revision = spec.revision;
  receipt.spec_id = spec.id;
  receipt.spec_origin = spec.origin ? spec_origin_text(*spec.origin) : std::string(kNotStated);
  receipt.spec_sha256 = spec_sha256(spec);
  receipt.spec = spec;
  receipt.files = std::move(files);
  receipt.counts = report.counts;
  receipt.results = report.results;
  receipt.notes = report.notes;
  receipt.left_out = {std::string(kReceiptLeftOut)};
  receipt.trust = std::string(kReceiptTrust);
  return receipt;
}

Result<SavedReceipt> save_receipt(const fs::path& folder, const Receipt& receipt) {
  return save_receipt(folder, receipt, os::write_new_file);
}

Result<SavedReceipt> save_receipt(const fs::path& folder, const Receipt& receipt, const NewFileWriter& write_new) {
  std::error_code ec;
  if (!fs::is_directory(folder, ec)) return std::unexpected(not_a_folder(folder));
  const auto json = json::write_indented(receipt);
  if (!json) return std::unexpected(json::to_core_error(json.error()));
  const std::string text = receipt_text(receipt);

  const SaveLock lock = VORN_TRY(SaveLock::take(folder, folder / receipt_file_name(receipt_base_name(1))));
  for (int number = 1; number <= kMostReceiptsInFolder; ++number) {
    const ReceiptPair pair(folder, receipt_base_name(number));
    drop_twin_of_cut_short_save(pair);
    drop_staged(pair);
    if (is_taken(pair.receipt) || is_taken(pair.text)) continue;
    // Another program may take either name after the look; the renames never replace, and the pair moves on to the
    // next base name rather than write over what came.
    if (auto placed = place_pair(pair, *json, text, write_new); !placed) {
      if (is_already_there(placed.error())) continue;
      return std::unexpected(std::move(placed.error()));
    }
    ignore_failure(os::sync_file(folder), "a folder that can't be flushed only loses the renames' durability");
    return SavedReceipt{pair.receipt, pair.text};
  }
  return std::unexpected(message_error(std::string(kTooManyReceipts)));
}

Result<Receipt> read_receipt_file(const fs::path& path) {
  const auto bytes = VORN_TRY(os::read_whole_file(path, kMaxReceiptFileBytes));
  return parse_receipt(bytes);
}

Result<Receipt> parse_receipt(std::string_view bytes) {
  VORN_TRY(receipt_format(bytes));
  auto receipt = json::read_text<Receipt>(bytes);
  if (!receipt) return std::unexpected(unreadable_receipt(receipt.error().text()));
  return std::move(*receipt);
}

namespace {

// The number a save gave the receipt's name: 1 for "Vorn check receipt", N for "Vorn check receipt (N)", 0 for a
// name the program didn't give. Saves take the first free number, so of one folder's receipts the higher number
// was saved later.
std::uint64_t saved_receipt_number(const fs::path& path) {
  const std::string stem = path.stem().string();
  if (stem == kReceiptBaseName) return 1;
  const std::string numbered = fmt::format("{} (", kReceiptBaseName);
  if (!stem.starts_with(numbered) || !stem.ends_with(')')) return 0;
  const std::string_view digits(stem.data() + numbered.size(), stem.size() - numbered.size() - 1);
  std::uint64_t number = 0;
  const auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), number);
  return error == std::errc{} && end == digits.data() + digits.size() ? number : 0;
}

// What orders the receipts of one folder, oldest first: the minute of the check, then, within one minute, the
// number the save gave the name, the file's time and, last, the name itself, so the answer never hangs on the
// order the folder happens to list its entries in.
struct ReceiptAge {
  std::string checked;
  std::uint64_t number = 0;
  fs::file_time_type modified{};
  std::string name;

  auto operator<=>(const ReceiptAge&) const = default;
};

ReceiptAge age_of(const fs::path& path, const Receipt& receipt) {
  std::error_code ec;
  const auto modified = fs::last_write_time(path, ec);
  return ReceiptAge{receipt.checked, saved_receipt_number(path), ec ? fs::file_time_type{} : modified,
                    path.filename().string()};
}

}  // namespace

std::optional<FoundReceipt> find_receipt(const fs::path& folder) {
  std::error_code ec;
  fs::directory_iterator entry(folder, ec);
  if (ec) return std::nullopt;
  std::optional<FoundReceipt> latest;
  ReceiptAge latest_age;
  // An entry the listing can't go past ends it: what was read so far still counts.
  for (; !ec && entry != fs::directory_iterator(); entry.increment(ec)) {
    const fs::path& path = entry->path();
    if (path.extension().native() != kReceiptExtension) continue;
    auto receipt = read_receipt_in_folder(path);
    if (!receipt) continue;
    auto age = age_of(path, *receipt);
    if (!latest || age > latest_age) {
      latest = FoundReceipt{path, std::move(*receipt)};
      latest_age = std::move(age);
    }
  }
  return latest;
}

std::string spec_sha256(const DeliverySpec& spec) {
  // A spec that can't be saved has no file text; every such spec digests as the empty text.
  const auto text = spec_to_json(spec);
  return lower_hex(sha256(text ? std::string_view(*text) : std::string_view()));
}

std::optional<std::string> intake_spec_note(const Receipt& receipt, const DeliverySpec& receiver) {
  if (spec_sha256(receiver) == receipt.spec_sha256) return std::nullopt;
  if (!is_same_spec(receipt.spec, receiver)) {
    return fmt::format(
        "The sender checked against \"{}\" (revision {}), which isn't the same as your \"{}\" "
        "(revision {}).",
        receipt.spec_name, receipt.spec_revision, receiver.name, receiver.revision);
  }
  if (receiver.revision < receipt.spec_revision) {
    return fmt::format("The sender checked against revision {} of \"{}\", newer than yours ({}): open the newer spec.",
                       receipt.spec_revision, receipt.spec_name, receiver.revision);
  }
  return fmt::format(
      "The sender checked against revision {} of \"{}\"; yours is revision {} but its rules differ "
      "from theirs.",
      receipt.spec_revision, receipt.spec_name, receiver.revision);
}

}  // namespace vorn::delivery
