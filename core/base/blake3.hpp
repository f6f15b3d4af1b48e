#pragma once

#include <array>
#include <cstddef>
#include <cstdint>
#include <span>
#include <string>
#include <string_view>

namespace vorn {

// A BLAKE3 hash in its default (unkeyed) mode, 32 bytes.
using Blake3Digest = std::array<std::uint8_t, 32>;

// Streaming BLAKE3: feed any number of `update` calls, then read the digest with `finalize`.
// The digest depends only on the concatenated bytes, never on how they were split between calls.
// An update of many KiB (64 KiB is plenty) is hashed 8 or 16 chunks at a time with the widest vector unit the
// CPU has; small updates give the same digest, more slowly.
class Blake3Hasher {
 public:
  Blake3Hasher();

  void update(std::span<const std::byte> bytes);
  void update(std::string_view text);

  // Does not change the hasher: more updates may follow and finalize again.
  Blake3Digest finalize() const;

 private:
  // The running state of the chunk (1 KiB) that the next bytes belong to.
  struct ChunkState {
    std::array<std::uint32_t, 8> cv{};
    std::uint64_t counter = 0;
    std::array<std::uint8_t, 64> block{};
    std::uint8_t block_len = 0;
    std::uint8_t blocks_compressed = 0;
  };

  void update_bytes(const std::uint8_t* data, std::size_t size);
  void chunk_update(const std::uint8_t* data, std::size_t size);
  std::size_t chunk_len() const;
  void start_chunk(std::uint64_t counter);
  void push_cv(const std::uint8_t* cv, std::uint64_t chunk_counter);
  void merge_cv_stack(std::uint64_t total_chunks);

  // Chaining values of finished subtrees, left to right. 54 levels cover 2^64 bytes; merging is lazy, so one
  // more entry can wait on top.
  static constexpr std::size_t kMaxDepth = 54;

  std::array<std::uint32_t, 8> key_;
  std::uint8_t flags_ = 0;  // mode flags, added to every compression (zero in the default mode)
  ChunkState chunk_;
  std::array<std::uint8_t, (kMaxDepth + 1) * 32> cv_stack_{};
  std::size_t cv_stack_len_ = 0;
};

// 64 lower-case hexadecimal digits.
std::string blake3_hex(const Blake3Digest& digest);

}  // namespace vorn
