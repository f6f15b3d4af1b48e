#pragma once

// A zip archive written front to back, every entry stored without compression: what a session or a stems
// delivery is packed with, where the bytes must be the files' own and any size must fit. Every entry carries a
// ZIP64 extra field, so no size or offset ever overflows, and the same fixed stamp (1 January 1980, 00:00), so the
// same folder always packs to the same bytes.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/os/out_file.hpp"
#include "core/result.hpp"

namespace vorn {

// The CRC-32 of zip entries (reflected 0xEDB88320), continued from `crc` (0 to start).
std::uint32_t zip_crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);

class StoredZipWriter {
 public:
  // Creates (or truncates) the archive file.
  static Result<StoredZipWriter> create(const std::filesystem::path& path);

  // A folder entry; "/" is added to the name when missing.
  Result<void> add_folder(std::string_view name);
  // Starts a file entry; its bytes follow through `write`, and `end_file` closes it.
  Result<void> begin_file(std::string_view name);
  Result<void> write(std::span<const std::uint8_t> bytes);
  Result<void> end_file();
  // Writes the central directory and the end records, then forces the archive to the disk and closes it.
  Result<void> finish();

  const std::filesystem::path& path() const { return file_.path(); }

 private:
  struct Entry {
    std::string name;
    bool folder = false;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint32_t crc = 0;
  };

  explicit StoredZipWriter(OutFile file) : file_(std::move(file)) {}
  Result<void> start_entry(std::string name, bool folder);
  Result<void> put(std::span<const std::uint8_t> bytes);

  OutFile file_;
  std::uint64_t written_ = 0;
  std::vector<Entry> entries_;
  std::optional<Entry> open_;
  bool finished_ = false;
};

}  // namespace vorn
