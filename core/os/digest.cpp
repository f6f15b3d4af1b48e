#include "core/os/digest.hpp"

#include <cstddef>
#include <span>
#include <vector>

#include "core/base/blake3.hpp"
#include "core/base/result.hpp"
#include "core/os/file.hpp"

namespace vorn::os {

namespace {

// 64 KiB reads let the hasher fill every vector lane with chunks and most with parent nodes, and keep system
// calls few: on a cached 1 GiB file they took half the time of 8 KiB reads. Memory stays constant.
constexpr std::size_t kReadSize = 64 * 1024;

}  // namespace

Result<std::string> file_blake3_hex(const std::filesystem::path& path, const std::atomic<bool>* stop) {
  auto file = VORN_TRY(ReadFile::open(path));
  return file_blake3_hex(file, stop);
}

Result<std::string> file_blake3_hex(ReadFile& file, const std::atomic<bool>* stop) {
  Blake3Hasher hasher;
  std::vector<std::byte> buffer(kReadSize);
  for (;;) {
    if (stop && stop->load()) return std::unexpected(cancelled());
    auto got = VORN_TRY(file.read_some(buffer));
    if (got == 0) break;
    hasher.update(std::span(buffer.data(), got));
  }
  return blake3_hex(hasher.finalize());
}

std::optional<std::string> short_file_hash(const std::filesystem::path& path) {
  constexpr std::size_t kShortDigits = 32;
  auto full = file_blake3_hex(path);
  if (!full) return std::nullopt;
  return full->substr(0, kShortDigits);
}

}  // namespace vorn::os
