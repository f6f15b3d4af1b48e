/*
 * Appends 16-, 32- and 64-bit integers to a byte vector with the lowest byte first, and reads them
 * back at a given offset, each wider function splitting its value into a low and a high half for
 * the next narrower one.
 */
#pragma once

// Little-endian integers appended to and read from byte strings, for the binary containers we write ourselves.

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn {

using Bytes = std::vector<std::uint8_t>;

inline void put_le16(Bytes& out, std::uint16_t v) {
  out.push_back(static_cast<std::uint8_t>(v));
  out.push_back(static_cast<std::uint8_t>(v >> 8));
}
inline void put_le32(Bytes& out, std::uint32_t v) {
  put_le16(out, static_cast<std::uint16_t>(v));
  put_le16(out, static_cast<std::uint16_t>(v >> 16));
}
inline void put_le64(Bytes& out, std::uint64_t v) {
  put_le32(out, static_cast<std::uint32_t>(v));
  put_le32(out, static_cast<std::uint32_t>(v >> 32));
}
inline void put_bytes(Bytes& out, std::span<const std::uint8_t> bytes) {
  out.insert(out.end(), bytes.begin(), bytes.end());
}
inline void put_text(Bytes& out, std::string_view text) { out.insert(out.end(), text.begin(), text.end()); }

// The caller must make sure that `at + 2 <= in.size()`, as nothing here checks it; the wider
// readers need 4 and 8 bytes in the same way. Bytes 34 12 read as 0x1234.
inline std::uint16_t get_le16(std::span<const std::uint8_t> in, std::size_t at) {
  return static_cast<std::uint16_t>(in[at] | (in[at + 1] << 8));
}
inline std::uint32_t get_le32(std::span<const std::uint8_t> in, std::size_t at) {
  return std::uint32_t{get_le16(in, at)} | (std::uint32_t{get_le16(in, at + 2)} << 16);
}
inline std::uint64_t get_le64(std::span<const std::uint8_t> in, std::size_t at) {
  // Each half is widened before the shift, since shifting a 32-bit value by 32 is undefined.
  return std::uint64_t{get_le32(in, at)} | (std::uint64_t{get_le32(in, at + 4)} << 32);
}

}  // namespace vorn
