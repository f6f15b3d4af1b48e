#pragma once

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <span>
#include <vector>

#include "core/base/result.hpp"

namespace vorn::os {

// A file created (or truncated) for writing, behind a 1 MiB write buffer. Dropping it flushes what is
// buffered (errors ignored) and closes it; callers that care call flush and sync themselves.
class OutFile {
 public:
  // A link standing at the path is replaced by the new file; its target is never written.
  static Result<OutFile> create(const std::filesystem::path& path);
  // Creates a new file only where nothing stands yet: anything at the path, a link included (never followed), is
  // refused with an I/O error of kind AlreadyExists naming the path.
  static Result<OutFile> create_new(const std::filesystem::path& path);

  OutFile(OutFile&& other) noexcept;
  OutFile& operator=(OutFile&& other) noexcept;
  OutFile(const OutFile&) = delete;
  OutFile& operator=(const OutFile&) = delete;
  ~OutFile();

  Result<void> write(std::span<const std::uint8_t> bytes);
  Result<void> flush();
  // Writes at an absolute offset, bypassing the buffer (flush first).
  Result<void> write_at(std::uint64_t offset, std::span<const std::uint8_t> bytes);
  Result<void> sync();
  Result<void> close();

  const std::filesystem::path& path() const { return path_; }

 private:
  OutFile(int fd, std::filesystem::path path);
  Result<void> write_all(const std::uint8_t* data, std::size_t size);

  int fd_ = -1;
  std::filesystem::path path_;
  std::vector<std::uint8_t> buffer_;
};

}  // namespace vorn::os
