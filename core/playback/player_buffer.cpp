/*
 * Carries stereo samples from one writing thread to one reading thread through a ring, applying
 * the gain on the way out. write() moves only the write position and pull() only the read
 * position, so the samples need no lock. pull() also runs the limiter while the gain is above 1 or
 * an earlier reduction is still wearing off.
 */
#include "core/playback/player_buffer.hpp"

#include <algorithm>
#include <cmath>

namespace vorn::playback {

namespace {

constexpr double kMaxGain = 4.0;
constexpr double kMillion = 1'000'000.0;
// The limiter's release: the gain closes on its target by 1 - e^(-t / 0.25 s).
constexpr double kReleaseSecs = 0.25;
// Close enough to unity that the limiter lets go and samples pass unchanged again.
constexpr float kUnityEpsilon = 1e-5F;

}  // namespace

// NaN is caught first because clamp would pass it on, and converting it to an integer is
// undefined. The fraction is cut off: 0.5 gives 500000, and 5.0 is held to 4.0.
std::uint64_t gain_to_millionths(double gain) {
  if (std::isnan(gain)) return 0;
  return static_cast<std::uint64_t>(std::clamp(gain, 0.0, kMaxGain) * kMillion);
}

float millionths_to_gain(std::uint64_t millionths) {
  return static_cast<float>(static_cast<double>(millionths) / kMillion);
}

void BlockLimiter::apply(std::span<float> stereo, std::size_t frames, std::uint32_t sample_rate) noexcept {
  const std::size_t count = std::min(stereo.size(), frames * 2);
  float peak = 0.0F;
  for (std::size_t i = 0; i < count; ++i) {
    const float a = std::fabs(stereo[i]);
    if (a > peak) peak = a;  // a NaN compares false and is passed over
  }
  const float target = peak > kThreshold ? kThreshold / peak : 1.0F;
  const float prev = gain_;
  float next = target;
  // A louder block takes its lower target at once; the way back up is gradual. At 48000 Hz, 480
  // frames give c = e^-0.04, about 0.961, so a gain of 0.5 heading for 1 rises to about 0.52.
  if (prev <= target && frames > 0) {
    const double rate = sample_rate > 0 ? static_cast<double>(sample_rate) : 48000.0;
    const double c = std::exp(-static_cast<double>(frames) / (kReleaseSecs * rate));
    next = std::min(target, static_cast<float>(prev + (target - prev) * (1.0 - c)));
    if (next > 1.0F - kUnityEpsilon && target >= 1.0F) next = 1.0F;
  }
  if ((prev < 1.0F || next < 1.0F) && frames > 0) {
    // A falling gain covers the whole block, since a ramp down from `prev` would leave early peaks
    // above the threshold. A rising one reaches `next` on the last frame.
    if (prev >= next) {
      for (std::size_t i = 0; i < count; ++i) stereo[i] *= next;
    } else {
      const float step = (next - prev) / static_cast<float>(frames);
      for (std::size_t k = 0; k * 2 + 1 < count; ++k) {
        const float g = prev + static_cast<float>(k + 1) * step;
        stereo[k * 2] *= g;
        stereo[k * 2 + 1] *= g;
      }
    }
  }
  gain_ = next;
  for (std::size_t i = 0; i < count; ++i) stereo[i] = std::clamp(stereo[i], -1.0F, 1.0F);
}

PlayerBuffer::PlayerBuffer(std::uint32_t output_rate, double gain)
    : gain_millionths_(gain_to_millionths(gain)), output_rate_(output_rate) {}

std::size_t PlayerBuffer::write(std::span<const float> stereo) noexcept {
  const std::uint64_t w = write_.load(std::memory_order_relaxed);
  const std::uint64_t r = read_.load(std::memory_order_acquire);
  const std::size_t room = kCapacity - static_cast<std::size_t>(w - r);
  // Rounding down to an even count keeps left and right paired: room for 7 samples takes 6. The
  // return value tells the caller how much went in.
  const std::size_t n = std::min(room, stereo.size()) & ~std::size_t{1};
  for (std::size_t i = 0; i < n; ++i) ring_[(w + i) % kCapacity] = stereo[i];
  write_.store(w + n, std::memory_order_release);
  return n;
}

void PlayerBuffer::finish(std::optional<std::string> error) {
  {
    std::lock_guard lock(error_mutex_);
    if (error) error_ = std::move(error);
  }
  finished_.store(true, std::memory_order_release);
}

std::size_t PlayerBuffer::pull(std::span<float> out) noexcept {
  const float g = gain();
  const std::uint64_t r = read_.load(std::memory_order_relaxed);
  const std::uint64_t w = write_.load(std::memory_order_acquire);
  const std::size_t held = static_cast<std::size_t>(w - r);
  const std::size_t taken = std::min(held, out.size()) & ~std::size_t{1};
  for (std::size_t i = 0; i < taken; ++i) out[i] = ring_[(r + i) % kCapacity] * g;
  read_.store(r + taken, std::memory_order_release);
  std::fill(out.begin() + static_cast<std::ptrdiff_t>(taken), out.end(), 0.0F);
  const std::size_t frames = taken / 2;
  // At unity or below the file's own samples pass untouched; above it nothing may clip.
  if (g > 1.0F || limiter_.gain() < 1.0F) limiter_.apply(out, frames, output_rate_);
  // Silence filled in for missing samples isn't counted, so the position the player derives from
  // this stands still during a gap.
  frames_played_.fetch_add(frames, std::memory_order_acq_rel);
  return frames;
}

std::size_t PlayerBuffer::queued_samples() const {
  return static_cast<std::size_t>(write_.load(std::memory_order_acquire) - read_.load(std::memory_order_acquire));
}

std::optional<std::string> PlayerBuffer::error() const {
  std::lock_guard lock(error_mutex_);
  return error_;
}

}  // namespace vorn::playback
