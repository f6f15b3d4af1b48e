// Eight inputs at a time, one per 32-bit lane of a 256-bit register. Compiled for AVX2 whatever the build's
// target; blake3.cpp calls it only when the CPU switch allows AVX2.

#include <algorithm>
#include <array>

#include "core/base/blake3_internal.hpp"

#if defined(__x86_64__)

#include <immintrin.h>

#pragma GCC push_options
#pragma GCC target("avx2")

namespace vorn::blake3_detail {

namespace {

constexpr std::size_t kLanes = 8;
// Eight streams 1 KiB apart are more than the hardware prefetcher follows well.
constexpr std::size_t kPrefetchBlocks = 3;

using V = __m256i;

inline V add(V a, V b) { return _mm256_add_epi32(a, b); }
inline V xor_(V a, V b) { return _mm256_xor_si256(a, b); }
inline V splat(std::uint32_t x) { return _mm256_set1_epi32(static_cast<int>(x)); }

// Rotations by whole bytes are one shuffle; the others need two shifts.
inline V rot16(V x) {
  // The shuffle indexes bytes within each 128-bit half, so the pattern stands twice. Lanes are
  // little-endian: taking bytes 2, 3, 0, 1 turns 0x11223344 into 0x33441122.
  return _mm256_shuffle_epi8(x, _mm256_setr_epi8(2, 3, 0, 1, 6, 7, 4, 5, 10, 11, 8, 9, 14, 15, 12, 13, 2, 3, 0, 1, 6, 7,
                                                 4, 5, 10, 11, 8, 9, 14, 15, 12, 13));
}
inline V rot12(V x) { return _mm256_or_si256(_mm256_srli_epi32(x, 12), _mm256_slli_epi32(x, 20)); }
inline V rot8(V x) {
  return _mm256_shuffle_epi8(x, _mm256_setr_epi8(1, 2, 3, 0, 5, 6, 7, 4, 9, 10, 11, 8, 13, 14, 15, 12, 1, 2, 3, 0, 5, 6,
                                                 7, 4, 9, 10, 11, 8, 13, 14, 15, 12));
}
inline V rot7(V x) { return _mm256_or_si256(_mm256_srli_epi32(x, 7), _mm256_slli_epi32(x, 25)); }

// The same mixing step as the scalar `g` in blake3.cpp, run on eight inputs at once. Additions
// wrap per 32-bit lane, and the order and rotation counts must match the scalar one or the digests
// differ between CPUs.
inline void g(V& a, V& b, V& c, V& d, V mx, V my) {
  a = add(add(a, b), mx);
  d = rot16(xor_(d, a));
  c = add(c, d);
  b = rot12(xor_(b, c));
  a = add(add(a, b), my);
  d = rot8(xor_(d, a));
  c = add(c, d);
  b = rot7(xor_(b, c));
}

// Rows become columns: afterwards rows[j] holds word j of every input row.
inline void transpose(V rows[8]) {
  // Unpacking works inside each 128-bit half, so with rows a to h, ab_01 holds a0 b0 a1 b1 in the
  // low half and a4 b4 a5 b5 in the high half.
  const V ab_01 = _mm256_unpacklo_epi32(rows[0], rows[1]);
  const V ab_23 = _mm256_unpackhi_epi32(rows[0], rows[1]);
  const V cd_01 = _mm256_unpacklo_epi32(rows[2], rows[3]);
  const V cd_23 = _mm256_unpackhi_epi32(rows[2], rows[3]);
  const V ef_01 = _mm256_unpacklo_epi32(rows[4], rows[5]);
  const V ef_23 = _mm256_unpackhi_epi32(rows[4], rows[5]);
  const V gh_01 = _mm256_unpacklo_epi32(rows[6], rows[7]);
  const V gh_23 = _mm256_unpackhi_epi32(rows[6], rows[7]);

  // Each 128-bit half now holds one word of four rows: words 0..3 in the low half, 4..7 in the high half.
  const V abcd_0 = _mm256_unpacklo_epi64(ab_01, cd_01);
  const V abcd_1 = _mm256_unpackhi_epi64(ab_01, cd_01);
  const V abcd_2 = _mm256_unpacklo_epi64(ab_23, cd_23);
  const V abcd_3 = _mm256_unpackhi_epi64(ab_23, cd_23);
  const V efgh_0 = _mm256_unpacklo_epi64(ef_01, gh_01);
  const V efgh_1 = _mm256_unpackhi_epi64(ef_01, gh_01);
  const V efgh_2 = _mm256_unpacklo_epi64(ef_23, gh_23);
  const V efgh_3 = _mm256_unpackhi_epi64(ef_23, gh_23);

  // 0x20 joins the two low halves and 0x31 the two high ones, so rows[0] becomes a0 to h0 and
  // rows[4] becomes a4 to h4.
  rows[0] = _mm256_permute2x128_si256(abcd_0, efgh_0, 0x20);
  rows[1] = _mm256_permute2x128_si256(abcd_1, efgh_1, 0x20);
  rows[2] = _mm256_permute2x128_si256(abcd_2, efgh_2, 0x20);
  rows[3] = _mm256_permute2x128_si256(abcd_3, efgh_3, 0x20);
  rows[4] = _mm256_permute2x128_si256(abcd_0, efgh_0, 0x31);
  rows[5] = _mm256_permute2x128_si256(abcd_1, efgh_1, 0x31);
  rows[6] = _mm256_permute2x128_si256(abcd_2, efgh_2, 0x31);
  rows[7] = _mm256_permute2x128_si256(abcd_3, efgh_3, 0x31);
}

// Loads the 64-byte block at `offset` of all eight inputs, its first half into m[0..7] and its
// second into m[8..15]. After the two transposes m[j] holds message word j of every input. The
// inputs may be unaligned, and the bytes need no swapping because x86 is little-endian.
inline void load_message(const std::uint8_t* const* inputs, std::size_t offset, V m[16]) {
  for (std::size_t i = 0; i < kLanes; ++i) {
    m[i] = _mm256_loadu_si256(reinterpret_cast<const V*>(inputs[i] + offset));
    m[i + 8] = _mm256_loadu_si256(reinterpret_cast<const V*>(inputs[i] + offset + 32));
  }
  transpose(m);
  transpose(m + 8);
}

// Needs eight readable pointers, `blocks` full blocks behind each, and 256 writable bytes at
// `out`, even when the caller wants fewer results.
void hash8(const std::uint8_t* const* inputs, std::size_t blocks, const std::uint32_t* key, std::uint64_t counter,
           bool increment_counter, std::uint8_t flags, std::uint8_t flags_start, std::uint8_t flags_end,
           std::uint8_t* out) {
  V h[8];
  for (std::size_t i = 0; i < 8; ++i) {
    h[i] = splat(key[i]);
  }
  alignas(32) std::uint32_t counter_low[kLanes];
  alignas(32) std::uint32_t counter_high[kLanes];
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    // The lane number is added in 64 bits before the split, so a carry reaches the high word: from
    // counter 0xFFFFFFFF, lane 1 gets low 0 and high 1.
    const std::uint64_t c = counter + (increment_counter ? lane : 0);
    counter_low[lane] = static_cast<std::uint32_t>(c);
    counter_high[lane] = static_cast<std::uint32_t>(c >> 32);
  }
  const V counter_low_v = _mm256_load_si256(reinterpret_cast<const V*>(counter_low));
  const V counter_high_v = _mm256_load_si256(reinterpret_cast<const V*>(counter_high));

