#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorn {

// A SHA-256 digest (FIPS 180-4), 32 bytes. Used where a name or a record must be hashed the way other programs
// hash it, so the value can be recomputed anywhere; the program's own file hashes are BLAKE3.
using Sha256Digest = std::array<std::uint8_t, 32>;

// The digest of `bytes`, taken in one piece (the texts hashed this way are small).
Sha256Digest sha256(std::string_view bytes);

// Bytes as lower-case hexadecimal digits, two a byte: the first 8 bytes of a digest make a 16-digit tag.
std::string lower_hex(std::span<const std::uint8_t> bytes);

}  // namespace vorn
