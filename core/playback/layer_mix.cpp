/*
 * Places decoded sounds on a shared timeline and sums them block by block. The constructor fixes
 * offsets, gains and length, which mixing then reads without a lock; seeking and mixing meet only
 * in the atomic position. Each block starts from a snapshot of that position and publishes its end
 * when done.
 */
#include "core/playback/layer_mix.hpp"

#include <algorithm>
#include <cmath>
#include <limits>

namespace vorn::playback {

LayerMix::LayerMix(std::span<const LoadedLayer> layers, bool align, bool repeat, double master_gain)
    : repeat_(repeat), master_millionths_(gain_to_millionths(master_gain)) {
  count_ = std::min(layers.size(), kMaxLayers);
  std::uint64_t latest_hit = 0;
  for (std::size_t i = 0; i < count_; ++i) latest_hit = std::max(latest_hit, layers[i].audio->first_hit);
  for (std::size_t i = 0; i < count_; ++i) {
    Layer& layer = layers_[i];
    layer.audio = layers[i].audio;
    // Never wraps below zero, as `latest_hit` is the maximum: first hits at 100 and 400 give
    // offsets 300 and 0.
    layer.offset_frames = align ? latest_hit - layer.audio->first_hit : 0;
    const double g = layers[i].gain;
    layer.gain = std::isfinite(g) ? static_cast<float>(std::clamp(g, 0.0, 4.0)) : 1.0F;
    layer.on.store(layers[i].on, std::memory_order_relaxed);
    length_ = std::max(length_, layer.offset_frames + layer.audio->frames());
  }
  // Mixing doesn't resample, so every layer has to be decoded at the first one's rate.
  if (count_ > 0) sample_rate_ = layers_[0].audio->rate;
}

void LayerMix::seek(double secs) {
  const double frames = std::floor(std::max(secs, 0.0) * static_cast<double>(sample_rate_));
  // The end is the default, so an infinite or too large time is never cast to an integer.
  std::uint64_t to = length_;
  if (std::isnan(secs)) to = 0;
  else if (frames < static_cast<double>(length_)) to = static_cast<std::uint64_t>(frames);
  position_.store(to, std::memory_order_release);
}

std::size_t LayerMix::mix(std::span<float> out) noexcept {
  std::fill(out.begin(), out.end(), 0.0F);
  if (stopped()) return 0;
  if (repeat_ ? length_ == 0 : position() >= length_) return 0;

  std::size_t active = 0;
  for (std::size_t i = 0; i < count_; ++i) active += layer_on(i) ? 1 : 0;
  float scale = millionths_to_gain(master_millionths_.load(std::memory_order_relaxed));
  // Layers that are on share the level rather than pile up: n layers sum to about one in power.
  if (active >= 2) scale /= std::sqrt(static_cast<float>(active));

  const std::uint64_t p0 = position_.load(std::memory_order_acquire);
  std::uint64_t g = p0;
  const std::size_t wanted = out.size() / 2;
  std::size_t produced = 0;
  while (produced < wanted) {
    if (!repeat_ && g >= length_) break;
    // A repeat wraps inside the block: with length 1000, position 900 and 512 frames wanted, it
    // mixes 100 frames, then 412 from the start.
    const std::uint64_t start = g < length_ ? g : 0;
    const std::uint64_t chunk = std::min<std::uint64_t>(wanted - produced, length_ - start);
    for (std::size_t i = 0; i < count_; ++i) {
      if (!layer_on(i)) continue;
      const Layer& layer = layers_[i];
      // Clips the chunk to the layer's own span; when they don't overlap, `begin` isn't below
      // `end` and nothing is added.
      const std::uint64_t begin = std::max(start, layer.offset_frames);
      const std::uint64_t end = std::min(start + chunk, layer.offset_frames + layer.audio->frames());
      const float k = layer.gain * scale;
      const float* src = layer.audio->samples.data();
      for (std::uint64_t t = begin; t < end; ++t) {
        const std::uint64_t from = (t - layer.offset_frames) * 2;
        const std::size_t to = (produced + static_cast<std::size_t>(t - start)) * 2;
        out[to] += src[from] * k;
        out[to + 1] += src[from + 1] * k;
      }
    }
    produced += static_cast<std::size_t>(chunk);
    g = start + chunk;
  }
  limiter_.apply(out, produced, sample_rate_);
  std::uint64_t expected = p0;
  // Advances only if the position is still `p0`; after a seek to another place the exchange fails
  // and the seek stands.
  position_.compare_exchange_strong(expected, g, std::memory_order_acq_rel);
  return produced;
}

}  // namespace vorn::playback
