#pragma once

// A zip archive written front to back: what a session, a stems delivery or a DAWproject file is packed with. A
// stored entry keeps the files' own bytes and carries a ZIP64 extra field, so no size or offset ever overflows; a
// deflated entry (for small texts such as a project description) is compressed at zlib's default level and
// carries plain 32-bit sizes. Every entry has the same fixed stamp (1 January 1980, 00:00) and a regular file's
// permissions, so the same files always pack to the same bytes. A second entry of a name already written is
// refused.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/os/out_file.hpp"

namespace vorn::formats {

// The CRC-32 of zip entries (reflected 0xEDB88320), continued from `crc` (0 to start).
std::uint32_t zip_crc32(std::uint32_t crc, std::span<const std::uint8_t> bytes);

// How a file entry's bytes are kept.
enum class ZipEntryMode : std::uint8_t {
  StoredLarge,  // as they are, sizes in a ZIP64 extra field
  Deflated,     // raw deflate at the default level, 32-bit sizes
};

class StoredZipWriter {
 public:
  // Creates (or truncates) the archive file. `what` names the archive in the writer's refusals: "couldn't write
  // {what}: an entry is still open".
  static Result<StoredZipWriter> create(const std::filesystem::path& path, std::string_view what = "the zip");

  StoredZipWriter(StoredZipWriter&&) noexcept;
  StoredZipWriter& operator=(StoredZipWriter&&) noexcept;
  ~StoredZipWriter();

  // A folder entry; "/" is added to the name when missing.
  Result<void> add_folder(std::string_view name);
  // Starts a file entry; its bytes follow through `write`, and `end_file` closes it.
  Result<void> begin_file(std::string_view name, ZipEntryMode mode = ZipEntryMode::StoredLarge);
  Result<void> write(std::span<const std::uint8_t> bytes);
  Result<void> end_file();
  // Writes the central directory and the end records, then forces the archive to the disk and closes it.
  Result<void> finish();

  const std::filesystem::path& path() const { return file_.path(); }

 private:
  struct Entry {
    std::string name;
    bool folder = false;
    bool deflated = false;
    std::uint64_t offset = 0;
    std::uint64_t size = 0;
    std::uint64_t compressed = 0;
    std::uint32_t crc = 0;
  };
  struct Deflater;

  StoredZipWriter(os::OutFile file, std::string what);
  CoreError failure(std::string_view reason) const;
  Result<void> start_entry(std::string name, bool folder, bool deflated);
  Result<void> put(std::span<const std::uint8_t> bytes);
  Result<void> deflate_into_file(std::span<const std::uint8_t> bytes, bool last);

  os::OutFile file_;
  std::string what_;
  std::unique_ptr<Deflater> deflater_;
  std::uint64_t written_ = 0;
  std::vector<Entry> entries_;
  std::optional<Entry> open_;
  bool finished_ = false;
};

}  // namespace vorn::formats
