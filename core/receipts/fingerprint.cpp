#include "core/receipts/fingerprint.hpp"

#include <algorithm>
#include <mutex>
#include <optional>
#include <system_error>
#include <utility>

#include <tbb/enumerable_thread_specific.h>

#include "core/base/error.hpp"
#include "core/base/parallel.hpp"
#include "core/base/text.hpp"
#include "core/os/file.hpp"
#include "core/receipts/receipt.hpp"

namespace vorn::delivery {

namespace {

namespace fs = std::filesystem;

// Files that Windows and macOS add to folders on their own; the folder's custom icon on a Mac is "Icon" and a
// carriage return, in exactly these letters.
constexpr std::string_view kThumbnailCacheName = "Thumbs.db";
constexpr std::string_view kFolderSettingsName = "desktop.ini";
constexpr std::string_view kFolderIconName = "Icon\r";

// Hidden entries and the system's own files: computers add and change them, so they would make a delivery look
// changed that nobody touched. A folder named so isn't entered.
bool is_left_out_name(std::string_view name) {
  return name.starts_with('.') || equals_ignoring_ascii_case(name, kThumbnailCacheName) ||
         equals_ignoring_ascii_case(name, kFolderSettingsName) || name == kFolderIconName;
}

// A folder still to list: where it is, and its path below the root as text ("" for the root itself).
struct PendingFolder {
  fs::path full;
  std::string text;
};

// Every file the fingerprint takes below `root`, sorted by path in byte order. The kinds come from the listing
// itself (the type readdir gives), so no file is looked at on its own; only a file system that gives no types
// costs a look per entry.
Result<std::vector<FingerprintFile>> walk_for_files(const fs::path& root, const std::atomic<bool>& cancel) {
  std::vector<FingerprintFile> files;
  std::vector<PendingFolder> pending{PendingFolder{root, {}}};
  while (!pending.empty()) {
    const PendingFolder folder = std::move(pending.back());
    pending.pop_back();
    if (cancel.load()) return std::unexpected(cancelled());
    std::error_code listing;
    fs::directory_iterator it(folder.full, listing);
    for (const fs::directory_iterator end; !listing && it != end; it.increment(listing)) {
      const fs::directory_entry& entry = *it;
      const std::string name = fingerprint_name(entry.path().filename().native());
      if (is_left_out_name(name)) continue;
      // An entry whose kind can't be told is passed over; a link, to a file or a folder, is never followed.
      std::error_code kind;
      if (entry.is_symlink(kind) || kind) continue;
      const bool is_folder = entry.is_directory(kind);
      if (kind) continue;
      std::string text = folder.text.empty() ? name : folder.text + '/' + name;
      if (is_folder) {
        pending.push_back(PendingFolder{entry.path(), std::move(text)});
        continue;
      }
      // A pipe, socket or device holds no bytes of the delivery to vouch for, and reading one could wait for ever.
      const bool is_file = entry.is_regular_file(kind);
      if (!kind && is_file && !is_receipt_file_name(text))
        files.push_back(FingerprintFile{std::move(text), entry.path()});
    }
    if (listing) return std::unexpected(io_error_errno(folder.full, listing.value()));
  }
  std::sort(files.begin(), files.end(),
            [](const FingerprintFile& a, const FingerprintFile& b) { return a.path < b.path; });
  return files;
}

// The first error of a hashing run and the stop it calls for. A worker that finds the slot being filled drops
// its own error rather than wait: the one holding the lock is recording an error, and any one of them will do.
class FirstError {
 public:
  void record(CoreError error) {
    {
      std::unique_lock lock(mutex_, std::try_to_lock);
      if (lock.owns_lock() && !error_) error_ = std::move(error);
    }
    stop_.store(true);
  }

  bool stopped() const { return stop_.load(); }

  // Read once every worker has ended.
  std::optional<CoreError> take() { return std::move(error_); }

