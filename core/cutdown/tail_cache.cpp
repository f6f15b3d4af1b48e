/*
 * Makes reverb tails by convolving a channel with generated decaying noise, and avoids repeating
 * that work. A request is first hashed and looked up among the finished tails; on a miss the noise
 * response comes from the render's own list, the shared cache or a fresh computation, and the
 * convolution runs through FFT plans the render keeps. New results are charged to the cache before
 * they are inserted, because charging may empty it. Lookups hand out shared pointers, so emptying
 * the cache doesn't disturb a render in progress.
 */
#include "core/cutdown/tail_cache.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>
#include <numbers>

#include "core/base/blake3.hpp"
#include "core/base/le_bytes.hpp"

namespace vorn::cutdown {
namespace {

// The noise is split into a low and a high part at this frequency; the high part decays 2.5 times as fast.
constexpr double kSplitHz = 2500.0;
constexpr double kHighDecayShare = 0.4;
// The 32-bit linear congruential generator with the widely published multiplier and increment.
constexpr std::uint32_t kNoiseMultiplier = 1664525;
constexpr std::uint32_t kNoiseIncrement = 1013904223;
constexpr std::uint64_t kBytesPerSample = sizeof(double);

// The request's numbers in the order length, seed, rt60, rate, output length, then every input sample's bit
// pattern; each 8 bytes little-endian.
TailKey tail_key(const TailRequest& request) {
  // The five numbers take a fixed 40 bytes, so the samples start at the same offset for every
  // request and two different requests can't give the same byte stream.
  Bytes header;
  put_le64(header, request.response_length);
  put_le64(header, request.seed);
  put_le64(header, std::bit_cast<std::uint64_t>(request.rt60));
  put_le64(header, request.rate);
  put_le64(header, request.output_length);
  Blake3Hasher hasher;
  hasher.update(std::as_bytes(std::span(header)));
  // Samples in chunks, so that a long input is hashed many KiB at a time.
  constexpr std::size_t kChunk = 8192;
  Bytes chunk;
  chunk.reserve(kChunk * 8);
  // The chunk size doesn't affect the digest, which depends only on the bytes in order. An input
  // of 10,000 samples is hashed as 8,192 and then 1,808, the last count cut down because subspan
  // mustn't reach past the end.
  for (std::size_t at = 0; at < request.input.size(); at += kChunk) {
    chunk.clear();
    for (const double x : request.input.subspan(at, std::min(kChunk, request.input.size() - at))) {
      put_le64(chunk, std::bit_cast<std::uint64_t>(x));
    }
    hasher.update(std::as_bytes(std::span(chunk)));
  }
  return hasher.finalize();
}

// Multiplies the two spectra, which convolves the signals. Input and response must both be
// non-empty, which render_reverb_tail checks first.
std::vector<double> convolve(TailScratch& scratch, std::span<const double> input, std::span<const double> response,
                             std::uint64_t output_length) {
  // An FFT product convolves in a circle; at the full length nothing wraps round to the start.
  // Lengths 3 and 4 need n = 6.
  const std::size_t n = input.size() + response.size() - 1;
  auto a = to_complex_padded(input, n);
  auto b = to_complex_padded(response, n);
  scratch.plan(n, audio::FftDirection::Forward).process(a);
  scratch.plan(n, audio::FftDirection::Forward).process(b);
  for (std::size_t k = 0; k < n; ++k) a[k] *= b[k];
  scratch.plan(n, audio::FftDirection::Inverse).process(a);
  std::vector<double> tail(output_length, 0.0);
  const std::size_t kept = std::min<std::uint64_t>(n, output_length);
  // The division by n undoes the factor that the unscaled forward and inverse transforms leave.
  // Output past n keeps its zeros, and a shorter output drops the rest.
  for (std::size_t i = 0; i < kept; ++i) tail[i] = static_cast<double>(a[i].real()) / static_cast<double>(n);
  return tail;
}

}  // namespace

std::size_t ResponseKeyHash::operator()(const ResponseKey& key) const noexcept {
  std::size_t h = std::hash<std::uint64_t>{}(key.length);
  const auto mix = [&h](std::uint64_t v) {
    h ^= std::hash<std::uint64_t>{}(v) + 0x9e3779b97f4a7c15ull + (h << 6) + (h >> 2);
  };
  // Hashed by bit pattern to match the equality of ResponseKey, which also compares the bits.
  mix(std::bit_cast<std::uint64_t>(key.rt60));
  mix(key.seed);
  mix(key.rate);
  return h;
}

std::size_t TailKeyHash::operator()(const TailKey& key) const noexcept {
  // The key is a digest already: its first bytes are as good a hash as any.
  std::size_t h = 0;
  // Copied rather than read through a cast pointer, since a byte array needn't be aligned for
  // size_t.
  std::memcpy(&h, key.data(), sizeof h);
  return h;
}

RoomResponse TailCache::find_response(const ResponseKey& key) const {
  const std::lock_guard lock(response_lock_);
  const auto found = responses_.find(key);
  // The shared pointer is copied while the lock is held, so a clearing right afterwards can't free
  // the response under the caller. A miss gives null.
  return found == responses_.end() ? nullptr : found->second;
}

void TailCache::insert_response(const ResponseKey& key, RoomResponse response) {
  const std::lock_guard lock(response_lock_);
  responses_.insert_or_assign(key, std::move(response));
}

RoomTail TailCache::find_tail(const TailKey& key) const {
  const std::lock_guard lock(tail_lock_);
  const auto found = tails_.find(key);
  return found == tails_.end() ? nullptr : found->second;
}

void TailCache::insert_tail(const TailKey& key, RoomTail tail) {
  const std::lock_guard lock(tail_lock_);
  tails_.insert_or_assign(key, std::move(tail));
}

std::size_t TailCache::response_count() const {
  const std::lock_guard lock(response_lock_);
  return responses_.size();
}

std::size_t TailCache::tail_count() const {
  const std::lock_guard lock(tail_lock_);
  return tails_.size();
}

void charge_tail_cache(TailCache& cache, std::uint64_t bytes) {
  // fetch_add returns the total before the addition, hence the second `+ bytes`. With 190 MiB
  // charged, 4 more make 194, so the maps are emptied and the total restarts at 4 MiB; exactly 192
  // MiB empties nothing.
  const std::uint64_t total = cache.charged_.fetch_add(bytes) + bytes;
  if (total <= kTailCacheBytes) return;
  // The maps are moved out under their locks and dropped after them: freeing many MiB is no work for a lock.
  decltype(cache.tails_) tails;
  {
    const std::lock_guard lock(cache.tail_lock_);
    tails.swap(cache.tails_);
  }
  decltype(cache.responses_) responses;
  {
    const std::lock_guard lock(cache.response_lock_);
    responses.swap(cache.responses_);
  }
  cache.charged_.store(bytes);
}

RoomResponse TailScratch::response(const ResponseKey& key) {
  // A response found here costs no lock, and this list keeps it alive for the render even after
  // the cache is emptied.
  const auto used = std::find_if(responses_.begin(), responses_.end(), [&](const auto& r) { return r.first == key; });
  if (used != responses_.end()) return used->second;
  RoomResponse response = cache_ != nullptr ? cache_->find_response(key) : nullptr;
  if (!response) {
    response =
        std::make_shared<const std::vector<double>>(decaying_noise_response(key.length, key.rate, key.seed, key.rt60));
    if (cache_ != nullptr) {
      // Charged before the insert: the other way round, a charge that empties the cache would
      // throw out the response just stored. A response found in the cache isn't charged again.
      charge_tail_cache(*cache_, key.length * kBytesPerSample);
      cache_->insert_response(key, response);
    }
  }
  responses_.emplace_back(key, response);
  return response;
}

const audio::FftPlan& TailScratch::plan(std::uint64_t n, audio::FftDirection direction) {
  // A new size starts with two empty pointers, and only the direction asked for is planned.
  auto& [forward, inverse] = plans_[n];
  auto& plan = direction == audio::FftDirection::Forward ? forward : inverse;
  if (!plan) plan = audio::fresh_fft_plan(n, direction);
  return *plan;
}

RoomTail render_reverb_tail(TailScratch& scratch, const TailRequest& request) {
  TailCache* const cache = scratch.cache();
  TailKey key{};
  // Without a cache the hashing is skipped, since the key serves only the lookup and the insert.
  if (cache != nullptr) {
    key = tail_key(request);
    if (auto stored = cache->find_tail(key)) return stored;
  }
  const auto response = scratch.response(
      ResponseKey{.length = request.response_length, .rt60 = request.rt60, .seed = request.seed, .rate = request.rate});
  // Empty operands are answered here because convolve's length, the sum of the sizes less 1, has
  // no meaning for them.
  auto tail = request.input.empty() || response->empty()
                  ? std::make_shared<const std::vector<double>>(request.output_length, 0.0)
                  : std::make_shared<const std::vector<double>>(
                        convolve(scratch, request.input, *response, request.output_length));
  if (cache != nullptr) {
    charge_tail_cache(*cache, request.output_length * kBytesPerSample);
    cache->insert_tail(key, tail);
  }
  return tail;
}

std::vector<std::complex<float>> to_complex_padded(std::span<const double> samples, std::size_t n) {
  // The values start as zeros, so the padding needs no step of its own.
  std::vector<std::complex<float>> values(std::max(samples.size(), n));
  std::transform(samples.begin(), samples.end(), values.begin(),
                 [](double x) { return std::complex<float>(static_cast<float>(x), 0.0f); });
  return values;
}

std::vector<double> decaying_noise_response(std::uint64_t length, std::uint32_t rate, std::uint32_t seed, double rt60) {
  std::vector<double> response(length);
  const double fs = static_cast<double>(rate);
  // The smoothing coefficient of the one-pole low-pass: at 48,000 Hz a is about 0.72, so low moves
  // about 28% of the way to each new noise value.
  const double a = std::exp(-2.0 * std::numbers::pi * kSplitHz / fs);
  double low = 0.0;
  std::uint32_t s = seed;
  for (std::uint64_t i = 0; i < length; ++i) {
    // Unsigned arithmetic wraps modulo 2^32, which the generator relies on, so a seed gives the
    // same noise everywhere.
    s = s * kNoiseMultiplier + kNoiseIncrement;
    // The top 24 bits are scaled to a value from -1 up to but not including 1. Seed 0 steps to
    // 1013904223, whose top bits are 3960563, giving about -0.528.
    const double w = static_cast<double>(s >> 8) * 0x1p-24 * 2.0 - 1.0;
    low += (w - low) * (1.0 - a);
    // The high part is what the low-pass leaves, so the two add up to the noise value before they
    // decay.
    const double high = w - low;
    if (i == 0) {
      // Full level at the start, whatever the decay time (a decay time of 0 would read 0/0 here).
      response[i] = high + low;
      continue;
    }
    const double t = static_cast<double>(i) / fs;
    // An exponent of -3 is an amplitude of 1/1000, or -60 dB. With an rt60 of 2 s, the high part
    // gets there at 0.8 s, when the low part is only 24 dB down. An rt60 of 0.0 makes both
    // exponents minus infinity, so the samples after the first are 0.
    response[i] = high * std::pow(10.0, -3.0 * t / (kHighDecayShare * rt60)) + low * std::pow(10.0, -3.0 * t / rt60);
  }
  return response;
}

}  // namespace vorn::cutdown
