#include "core/structure/stems_key.hpp"

#include <sys/stat.h>

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>

namespace vorn::structure {
namespace {

__extension__ typedef unsigned __int128 u128;

// `value` as `width` bytes little-endian (at most 16).
void put_le(Blake3Hasher& hasher, u128 value, std::size_t width) {
  std::array<std::byte, 16> bytes{};
  for (std::size_t i = 0; i < bytes.size() && i < width; ++i) {
    bytes[i] = static_cast<std::byte>(static_cast<std::uint8_t>(value >> (8 * i)));
  }
  hasher.update(std::span<const std::byte>(bytes.data(), width));
}

// Nanoseconds since 1970 of a modification time, 0 for an earlier one. Read from the system itself: the standard
// library's file clock ends in 2262 and refuses later times, which would leave a stem's size and time out.
u128 nanoseconds_since_1970(const struct timespec& time) {
  if (time.tv_sec < 0) return 0;
  return static_cast<u128>(time.tv_sec) * 1'000'000'000u + static_cast<u128>(time.tv_nsec);
}

}  // namespace

StemsKeyBuilder::StemsKeyBuilder(std::uint32_t kind) { put_le(hasher_, kind, 4); }

void StemsKeyBuilder::add(const std::filesystem::path& path, std::string_view name) {
  hasher_.update(std::string_view(path.native()));
  hasher_.update(name);
  struct stat facts {};
  if (::stat(path.c_str(), &facts) != 0) return;  // links followed
  put_le(hasher_, static_cast<std::uint64_t>(facts.st_size), 8);
  put_le(hasher_, nanoseconds_since_1970(facts.st_mtim), 16);
}

std::string StemsKeyBuilder::finish() const { return blake3_hex(hasher_.finalize()).substr(0, 32); }

}  // namespace vorn::structure
