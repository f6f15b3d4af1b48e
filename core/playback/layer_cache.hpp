#pragma once

// Layers are short sounds decoded whole: the first 30 seconds of a file, folded to stereo at the device rate,
// with the frame of its first hit. The cache keeps them by path, last-write time, size and rate, so a sound played
// again, or preloaded before it is asked for, starts without decoding; a file changed on disk is decoded again.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <map>
#include <memory>
#include <mutex>
#include <tuple>

#include "core/base/result.hpp"
#include "core/playback/layer_mix.hpp"

namespace vorn::playback {

inline constexpr double kLayerSeconds = 30.0;
// A layer's first hit is its first sample reaching this share of its peak (about -30 dB).
inline constexpr float kFirstHitShare = 0.0316F;

// Decodes the first 30 seconds of `path` at `rate` (through the program's resampler when the file's rate differs).
Result<LayerAudio> decode_layer_audio(const std::filesystem::path& path, std::uint32_t rate);

// The frame of the first hit of interleaved stereo `samples`: 0 for silence.
std::uint64_t first_hit_frame(std::span<const float> samples);

class LayerCache {
 public:
  static constexpr std::uint64_t kMaxBytes = 192ULL << 20;  // of samples, 4 bytes each

  // The sound from the cache, or decoded now (without the cache's lock held) and kept, dropping the least recently
  // used sounds beyond the bound; the sound just kept is never dropped.
  Result<std::shared_ptr<const LayerAudio>> load(const std::filesystem::path& path, std::uint32_t rate);

  std::size_t entries() const;
  std::uint64_t decodes() const { return decodes_.load(std::memory_order_relaxed); }

  // Each preload takes a new generation; an older one stops before its next file.
  std::uint64_t next_preload_generation() { return ++preload_generation_; }
  bool preload_current(std::uint64_t generation) const { return preload_generation_.load() == generation; }

 private:
  // path, last-write time in nanoseconds (0 when unknown), size, rate
  using Key = std::tuple<std::filesystem::path, std::int64_t, std::uintmax_t, std::uint32_t>;
  struct Entry {
    std::shared_ptr<const LayerAudio> audio;
    std::uint64_t last_use = 0;
  };

  mutable std::mutex mutex_;
  std::map<Key, Entry> entries_;
  std::uint64_t use_counter_ = 0;
  std::atomic<std::uint64_t> preload_generation_{0};
  std::atomic<std::uint64_t> decodes_{0};
};

}  // namespace vorn::playback