 private:
  std::mutex mutex_;
  std::optional<CoreError> error_;
  std::atomic<bool> stop_{false};
};

// Opened without following a link: the walk left links out, and one put at the path since mustn't send the read
// elsewhere.
Result<HashedFile> hash_file(const FingerprintFile& file, std::span<std::byte> buffer,
                             const std::atomic<bool>& cancel) {
  auto in = VORN_TRY(os::ReadFile::open(file.full, os::Links::Refuse));
  Sha256Stream digest;
  std::uint64_t bytes = 0;
  for (;;) {
    if (cancel.load()) return std::unexpected(cancelled());
    const std::size_t got = VORN_TRY(in.read_some(buffer));
    if (got == 0) break;
    digest.update(buffer.first(got));
    bytes += got;
  }
  return HashedFile{file.path, bytes, sha256_hex(digest.finish())};
}

constexpr char kEscape = '\\';
constexpr std::string_view kHexDigits = "0123456789abcdef";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// "x" and two hexadecimal digits at `at`: what follows the backslash of an escaped byte.
bool is_byte_escape_tail(std::string_view text, std::size_t at) {
  return at + 2 < text.size() && text[at] == 'x' && hex_value(text[at + 1]) >= 0 && hex_value(text[at + 2]) >= 0;
}

// The length of the valid UTF-8 character at `at`, or 0 for a byte that begins none.
std::size_t valid_character_length(std::string_view bytes, std::size_t at) {
  std::size_t next = at;
  const char32_t cp = next_code_point(bytes, next);
  // A replacement character that is really there takes three bytes; an invalid byte gives one.
  if (cp == 0xFFFD && next - at == 1) return 0;
  return next - at;
}

}  // namespace

std::string fingerprint_name(std::string_view bytes) {
  std::string out;
  out.reserve(bytes.size());
  for (std::size_t at = 0; at < bytes.size();) {
    const std::size_t length = valid_character_length(bytes, at);
    if (length == 0) {
      const auto byte = static_cast<unsigned char>(bytes[at]);
      out += kEscape;
      out += 'x';
      out += kHexDigits[byte >> 4];
      out += kHexDigits[byte & 0x0F];
      ++at;
      continue;
    }
    if (bytes[at] == kEscape) {
      const std::size_t next = at + 1;
      const bool starts_escape =
          next < bytes.size() &&
          (bytes[next] == kEscape || valid_character_length(bytes, next) == 0 || is_byte_escape_tail(bytes, next));
      if (starts_escape) out += kEscape;
    }
    out.append(bytes.substr(at, length));
    at += length;
  }
  return out;
}

std::string fingerprint_name_bytes(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t at = 0; at < text.size(); ++at) {
    if (text[at] != kEscape || at + 1 >= text.size()) {
      out += text[at];
    } else if (text[at + 1] == kEscape) {
      out += kEscape;
      ++at;
    } else if (is_byte_escape_tail(text, at + 1)) {
      out += static_cast<char>(hex_value(text[at + 2]) * 16 + hex_value(text[at + 3]));
      at += 3;
    } else {
      out += text[at];
    }
  }
  return out;
}

std::string sha256_hex(const Sha256Digest& digest) { return lower_hex(digest); }

bool is_receipt_file_name(std::string_view rel_path) {
  const auto slash = rel_path.rfind('/');
  const std::string_view name = slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1);
  if (ends_with_ignoring_ascii_case(name, kReceiptExtension)) return true;
  return ends_with_ignoring_ascii_case(name, kReceiptTextExtension) && name.starts_with(kReceiptBaseName);
}

Result<std::vector<FingerprintFile>> list_fingerprint_files(const fs::path& root, const std::atomic<bool>& cancel) {
  std::error_code ec;
  if (!fs::is_directory(fs::status(root, ec)) || ec) return std::unexpected(not_a_folder(root));
  return walk_for_files(root, cancel);
}

// One task per file, so that a few large files spread over as many workers as there are files. Each worker keeps
// one block buffer for the files it hashes one after another, rather than zeroing a new one for every file.
Result<std::vector<HashedFile>> hash_fingerprint_files(std::span<const FingerprintFile> files,
                                                       const std::atomic<bool>& cancel) {
  std::vector<std::optional<HashedFile>> hashed(files.size());
  if (!files.empty()) {
    FirstError first_error;
    tbb::enumerable_thread_specific<std::vector<std::byte>> buffers(
        [] { return std::vector<std::byte>(kFingerprintBlockBytes); });
    lease_threads(parallel_budget()).parallel_for(0, files.size(), [&](std::size_t i) {
      if (first_error.stopped()) return;
      auto one = hash_file(files[i], buffers.local(), cancel);
      if (!one) {
        first_error.record(std::move(one).error());
        return;
      }
      hashed[i] = std::move(*one);
    });
    if (auto error = first_error.take()) return std::unexpected(std::move(*error));
  }
  std::vector<HashedFile> out;
  out.reserve(hashed.size());
  for (auto& one : hashed) out.push_back(std::move(*one));
  return out;
}

Result<std::vector<HashedFile>> fingerprint_delivery(const fs::path& root, const std::atomic<bool>& cancel) {
  const std::vector<FingerprintFile> files = VORN_TRY(list_fingerprint_files(root, cancel));
  return hash_fingerprint_files(files, cancel);
}

Result<std::vector<HashedFile>> hash_files_in_parallel(const fs::path& root, std::span<const std::string> paths,
                                                       const std::atomic<bool>& cancel) {
  std::vector<FingerprintFile> files;
  files.reserve(paths.size());
  for (const auto& path : paths) files.push_back(FingerprintFile{path, root / fs::path(fingerprint_name_bytes(path))});
  return hash_fingerprint_files(files, cancel);
}

}  // namespace vorn::delivery
