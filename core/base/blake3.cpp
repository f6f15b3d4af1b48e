#include "core/base/blake3.hpp"

#include <algorithm>
#include <bit>
#include <cstring>

#include "core/base/blake3_internal.hpp"
#include "core/base/cpu_features.hpp"

namespace vorn {

namespace blake3_detail {

namespace {

std::uint32_t load_le32(const std::uint8_t* p) {
  return static_cast<std::uint32_t>(p[0]) | static_cast<std::uint32_t>(p[1]) << 8 |
         static_cast<std::uint32_t>(p[2]) << 16 | static_cast<std::uint32_t>(p[3]) << 24;
}

void store_le32(std::uint8_t* p, std::uint32_t w) {
  p[0] = static_cast<std::uint8_t>(w);
  p[1] = static_cast<std::uint8_t>(w >> 8);
  p[2] = static_cast<std::uint8_t>(w >> 16);
  p[3] = static_cast<std::uint8_t>(w >> 24);
}

inline void g(std::uint32_t v[16], int a, int b, int c, int d, std::uint32_t mx, std::uint32_t my) {
  v[a] = v[a] + v[b] + mx;
  v[d] = std::rotr(v[d] ^ v[a], 16);
  v[c] = v[c] + v[d];
  v[b] = std::rotr(v[b] ^ v[c], 12);
  v[a] = v[a] + v[b] + my;
  v[d] = std::rotr(v[d] ^ v[a], 8);
  v[c] = v[c] + v[d];
  v[b] = std::rotr(v[b] ^ v[c], 7);
}

}  // namespace

std::array<std::uint32_t, 16> compress_portable(const std::uint32_t cv[8], const std::uint8_t block[kBlockLen],
                                                std::uint8_t block_len, std::uint64_t counter, std::uint8_t flags) {
  std::uint32_t m[16];
  for (std::size_t i = 0; i < 16; ++i) {
    m[i] = load_le32(block + 4 * i);
  }
  std::uint32_t v[16] = {
      cv[0],
      cv[1],
      cv[2],
      cv[3],
      cv[4],
      cv[5],
      cv[6],
      cv[7],
      kIv[0],
      kIv[1],
      kIv[2],
      kIv[3],
      static_cast<std::uint32_t>(counter),
      static_cast<std::uint32_t>(counter >> 32),
      block_len,
      flags,
  };
  for (const auto& s : kMsgSchedule) {
    g(v, 0, 4, 8, 12, m[s[0]], m[s[1]]);
    g(v, 1, 5, 9, 13, m[s[2]], m[s[3]]);
    g(v, 2, 6, 10, 14, m[s[4]], m[s[5]]);
    g(v, 3, 7, 11, 15, m[s[6]], m[s[7]]);
    g(v, 0, 5, 10, 15, m[s[8]], m[s[9]]);
    g(v, 1, 6, 11, 12, m[s[10]], m[s[11]]);
    g(v, 2, 7, 8, 13, m[s[12]], m[s[13]]);
    g(v, 3, 4, 9, 14, m[s[14]], m[s[15]]);
  }
  std::array<std::uint32_t, 16> out;
  for (std::size_t i = 0; i < 8; ++i) {
    out[i] = v[i] ^ v[i + 8];
    out[i + 8] = v[i + 8] ^ cv[i];
  }
  return out;
}

void hash_many_portable(const HashManyArgs& args) {
  for (std::size_t i = 0; i < args.count; ++i) {
    const std::uint64_t counter = args.counter + (args.increment_counter ? i : 0);
    std::uint32_t cv[8];
    std::copy_n(args.key, 8, cv);
    for (std::size_t b = 0; b < args.blocks; ++b) {
      std::uint8_t flags = args.flags;
      if (b == 0) {
        flags |= args.flags_start;
      }
      if (b + 1 == args.blocks) {
        flags |= args.flags_end;
      }
      const auto words = compress_portable(cv, args.inputs[i] + b * kBlockLen, kBlockLen, counter, flags);
      std::copy_n(words.begin(), 8, cv);
    }
    for (std::size_t w = 0; w < 8; ++w) {
      store_le32(args.out + i * kOutLen + 4 * w, cv[w]);
    }
  }
}

void hash_many(const HashManyArgs& args) {
  const CpuFeatures cpu = usable_cpu_features();
  if (cpu.avx512f) {
    hash_many_avx512(args);
  } else if (cpu.avx2) {
    hash_many_avx2(args);
  } else {
    hash_many_portable(args);
  }
}

}  // namespace blake3_detail

using namespace blake3_detail;

namespace {

// Above this many chunks, a large update is split into several subtrees; it bounds the scratch memory while
// leaving every vector lane busy on all but the top few parent levels.
constexpr std::size_t kMaxSubtreeChunks = 128;

// A compression waiting to happen: either a chaining value for its parent or, with the root flag, the digest.
struct Output {
  std::array<std::uint32_t, 8> cv;
  std::array<std::uint8_t, kBlockLen> block;
  std::uint8_t block_len;
  std::uint64_t counter;
  std::uint8_t flags;

