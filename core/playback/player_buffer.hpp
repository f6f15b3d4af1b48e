#pragma once

// The queue between a file's decode thread and the output: interleaved stereo floats at the device rate, at most
// a quarter of a second at 48 kHz ahead of what has been heard. One writer (the decode thread) and one reader (the
// render thread) meet only in atomic indices, so the render thread never locks, waits or allocates here.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <mutex>
#include <optional>
#include <span>
#include <string>

namespace vorn::playback {

// Gains that the render thread reads while a command changes them: whole millionths, 0 … 4.
std::uint64_t gain_to_millionths(double gain);  // clamped to 0 … 4; not a number gives 0
float millionths_to_gain(std::uint64_t millionths);

// The limiter every playback path ends with, so that a gain above 1 never clips: a block whose peak passes
// 0.944 (about -0.5 dBFS) is pulled down at once, and the gain recovers with a time constant of a quarter of a
// second, ramped across each block. Belongs to the render thread.
class BlockLimiter {
 public:
  static constexpr float kThreshold = 0.944F;

  // Limits `stereo` (interleaved, `frames` frames) in place and clips it to -1 … 1.
  void apply(std::span<float> stereo, std::size_t frames, std::uint32_t sample_rate) noexcept;
  float gain() const { return gain_; }

 private:
  float gain_ = 1.0F;
};

class PlayerBuffer {
 public:
  static constexpr std::size_t kCapacity = 24000;  // samples: 12,000 stereo frames

  PlayerBuffer(std::uint32_t output_rate, double gain);
  PlayerBuffer(const PlayerBuffer&) = delete;
  PlayerBuffer& operator=(const PlayerBuffer&) = delete;

  // Decode side: appends as many whole frames of `stereo` as there is room for; the samples taken.
  std::size_t write(std::span<const float> stereo) noexcept;
  // Decode side: the thread has ended, with the user's sentence of what stopped it, if anything did.
  void finish(std::optional<std::string> error);

  // Render side: takes up to `out.size() / 2` frames into `out` (scaled by the gain, limited when the gain is
  // above 1), zeros the rest and counts what was handed over; the frames taken.
  std::size_t pull(std::span<float> out) noexcept;

  std::uint32_t output_rate() const { return output_rate_; }
  std::uint64_t frames_played() const { return frames_played_.load(std::memory_order_acquire); }
  std::size_t queued_samples() const;
  bool finished() const { return finished_.load(std::memory_order_acquire); }
  std::optional<std::string> error() const;
  // Whether sound is still coming: decoding goes on or queued frames remain, and nobody said stop.
  bool playing() const { return !stop_requested() && !(finished() && queued_samples() == 0); }

  void set_gain(double gain) { gain_millionths_.store(gain_to_millionths(gain), std::memory_order_relaxed); }
  float gain() const { return millionths_to_gain(gain_millionths_.load(std::memory_order_relaxed)); }
  void request_stop() { stop_.store(true, std::memory_order_release); }
  bool stop_requested() const { return stop_.load(std::memory_order_acquire); }

 private:
  std::array<float, kCapacity> ring_{};
  std::atomic<std::uint64_t> read_{0};   // samples taken, written by the render thread only
  std::atomic<std::uint64_t> write_{0};  // samples queued, written by the decode thread only
  std::atomic<std::uint64_t> gain_millionths_;
  std::atomic<std::uint64_t> frames_played_{0};
  std::atomic<bool> stop_{false};
  std::atomic<bool> finished_{false};
  const std::uint32_t output_rate_;
  BlockLimiter limiter_;
  mutable std::mutex error_mutex_;  // never taken by the render thread
  std::optional<std::string> error_;
};

}  // namespace vorn::playback
