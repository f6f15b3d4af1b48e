#pragma once

// Several short sounds played together on one timeline, each at its own offset and gain, lined up on their first
// hits when asked. The mix is made once by a command and then read by the render thread; only the atomic fields
// (each layer's on flag, the position, the master gain, the stopped flag) change while it plays.

#include <array>
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <memory>
#include <span>
#include <vector>

#include "core/playback/player_buffer.hpp"

namespace vorn::playback {

// One decoded sound: interleaved stereo at `rate`, at most the first 30 seconds of its file. Never changed once
// made; shared by the layer cache and every mix that plays it.
struct LayerAudio {
  std::vector<float> samples;
  std::filesystem::path path;
  std::uint64_t first_hit = 0;  // frame of the first sample reaching 0.0316 of the peak
  std::uint32_t rate = 48000;

  std::uint64_t frames() const { return samples.size() / 2; }
};

// A loaded layer as a request gives it to the mix.
struct LoadedLayer {
  std::shared_ptr<const LayerAudio> audio;
  double gain = 1.0;  // linear; not finite plays at 1, otherwise held to 0 … 4
  bool on = true;
};

class LayerMix {
 public:
  static constexpr std::size_t kMaxLayers = 8;

  // Keeps the first eight layers. With `align` every layer's first hit falls on the latest first hit among them.
  LayerMix(std::span<const LoadedLayer> layers, bool align, bool repeat, double master_gain);
  LayerMix(const LayerMix&) = delete;
  LayerMix& operator=(const LayerMix&) = delete;

  // Render thread: mixes the next `out.size() / 2` frames of the timeline into `out` (zeros where nothing
  // sounds), limits and clips them, advances the position and answers the frames produced.
  std::size_t mix(std::span<float> out) noexcept;

  std::size_t layer_count() const { return count_; }
  std::uint64_t offset_of(std::size_t layer) const { return layers_[layer].offset_frames; }
  bool layer_on(std::size_t layer) const { return layers_[layer].on.load(std::memory_order_relaxed); }
  void set_layer_on(std::size_t layer, bool on) { layers_[layer].on.store(on, std::memory_order_relaxed); }

  std::uint64_t length() const { return length_; }
  std::uint32_t sample_rate() const { return sample_rate_; }
  bool repeats() const { return repeat_; }
  std::uint64_t position() const { return position_.load(std::memory_order_acquire); }
  // Moves the timeline to `secs` (held to 0 … its length); a block mixed meanwhile doesn't undo it.
  void seek(double secs);
  void set_master_gain(double gain) { master_millionths_.store(gain_to_millionths(gain), std::memory_order_relaxed); }
  void stop() { stopped_.store(true, std::memory_order_release); }
  bool stopped() const { return stopped_.load(std::memory_order_acquire); }
  // Not stopped, and either looping a timeline that has frames or short of its end.
  bool playing() const { return !stopped() && (repeat_ ? length_ > 0 : position() < length_); }

 private:
  struct Layer {
    std::shared_ptr<const LayerAudio> audio;
    std::uint64_t offset_frames = 0;
    float gain = 1.0F;
    std::atomic<bool> on{false};
  };

  std::array<Layer, kMaxLayers> layers_{};
  std::size_t count_ = 0;
  std::uint64_t length_ = 0;
  std::uint32_t sample_rate_ = 48000;
  bool repeat_ = false;
  std::atomic<std::uint64_t> position_{0};
  std::atomic<std::uint64_t> master_millionths_{0};
  std::atomic<bool> stopped_{false};
  BlockLimiter limiter_;
};

}  // namespace vorn::playback