  void chaining_value(std::uint8_t out[kOutLen]) const {
    const auto words = compress_portable(cv.data(), block.data(), block_len, counter, flags);
    for (std::size_t w = 0; w < 8; ++w) {
      store_le32(out + 4 * w, words[w]);
    }
  }

  Blake3Digest root() const {
    // The root's counter numbers output blocks, and the digest is output block 0.
    const auto words = compress_portable(cv.data(), block.data(), block_len, 0, flags | kRoot);
    Blake3Digest digest;
    for (std::size_t w = 0; w < 8; ++w) {
      store_le32(digest.data() + 4 * w, words[w]);
    }
    return digest;
  }
};

Output parent_output(const std::uint8_t* left_cv, const std::uint8_t* right_cv, const std::array<std::uint32_t, 8>& key,
                     std::uint8_t flags) {
  Output out{key, {}, kBlockLen, 0, static_cast<std::uint8_t>(flags | kParent)};
  std::memcpy(out.block.data(), left_cv, kOutLen);
  std::memcpy(out.block.data() + kOutLen, right_cv, kOutLen);
  return out;
}

// Hashes `chunks` whole chunks (a power of two, at least 2) down to the two chaining values under the
// subtree's root. The root itself stays uncompressed because it may be the root of the whole input.
void compress_subtree_to_children(const std::uint8_t* data, std::size_t chunks, std::uint64_t counter,
                                  const std::array<std::uint32_t, 8>& key, std::uint8_t flags,
                                  std::uint8_t out[2 * kOutLen]) {
  std::array<const std::uint8_t*, kMaxSubtreeChunks> inputs;
  std::array<std::uint8_t, kMaxSubtreeChunks * kOutLen> level_a;
  std::array<std::uint8_t, kMaxSubtreeChunks / 2 * kOutLen> level_b;
  for (std::size_t i = 0; i < chunks; ++i) {
    inputs[i] = data + i * kChunkLen;
  }
  hash_many({inputs.data(), chunks, kBlocksPerChunk, key.data(), counter, true, flags, kChunkStart, kChunkEnd,
             level_a.data()});
  std::uint8_t* level = level_a.data();
  std::uint8_t* next = level_b.data();
  for (std::size_t n = chunks; n > 2; n /= 2) {
    // Each parent's block is two neighbouring chaining values, already adjacent in `level`.
    for (std::size_t i = 0; i < n / 2; ++i) {
      inputs[i] = level + i * 2 * kOutLen;
    }
    hash_many({inputs.data(), n / 2, 1, key.data(), 0, false, static_cast<std::uint8_t>(flags | kParent), 0, 0, next});
    std::swap(level, next);
  }
  std::memcpy(out, level, 2 * kOutLen);
}

}  // namespace

Blake3Hasher::Blake3Hasher() : key_(kIv) { start_chunk(0); }

void Blake3Hasher::update(std::span<const std::byte> bytes) {
  update_bytes(reinterpret_cast<const std::uint8_t*>(bytes.data()), bytes.size());
}

void Blake3Hasher::update(std::string_view text) {
  update_bytes(reinterpret_cast<const std::uint8_t*>(text.data()), text.size());
}

void Blake3Hasher::start_chunk(std::uint64_t counter) {
  chunk_ = ChunkState{};
  chunk_.cv = key_;
  chunk_.counter = counter;
}

std::size_t Blake3Hasher::chunk_len() const {
  return std::size_t{chunk_.blocks_compressed} * kBlockLen + chunk_.block_len;
}

void Blake3Hasher::chunk_update(const std::uint8_t* data, std::size_t size) {
  const auto compress_block = [this](const std::uint8_t* block) {
    const std::uint8_t flags = flags_ | (chunk_.blocks_compressed == 0 ? kChunkStart : 0);
    const auto words = compress_portable(chunk_.cv.data(), block, kBlockLen, chunk_.counter, flags);
    std::copy_n(words.begin(), 8, chunk_.cv.begin());
    ++chunk_.blocks_compressed;
  };
  // A block is compressed only once a later byte proves it is not the chunk's last one, which needs the
  // chunk-end flag.
  while (size > 0) {
    if (chunk_.block_len == kBlockLen) {
      compress_block(chunk_.block.data());
      chunk_.block_len = 0;
    }
    while (chunk_.block_len == 0 && size > kBlockLen) {
      compress_block(data);
      data += kBlockLen;
      size -= kBlockLen;
    }
    const std::size_t take = std::min(kBlockLen - chunk_.block_len, size);
    std::memcpy(chunk_.block.data() + chunk_.block_len, data, take);
    chunk_.block_len = static_cast<std::uint8_t>(chunk_.block_len + take);
    data += take;
    size -= take;
  }
}

void Blake3Hasher::merge_cv_stack(std::uint64_t total_chunks) {
  // After `total_chunks` whole chunks, the finished subtrees are one per set bit. Anything above that count
  // can be merged now; the newest entry is left alone until more input shows it is not the root's child.
  const auto finished = static_cast<std::size_t>(std::popcount(total_chunks));
  while (cv_stack_len_ > finished) {
    std::uint8_t* left = cv_stack_.data() + (cv_stack_len_ - 2) * kOutLen;
    parent_output(left, left + kOutLen, key_, flags_).chaining_value(left);
    --cv_stack_len_;
  }
}

void Blake3Hasher::push_cv(const std::uint8_t* cv, std::uint64_t chunk_counter) {
  merge_cv_stack(chunk_counter);
  std::memcpy(cv_stack_.data() + cv_stack_len_ * kOutLen, cv, kOutLen);
  ++cv_stack_len_;
}

void Blake3Hasher::update_bytes(const std::uint8_t* data, std::size_t size) {
  if (chunk_len() > 0) {
    const std::size_t take = std::min(kChunkLen - chunk_len(), size);
    chunk_update(data, take);
    data += take;
    size -= take;
    if (size == 0) {
      return;
    }
    std::uint8_t cv[kOutLen];
    const std::uint8_t start = chunk_.blocks_compressed == 0 ? kChunkStart : 0;
    Output{chunk_.cv, chunk_.block, chunk_.block_len, chunk_.counter,
           static_cast<std::uint8_t>(flags_ | start | kChunkEnd)}
        .chaining_value(cv);
    push_cv(cv, chunk_.counter);
    start_chunk(chunk_.counter + 1);
  }

  // Whole subtrees straight from the input, as long as more than a chunk is left: the last chunk has to stay
  // in the chunk state in case it turns out to be the root. A subtree starting at chunk c may only span a
  // power of two that divides c, so it lines up with the tree the whole input would have.
  while (size > kChunkLen) {
    std::size_t subtree_len = std::min(std::bit_floor(size), kMaxSubtreeChunks * kChunkLen);
    const std::uint64_t bytes_before = chunk_.counter * kChunkLen;
    while ((bytes_before & (subtree_len - 1)) != 0) {
      subtree_len /= 2;
    }
    const std::size_t chunks = subtree_len / kChunkLen;
    const std::uint64_t counter = chunk_.counter;
    if (chunks == 1) {
      std::uint8_t cv[kOutLen];
      hash_many({&data, 1, kBlocksPerChunk, key_.data(), counter, true, flags_, kChunkStart, kChunkEnd, cv});
      push_cv(cv, counter);
    } else {
      std::uint8_t children[2 * kOutLen];
      compress_subtree_to_children(data, chunks, counter, key_, flags_, children);
      push_cv(children, counter);
      push_cv(children + kOutLen, counter + chunks / 2);
    }
    start_chunk(counter + chunks);
    data += subtree_len;
    size -= subtree_len;
  }

  if (size > 0) {
    chunk_update(data, size);
    merge_cv_stack(chunk_.counter);
  }
}

Blake3Digest Blake3Hasher::finalize() const {
  const std::uint8_t start = chunk_.blocks_compressed == 0 ? kChunkStart : 0;
  Output chunk_output{chunk_.cv, chunk_.block, chunk_.block_len, chunk_.counter,
                      static_cast<std::uint8_t>(flags_ | start | kChunkEnd)};
  // Bytes past block_len are left over from earlier blocks; the final block is zero-padded.
  std::fill(chunk_output.block.begin() + chunk_.block_len, chunk_output.block.end(), std::uint8_t{0});
  if (cv_stack_len_ == 0) {
    return chunk_output.root();
  }
  // With bytes in the chunk state the stack is fully merged, so the chunk rolls up through every entry.
  // Without, the last update ended on a subtree whose two children are the top two entries.
  Output output = chunk_output;
  std::size_t remaining = cv_stack_len_;
  if (chunk_len() == 0) {
    remaining = cv_stack_len_ - 2;
    const std::uint8_t* left = cv_stack_.data() + remaining * kOutLen;
    output = parent_output(left, left + kOutLen, key_, flags_);
  }
  while (remaining > 0) {
    --remaining;
    std::uint8_t right[kOutLen];
    output.chaining_value(right);
    output = parent_output(cv_stack_.data() + remaining * kOutLen, right, key_, flags_);
  }
  return output.root();
}

std::string blake3_hex(const Blake3Digest& digest) {
  static constexpr char kDigits[] = "0123456789abcdef";
  std::string hex;
  hex.reserve(digest.size() * 2);
  for (const std::uint8_t byte : digest) {
    hex.push_back(kDigits[byte >> 4]);
    hex.push_back(kDigits[byte & 0xF]);
  }
  return hex;
}

}  // namespace vorn
