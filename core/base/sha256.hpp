#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <span>
#include <string>
#include <string_view>

namespace vorn {

// A SHA-256 digest (FIPS 180-4), 32 bytes. Used where a value must be hashed the way other programs hash it, so that
// anyone can recompute it: names and records, and the files a check receipt fingerprints (`sha256sum` agrees with
// them). The program's own identity hashes of files are BLAKE3.
using Sha256Digest = std::array<std::uint8_t, 32>;

// The digest of `bytes`, taken in one piece (for texts; files go through `Sha256Stream`).
Sha256Digest sha256(std::string_view bytes);

// A SHA-256 fed piece by piece, for files too large to hold in memory. A stream is used once: `finish` gives the
// digest of everything fed.
class Sha256Stream {
 public:
  Sha256Stream();
  ~Sha256Stream();
  Sha256Stream(Sha256Stream&&) noexcept;
  Sha256Stream& operator=(Sha256Stream&&) noexcept;
  Sha256Stream(const Sha256Stream&) = delete;
  Sha256Stream& operator=(const Sha256Stream&) = delete;

  void update(std::span<const std::byte> bytes);
  Sha256Digest finish();

 private:
  struct State;
  std::unique_ptr<State> state_;
};

// Bytes as lower-case hexadecimal digits, two a byte: the first 8 bytes of a digest make a 16-digit tag.
std::string lower_hex(std::span<const std::uint8_t> bytes);

}  // namespace vorn
