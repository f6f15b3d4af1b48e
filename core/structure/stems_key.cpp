#include "core/structure/stems_key.hpp"

#include <array>
#include <chrono>
#include <cstddef>
#include <span>
#include <system_error>

namespace vorn::structure {
namespace {

// `value` as `width` bytes little-endian; bytes past the eighth are 0.
void put_le(Blake3Hasher& hasher, std::uint64_t value, std::size_t width) {
  std::array<std::byte, 16> bytes{};
  for (std::size_t i = 0; i < 8 && i < width; ++i) bytes[i] = static_cast<std::byte>((value >> (8 * i)) & 0xff);
  hasher.update(std::span<const std::byte>(bytes.data(), width));
}

// Nanoseconds since 1970 of a modification time, 0 for an earlier one. The clock's 64 bits of nanoseconds reach
// the year 2262, so the upper half of the 16-byte field is always 0.
std::uint64_t nanoseconds_since_1970(std::filesystem::file_time_type time) {
  const auto since = std::chrono::file_clock::to_sys(time).time_since_epoch();
  const auto nanoseconds = std::chrono::duration_cast<std::chrono::nanoseconds>(since).count();
  return nanoseconds < 0 ? 0 : static_cast<std::uint64_t>(nanoseconds);
}

}  // namespace

StemsKeyBuilder::StemsKeyBuilder(std::uint32_t kind) { put_le(hasher_, kind, 4); }

void StemsKeyBuilder::add(const std::filesystem::path& path, std::string_view name) {
  hasher_.update(std::string_view(path.native()));
  hasher_.update(name);
  std::error_code error;
  const auto status = std::filesystem::status(path, error);
  if (error || !std::filesystem::exists(status)) return;
  const auto size = std::filesystem::file_size(path, error);
  if (error) return;
  const auto modified = std::filesystem::last_write_time(path, error);
  if (error) return;
  put_le(hasher_, size, 8);
  put_le(hasher_, nanoseconds_since_1970(modified), 16);
}

std::string StemsKeyBuilder::finish() const { return blake3_hex(hasher_.finalize()).substr(0, 32); }

}  // namespace vorn::structure
