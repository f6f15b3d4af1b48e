#include "core/base/sha256.hpp"

#include <openssl/sha.h>

namespace vorn {

Sha256Digest sha256(std::string_view bytes) {
  Sha256Digest digest{};
  // One-shot SHA-256 of a buffer in memory: it can't fail for a valid pointer and length.
  SHA256(reinterpret_cast<const unsigned char*>(bytes.data()), bytes.size(), digest.data());
  return digest;
}

std::string lower_hex(std::span<const std::uint8_t> bytes) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(bytes.size() * 2);
  for (const std::uint8_t byte : bytes) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xF]);
  }
  return hex;
}

}  // namespace vorn