  for (std::size_t b = 0; b < blocks; ++b) {
    // An input of a single block gets both the start and the end flags on that block.
    std::uint32_t block_flags = flags;
    if (b == 0) {
      block_flags |= flags_start;
    }
    if (b + 1 == blocks) {
      block_flags |= flags_end;
    }
    // The bound keeps the prefetch inside the input: with 16 blocks, blocks 0 to 12 fetch blocks 3
    // to 15, and one-block parents fetch nothing.
    if (b + kPrefetchBlocks < blocks) {
      for (std::size_t i = 0; i < kLanes; ++i) {
        _mm_prefetch(reinterpret_cast<const char*>(inputs[i] + (b + kPrefetchBlocks) * kBlockLen), _MM_HINT_T0);
      }
    }
    V m[16];
    load_message(inputs, b * kBlockLen, m);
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
      // Only the eight chaining words are computed; the upper half that `compress_portable` also
      // returns has no use here.
      h[i] = xor_(v[i], v[i + 8]);
    }
  }

  // Until now h[i] held word i of all lanes; transposed, h[lane] is one input's whole 32-byte
  // result, ready to store.
  transpose(h);
  for (std::size_t lane = 0; lane < kLanes; ++lane) {
    _mm256_storeu_si256(reinterpret_cast<V*>(out + lane * kOutLen), h[lane]);
  }
}

}  // namespace

// Full groups of eight go through `hash8`, a single left-over through the portable code, and two
// to seven through one padded `hash8`. A count of 17 thus makes two vector calls and one portable
// call, while 19 makes three vector calls.
void hash_many_avx2(const HashManyArgs& args) {
  std::size_t done = 0;
  // Later groups must continue the numbering: with increments on, input 8 gets counter + 8,
  // whereas without them every input shares the same counter.
  const auto counter_at = [&](std::size_t i) { return args.counter + (args.increment_counter ? i : 0); };
  while (args.count - done >= kLanes) {
    hash8(args.inputs + done, args.blocks, args.key, counter_at(done), args.increment_counter, args.flags,
          args.flags_start, args.flags_end, args.out + done * kOutLen);
    done += kLanes;
  }
  const std::size_t rest = args.count - done;
  if (rest == 1) {
    HashManyArgs one = args;
    one.inputs += done;
    one.count = 1;
    one.counter = counter_at(done);
    one.out += done * kOutLen;
    hash_many_portable(one);
  } else if (rest > 1) {
    // Idle lanes repeat the last input; their results are dropped.
    std::array<const std::uint8_t*, kLanes> inputs;
    for (std::size_t i = 0; i < kLanes; ++i) {
      // With three left over, the lanes read inputs 0, 1, 2, 2, 2, 2, 2, 2, so no pointer past the
      // caller's list is read.
      inputs[i] = args.inputs[done + std::min(i, rest - 1)];
    }
    // `hash8` writes all eight results, which would run past the caller's output when fewer
    // remain, so they land here first.
    std::array<std::uint8_t, kLanes * kOutLen> out;
    hash8(inputs.data(), args.blocks, args.key, counter_at(done), args.increment_counter, args.flags, args.flags_start,
          args.flags_end, out.data());
    std::copy_n(out.begin(), rest * kOutLen, args.out + done * kOutLen);
  }
}

}  // namespace vorn::blake3_detail

#pragma GCC pop_options

#else

namespace vorn::blake3_detail {
// `hash_many` names this function on every platform, so other processors need a definition too; it
// gives the same results through the portable code.
void hash_many_avx2(const HashManyArgs& args) { hash_many_portable(args); }
}  // namespace vorn::blake3_detail

#endif
