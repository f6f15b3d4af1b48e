#pragma once

// Internal to the BLAKE3 implementation: the compression routines shared by blake3.cpp and the
// vector-unit files. Not for use outside them.

#include <array>
#include <cstddef>
#include <cstdint>

namespace vorn::blake3_detail {

constexpr std::size_t kBlockLen = 64;
constexpr std::size_t kChunkLen = 1024;
constexpr std::size_t kBlocksPerChunk = kChunkLen / kBlockLen;
constexpr std::size_t kOutLen = 32;

enum Flag : std::uint8_t {
  kChunkStart = 1 << 0,
  kChunkEnd = 1 << 1,
  kParent = 1 << 2,
  kRoot = 1 << 3,
};

constexpr std::array<std::uint32_t, 8> kIv = {0x6A09E667, 0xBB67AE85, 0x3C6EF372, 0xA54FF53A,
                                              0x510E527F, 0x9B05688C, 0x1F83D9AB, 0x5BE0CD19};

// Which original message word each round reads at each position: round r uses the message permuted r times.
constexpr std::array<std::array<std::uint8_t, 16>, 7> kMsgSchedule = [] {
  constexpr std::array<std::uint8_t, 16> permutation = {2, 6, 3, 10, 7, 0, 4, 13, 1, 11, 12, 5, 9, 14, 15, 8};
  std::array<std::array<std::uint8_t, 16>, 7> schedule{};
  for (std::uint8_t i = 0; i < 16; ++i) {
    schedule[0][i] = i;
  }
  for (std::size_t r = 1; r < 7; ++r) {
    for (std::size_t i = 0; i < 16; ++i) {
      schedule[r][i] = schedule[r - 1][permutation[i]];
    }
  }
  return schedule;
}();

// Hashes `count` inputs of `blocks` whole blocks each, every one starting from `key`, and writes one 32-byte
// chaining value per input to `out`. Input i uses counter `counter + i` when `increment_counter`, else `counter`;
// its first block adds `flags_start` and its last `flags_end` to `flags`.
// Chunks are hashed with blocks = 16 and the chunk start/end flags; parent nodes with blocks = 1.
struct HashManyArgs {
  const std::uint8_t* const* inputs;
  std::size_t count;
  std::size_t blocks;
  const std::uint32_t* key;  // 8 words
  std::uint64_t counter;
  bool increment_counter;
  std::uint8_t flags;
  std::uint8_t flags_start;
  std::uint8_t flags_end;
  std::uint8_t* out;
};

// The 16-word output of one compression; words 0..7 are the chaining value.
std::array<std::uint32_t, 16> compress_portable(const std::uint32_t cv[8], const std::uint8_t block[kBlockLen],
                                                std::uint8_t block_len, std::uint64_t counter, std::uint8_t flags);

void hash_many_portable(const HashManyArgs& args);
// These handle any count; a group smaller than their width is padded, and a single input goes portable.
void hash_many_avx2(const HashManyArgs& args);
void hash_many_avx512(const HashManyArgs& args);

// The widest routine the CPU switch allows, chosen at each call.
void hash_many(const HashManyArgs& args);

}  // namespace vorn::blake3_detail
