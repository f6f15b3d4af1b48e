// Sixteen inputs at a time, one per 32-bit lane of a 512-bit register; a 64-byte block is exactly one register,
// and rotations are single instructions. Compiled for AVX-512F whatever the build's target; blake3.cpp calls it
// only when the CPU switch allows AVX-512F (a processor with it always has AVX2 for the smaller leftovers).

#include <algorithm>
#include <array>

#include "core/base/blake3_internal.hpp"

#if defined(__x86_64__)

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx512f")
// GCC 12's own AVX-512 intrinsics trip these warnings through their deliberately undefined pass-through operand.
#pragma GCC diagnostic push
#pragma GCC diagnostic ignored "-Wmaybe-uninitialized"
#pragma GCC diagnostic ignored "-Wuninitialized"

namespace vorn::blake3_detail {

namespace {

constexpr std::size_t kLanes = 16;
// Sixteen streams 1 KiB apart are more than the hardware prefetcher follows well.
constexpr std::size_t kPrefetchBlocks = 3;

using V = __m512i;

inline V add(V a, V b) { return _mm512_add_epi32(a, b); }
inline V xor_(V a, V b) { return _mm512_xor_si512(a, b); }
inline V splat(std::uint32_t x) { return _mm512_set1_epi32(static_cast<int>(x)); }

inline void g(V& a, V& b, V& c, V& d, V mx, V my) {
  a = add(add(a, b), mx);
  d = _mm512_ror_epi32(xor_(d, a), 16);
  c = add(c, d);
  b = _mm512_ror_epi32(xor_(b, c), 12);
  a = add(add(a, b), my);
  d = _mm512_ror_epi32(xor_(d, a), 8);
  c = add(c, d);
  b = _mm512_ror_epi32(xor_(b, c), 7);
}

// Rows become columns: afterwards rows[j] holds word j of every input row.
inline void transpose(V rows[16]) {
  // Within each 128-bit quarter k: pairs, then quads, so quads[q][j] holds word 4k+j of rows 4q..4q+3.
  V pairs[16];
  for (std::size_t i = 0; i < 16; i += 2) {
    pairs[i] = _mm512_unpacklo_epi32(rows[i], rows[i + 1]);
    pairs[i + 1] = _mm512_unpackhi_epi32(rows[i], rows[i + 1]);
  }
  V quads[4][4];
  for (std::size_t q = 0; q < 4; ++q) {
    const V* p = pairs + 4 * q;
    quads[q][0] = _mm512_unpacklo_epi64(p[0], p[2]);
    quads[q][1] = _mm512_unpackhi_epi64(p[0], p[2]);
    quads[q][2] = _mm512_unpacklo_epi64(p[1], p[3]);
    quads[q][3] = _mm512_unpackhi_epi64(p[1], p[3]);
  }
  // Then a 4x4 transpose of the quarters themselves.
  for (std::size_t j = 0; j < 4; ++j) {
    const V t0 = _mm512_shuffle_i32x4(quads[0][j], quads[1][j], 0x44);
    const V t1 = _mm512_shuffle_i32x4(quads[0][j], quads[1][j], 0xEE);
    const V t2 = _mm512_shuffle_i32x4(quads[2][j], quads[3][j], 0x44);
    const V t3 = _mm512_shuffle_i32x4(quads[2][j], quads[3][j], 0xEE);
    rows[0 + j] = _mm512_shuffle_i32x4(t0, t2, 0x88);
    rows[4 + j] = _mm512_shuffle_i32x4(t0, t2, 0xDD);
    rows[8 + j] = _mm512_shuffle_i32x4(t1, t3, 0x88);
    rows[12 + j] = _mm512_shuffle_i32x4(t1, t3, 0xDD);
  }
}

void hash16(const std::uint8_t* const* inputs, std::size_t blocks, const std::uint32_t* key, std::uint64_t counter,
            bool increment_counter, std::uint8_t flags, std::uint8_t flags_start, std::uint8_t flags_end,
            std::uint8_t* out) {
  V h[16];
  for (std::size_t i = 0; i < 8; ++i) {
    h[i] = splat(key[i]);
  }
  alignas(64) std::uint32_t counter_low[kLanes];
  alignas(64) std::uint32_t counter_high[kLanes];
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    const std::uint64_t c = counter + (increment_counter ? lane : 0);
    counter_low[lane] = static_cast<std::uint32_t>(c);
    counter_high[lane] = static_cast<std::uint32_t>(c >> 32);
  }
  const V counter_low_v = _mm512_load_si512(counter_low);
  const V counter_high_v = _mm512_load_si512(counter_high);

