#pragma once

// The fingerprint of a delivery: the size and SHA-256 of every file of its folder, which a check receipt keeps so
// that a file changed after the check shows up however small the change. Hidden system files and the receipts
// themselves are left out, so a receipt saved inside the delivery it describes doesn't change its fingerprint.
//
//   fingerprint_delivery(root, cancel)           walk, sort, then hash on the process-wide pool
//   hash_files_in_parallel(root, paths, cancel)  the hashing half, for a list already made
//   is_receipt_file_name(rel_path)               a receipt or its text twin
//   fingerprint_name(bytes)                      a name as a fingerprint writes it (fingerprint_name_bytes: back)

#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/base/sha256.hpp"

namespace vorn::delivery {

// One fingerprinted file.
struct HashedFile {
  std::string path;         // relative to the delivery, "/" between folders, each name as `fingerprint_name`
  std::uint64_t bytes = 0;  // the bytes read while hashing: the size, unless the file changed meanwhile
  std::string sha256;       // 64 lower-case hexadecimal digits

  bool operator==(const HashedFile&) const = default;
};

// Files are read in pieces of this size through one buffer per file being hashed; never mapped, never held whole.
inline constexpr std::size_t kFingerprintBlockBytes = 1 << 20;

// A file or folder name as a fingerprint writes it, so that every name keeps its own exact bytes and no two names
// share an entry: valid UTF-8 as it is, each byte that isn't part of a valid UTF-8 character as "\x" and two
// lower-case hexadecimal digits, and a backslash doubled where it would otherwise read as the start of an escape
// (before another backslash, before a byte written so, or before "x" and two hexadecimal digits). Any other name
// that is valid text stays exactly as earlier receipts hold it.
std::string fingerprint_name(std::string_view bytes);

// The bytes of a name `fingerprint_name` wrote: `fingerprint_name_bytes(fingerprint_name(b)) == b` for all bytes b.
// A backslash that starts no escape stands for itself.
std::string fingerprint_name_bytes(std::string_view text);

// The 32 bytes of a digest as 64 lower-case hexadecimal digits: the form of every SHA-256 a receipt holds.
std::string sha256_hex(const Sha256Digest& digest);

// True when the last part of `rel_path` is a receipt (its name ends in ".vorncheck" in any letter case) or a
// receipt's text twin (it ends in ".txt" in any case and begins with "Vorn check receipt", capitals as written).
bool is_receipt_file_name(std::string_view rel_path);

// Every file below `root`, sorted by path in byte order, with its size and SHA-256. `root` may be a link to a
// folder; below it nothing is followed: links are left out, as are names beginning with "." (such folders aren't
// entered), "Thumbs.db" and "desktop.ini" in any letter case, "Icon\r", and receipts with their twins. Fails with
// `NotAFolder` for a root that isn't a folder, the I/O error of a folder that can't be listed or a file that can't
// be opened or read (named by its full path), or `Cancelled` when `cancel` is seen raised before a folder is listed
// or before a read. No partial list is ever given.
Result<std::vector<HashedFile>> fingerprint_delivery(const std::filesystem::path& root,
                                                     const std::atomic<bool>& cancel);

// One file a fingerprint takes, listed but not yet read: its path as the fingerprint names it, and where it really
// is (a name that isn't UTF-8 is written escaped but opened by its own bytes).
struct FingerprintFile {
  std::string path;
  std::filesystem::path full;

  bool operator==(const FingerprintFile&) const = default;
};

// The two halves of `fingerprint_delivery`, for a caller that must look at the files between listing and hashing
// them: the walk with its refusals, and the hashing of what it listed, in list order.
Result<std::vector<FingerprintFile>> list_fingerprint_files(const std::filesystem::path& root,
                                                            const std::atomic<bool>& cancel);
Result<std::vector<HashedFile>> hash_fingerprint_files(std::span<const FingerprintFile> files,
                                                       const std::atomic<bool>& cancel);

// Hashes `root`/`path` for each of `paths` (as a fingerprint writes them, read back to their bytes) on the
// process-wide data-parallel pool, one file per worker at a time, and gives one HashedFile per path in the order of
// `paths`, or the first error kept: once a file fails, no worker starts another file and the list is dropped.
Result<std::vector<HashedFile>> hash_files_in_parallel(const std::filesystem::path& root,
                                                       std::span<const std::string> paths,
                                                       const std::atomic<bool>& cancel);

}  // namespace vorn::delivery
