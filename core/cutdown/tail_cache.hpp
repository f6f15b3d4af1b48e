#pragma once

// Synthetic room tails for the endings, and the per-track cache that keeps them. Where a cutdown stops before the
// song does, a short stretch of each channel is convolved with a seeded, exponentially decaying noise response and
// mixed in under the stop. The same tails are asked for again and again (every mix type, every retry, previews,
// auditions and the delivery), so each analysed track keeps the responses it has made and the tails it has
// computed in one `TailCache`, shared by all its renders, and empties it whole once it has taken in 192 MiB.
//
// Threads: any number of renders share one `TailCache`. Its two locks are never held together, and each is held
// only for one lookup, insert or clearing: hashing, making responses and convolving run outside them. Two renders
// that miss the same tail at once both compute it and the later insert wins; both results are equal. A
// `TailScratch` belongs to one render on one thread.

#include <array>
#include <atomic>
#include <bit>
#include <complex>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/audio/fft.hpp"

namespace vorn::cutdown {

// The seeds of the left and right channels' responses.
inline constexpr std::uint32_t kLeftTailSeed = 12345;
inline constexpr std::uint32_t kRightTailSeed = 54321;

// The cache is emptied when the bytes charged since it was last emptied pass this (192 MiB).
inline constexpr std::uint64_t kTailCacheBytes = 192ull * 1024 * 1024;

// Responses and tails are immutable once made and shared: the cache dropping its reference leaves every holder's
// copy valid.
using RoomResponse = std::shared_ptr<const std::vector<double>>;
using RoomTail = std::shared_ptr<const std::vector<double>>;

// The four numbers that fix one noise response; rt60 compares by its bit pattern, so 0.0 and -0.0 differ.
struct ResponseKey {
  std::uint64_t length = 0;  // samples
  double rt60 = 0.0;         // seconds for the low band to fall by 60 dB
  std::uint32_t seed = 0;
  std::uint32_t rate = 0;  // Hz

  bool operator==(const ResponseKey& other) const {
    return length == other.length && std::bit_cast<std::uint64_t>(rt60) == std::bit_cast<std::uint64_t>(other.rt60) &&
           seed == other.seed && rate == other.rate;
  }
};

struct ResponseKeyHash {
  std::size_t operator()(const ResponseKey& key) const noexcept;
};

// The BLAKE3 digest of a tail request: its numbers and every input sample.
using TailKey = std::array<std::uint8_t, 32>;

struct TailKeyHash {
  std::size_t operator()(const TailKey& key) const noexcept;
};

// One analysed track's responses and tails. Starts empty, grows by insertion, and is only ever emptied whole.
class TailCache {
 public:
  TailCache() = default;
  TailCache(const TailCache&) = delete;
  TailCache& operator=(const TailCache&) = delete;

  [[nodiscard]] RoomResponse find_response(const ResponseKey& key) const;
  // Stores the response, replacing one stored under the same key meanwhile.
  void insert_response(const ResponseKey& key, RoomResponse response);
  [[nodiscard]] RoomTail find_tail(const TailKey& key) const;
  void insert_tail(const TailKey& key, RoomTail tail);

  // The bytes charged since the cache was last emptied (8 per sample of every response and tail inserted,
  // replaced ones included), and what the cache holds now.
  std::uint64_t charged_bytes() const { return charged_.load(); }
  std::size_t response_count() const;
  std::size_t tail_count() const;

 private:
  friend void charge_tail_cache(TailCache& cache, std::uint64_t bytes);

  mutable std::mutex response_lock_;
  std::unordered_map<ResponseKey, RoomResponse, ResponseKeyHash> responses_;
  mutable std::mutex tail_lock_;
  std::unordered_map<TailKey, RoomTail, TailKeyHash> tails_;
  std::atomic<std::uint64_t> charged_{0};
};

// Counts `bytes` about to be inserted; when the total passes 192 MiB, empties both maps (the holders' references
// stay valid) and restarts the total at `bytes`.
void charge_tail_cache(TailCache& cache, std::uint64_t bytes);

// What one render keeps between its tails: the FFT plans of the sizes it has convolved and the responses it has
// used, in order of first use, with the track's cache when it has one. Without a cache the render works the same,
// only nothing outlives it.
class TailScratch {
 public:
  explicit TailScratch(TailCache* cache = nullptr) : cache_(cache) {}

  TailCache* cache() const { return cache_; }
  std::size_t responses_used() const { return responses_.size(); }

  // The response of `key`: from this render's list, else from the cache, else made now (and charged and stored
  // when there is a cache).
  [[nodiscard]] RoomResponse response(const ResponseKey& key);
  // The forward or inverse plan of size n, planned once per render.
  const audio::FftPlan& plan(std::uint64_t n, audio::FftDirection direction);

 private:
  std::vector<std::pair<ResponseKey, RoomResponse>> responses_;
  std::unordered_map<std::uint64_t,
                     std::pair<std::shared_ptr<const audio::FftPlan>, std::shared_ptr<const audio::FftPlan>>>
      plans_;
  TailCache* cache_;
};

struct TailRequest {
  std::span<const double> input{};    // one channel's samples, any length
  std::uint64_t response_length = 0;  // samples
  std::uint32_t rate = 0;             // Hz
  std::uint32_t seed = kLeftTailSeed;
  double rt60 = 0.0;                // s
  std::uint64_t output_length = 0;  // samples
};

// The first `output_length` samples of the full linear convolution of the input with the noise response (zeros
// beyond it), from the track's cache when the same request was computed before. An empty input or response gives
// zeros; an output length of 0 an empty tail.
[[nodiscard]] RoomTail render_reverb_tail(TailScratch& scratch, const TailRequest& request);

// Each sample as a complex value with imaginary part 0, then zeros up to n values; a longer list is kept whole.
// In the precision of the FFT plans that transform it.
[[nodiscard]] std::vector<std::complex<float>> to_complex_padded(std::span<const double> samples, std::size_t n);

// Seeded white noise, split at 2,500 Hz by a one-pole low-pass: the low part falls by 60 dB in rt60 seconds, the
// high part in 0.4·rt60, from full level with no pre-delay.
[[nodiscard]] std::vector<double> decaying_noise_response(std::uint64_t length, std::uint32_t rate, std::uint32_t seed,
                                                          double rt60);

}  // namespace vorn::cutdown
