#include "core/os/whole_file.hpp"

#include <cstddef>
#include <span>

#include "core/base/result.hpp"
#include "core/os/file.hpp"
#include "core/os/out_file.hpp"

namespace vorn::os {

Result<std::string> read_whole_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  auto file = VORN_TRY(ReadFile::open(path));
  return read_whole_file(file, max_bytes);
}

Result<std::string> read_whole_file(ReadFile& file, std::uint64_t max_bytes) {
  std::string text;
  char buffer[65536];
  for (;;) {
    auto got = VORN_TRY(file.read_some(std::as_writable_bytes(std::span(buffer))));
    if (got == 0) return text;
    // The length is checked as the bytes arrive, not taken from the file system, which a growing file outruns.
    if (text.size() + got > max_bytes) {
      return std::unexpected(io_error(file.path(), IoError::custom(IoKind::Other, "the file is too large to read")));
    }
    text.append(buffer, got);
  }
}

Result<void> write_whole_file(const std::filesystem::path& path, std::string_view text) {
  auto file = VORN_TRY(OutFile::create(path));
  const std::span bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
  if (auto ok = file.write(bytes); !ok) return ok;
  if (auto ok = file.flush(); !ok) return ok;
  if (auto ok = file.sync(); !ok) return ok;
  return file.close();
}

}  // namespace vorn::os