  for (std::size_t b = 0; b < blocks; ++b) {
    std::uint32_t block_flags = flags;
    if (b == 0) {
      block_flags |= flags_start;
    }
    if (b + 1 == blocks) {
      block_flags |= flags_end;
    }
    V m[16];
    for (std::size_t i = 0; i < kLanes; ++i) {
      m[i] = _mm512_loadu_si512(inputs[i] + b * kBlockLen);
    }
    if (b + kPrefetchBlocks < blocks) {
      for (std::size_t i = 0; i < kLanes; ++i) {
        _mm_prefetch(reinterpret_cast<const char*>(inputs[i] + (b + kPrefetchBlocks) * kBlockLen), _MM_HINT_T0);
      }
    }
    transpose(m);
    V v[16] = {
        h[0],
        h[1],
        h[2],
        h[3],
        h[4],
        h[5],
        h[6],
        h[7],
        splat(kIv[0]),
        splat(kIv[1]),
        splat(kIv[2]),
        splat(kIv[3]),
        counter_low_v,
        counter_high_v,
        splat(kBlockLen),
        splat(block_flags),
    };
#pragma GCC unroll 7
    for (std::size_t r = 0; r < 7; ++r) {
      const auto& s = kMsgSchedule[r];
      g(v[0], v[4], v[8], v[12], m[s[0]], m[s[1]]);
      g(v[1], v[5], v[9], v[13], m[s[2]], m[s[3]]);
      g(v[2], v[6], v[10], v[14], m[s[4]], m[s[5]]);
      g(v[3], v[7], v[11], v[15], m[s[6]], m[s[7]]);
      g(v[0], v[5], v[10], v[15], m[s[8]], m[s[9]]);
      g(v[1], v[6], v[11], v[12], m[s[10]], m[s[11]]);
      g(v[2], v[7], v[8], v[13], m[s[12]], m[s[13]]);
      g(v[3], v[4], v[9], v[14], m[s[14]], m[s[15]]);
    }
    for (std::size_t i = 0; i < 8; ++i) {
      h[i] = xor_(v[i], v[i + 8]);
    }
  }

  // The upper eight rows are filler so the square transpose can be reused; each output row's first 256 bits are
  // its lane's chaining value.
  for (std::size_t i = 8; i < 16; ++i) {
    h[i] = _mm512_setzero_si512();
  }
  transpose(h);
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    _mm256_storeu_si256(reinterpret_cast<__m256i*>(out + lane * kOutLen), _mm512_castsi512_si256(h[lane]));
  }
}

}  // namespace

void hash_many_avx512(const HashManyArgs& args) {
  std::size_t done = 0;
  const auto counter_at = [&](std::size_t i) { return args.counter + (args.increment_counter ? i : 0); };
  while (args.count - done >= kLanes) {
    hash16(args.inputs + done, args.blocks, args.key, counter_at(done), args.increment_counter, args.flags,
           args.flags_start, args.flags_end, args.out + done * kOutLen);
    done += kLanes;
  }
  const std::size_t rest = args.count - done;
  if (rest == 0) {
    return;
  }
  HashManyArgs tail = args;
  tail.inputs += done;
  tail.count = rest;
  tail.counter = counter_at(done);
  tail.out += done * kOutLen;
  if (rest <= kLanes / 2) {
    hash_many_avx2(tail);
    return;
  }
  // Idle lanes repeat the last input; their results are dropped.
  std::array<const std::uint8_t*, kLanes> inputs;
  for (std::size_t i = 0; i < kLanes; ++i) {
    inputs[i] = tail.inputs[std::min(i, rest - 1)];
  }
  std::array<std::uint8_t, kLanes * kOutLen> out;
  hash16(inputs.data(), tail.blocks, tail.key, tail.counter, tail.increment_counter, tail.flags, tail.flags_start,
         tail.flags_end, out.data());
  std::copy_n(out.begin(), rest * kOutLen, tail.out);
}

}  // namespace vorn::blake3_detail

#pragma GCC diagnostic pop
#pragma GCC pop_options

#else

namespace vorn::blake3_detail {
void hash_many_avx512(const HashManyArgs& args) { hash_many_portable(args); }
}  // namespace vorn::blake3_detail

#endif
