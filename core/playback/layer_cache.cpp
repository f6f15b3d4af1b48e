/*
 * Turns a file into finished stereo samples and keeps the result for the next request. A load
 * builds its key from the file's state and looks it up under the mutex; a miss decodes with the
 * mutex free, then takes it again to store the sound and evict old ones. Decoding folds each block
 * before resampling it, and finds the first hit last, on the samples as they will be played.
 */
#include "core/playback/layer_cache.hpp"

#include <algorithm>
#include <chrono>
#include <cmath>
#include <optional>
#include <system_error>
#include <vector>

#include "core/audio/probe.hpp"
#include "core/audio/resample.hpp"
#include "core/audio/sniff.hpp"
#include "core/playback/stereo.hpp"

namespace vorn::playback {

namespace fs = std::filesystem;

Result<LayerAudio> decode_layer_audio(const fs::path& path, std::uint32_t rate) {
  const auto container = VORN_TRY(audio::sniff_container(path));
  auto probed = VORN_TRY(audio::probe_audio(path, container));
  const std::uint32_t file_rate = probed.info.sample_rate.value_or(0) != 0 ? *probed.info.sample_rate : rate;
  // Counted in the file's own frames, before resampling: a 44100 Hz file stops at 1323000 frames
  // whatever `rate` is.
  const auto limit = static_cast<std::uint64_t>(static_cast<double>(file_rate) * kLayerSeconds);

  std::optional<audio::Resampler> resampler;
  if (file_rate != rate) resampler.emplace(file_rate, rate, 2);
  LayerAudio layer;
  layer.path = path;
  layer.rate = rate;
  std::vector<float> block;
  std::vector<float> stereo;
  std::uint64_t taken = 0;
  const std::size_t stride = std::max<std::size_t>(probed.reader->channels(), 1);
  while (taken < limit) {
    const std::size_t frames = VORN_TRY(probed.reader->read_block(block));
    if (frames == 0) break;
    const std::size_t use = static_cast<std::size_t>(std::min<std::uint64_t>(frames, limit - taken));
    fold_to_stereo(std::span<const float>(block).first(use * stride), stride, stereo);
    if (resampler) {
      resampler->push(stereo, layer.samples);
    } else {
      layer.samples.insert(layer.samples.end(), stereo.begin(), stereo.end());
    }
    taken += use;
  }
  // Draws out what the resampler still holds, which has to happen before the first hit is measured
  // over the whole sound.
  if (resampler) resampler->render(layer.samples, true);
  layer.first_hit = first_hit_frame(layer.samples);
  return layer;
}

std::uint64_t first_hit_frame(std::span<const float> samples) {
  float peak = 0.0F;
  for (float s : samples) peak = std::max(peak, std::fabs(s));  // a NaN loses every comparison
  if (!(peak > 0.0F)) return 0;
  const float level = kFirstHitShare * peak;
  for (std::size_t i = 0; i < samples.size(); ++i) {
    // Two samples make a frame, so a hit at sample 7, a right-channel one, is in frame 3.
    if (std::fabs(samples[i]) >= level) return i / 2;
  }
  return 0;
}

namespace {

std::int64_t modified_nanos(const fs::path& path) {
  std::error_code ec;
  const auto time = fs::last_write_time(path, ec);
  if (ec) return 0;
  // Only compared for equality, so the file clock's own epoch serves.
  return std::chrono::duration_cast<std::chrono::nanoseconds>(time.time_since_epoch()).count();
}

}  // namespace

Result<std::shared_ptr<const LayerAudio>> LayerCache::load(const fs::path& path, std::uint32_t rate) {
  std::error_code ec;
  const std::uintmax_t size = fs::file_size(path, ec);
  // Made before decoding: if the file changes meanwhile, the sound is kept under the old state and
  // the next load misses.
  Key key{path, ec ? 0 : modified_nanos(path), ec ? 0 : size, rate};
  {
    std::lock_guard lock(mutex_);
    ++use_counter_;
    if (auto hit = entries_.find(key); hit != entries_.end()) {
      hit->second.last_use = use_counter_;
      return hit->second.audio;
    }
  }
  auto decoded = VORN_TRY(decode_layer_audio(path, rate));
  decodes_.fetch_add(1, std::memory_order_relaxed);
  auto audio = std::make_shared<const LayerAudio>(std::move(decoded));

  // Two loads that miss together both decode; the later one replaces the entry, while the earlier
  // caller's shared pointer keeps its own copy alive.
  std::lock_guard lock(mutex_);
  ++use_counter_;
  entries_[key] = Entry{audio, use_counter_};
  std::uint64_t bytes = 0;
  for (const auto& [k, entry] : entries_) bytes += entry.audio->samples.size() * 4;
  // The entry just stored has the highest use count, so it can't be the minimum while another
  // remains. Thirty seconds at 48000 Hz take 11.52 MB, so about 17 such sounds fit.
  while (bytes > kMaxBytes && entries_.size() > 1) {
    auto oldest = std::ranges::min_element(entries_, {}, [](const auto& e) { return e.second.last_use; });
    bytes -= oldest->second.audio->samples.size() * 4;
    entries_.erase(oldest);
  }
  return audio;
}

std::size_t LayerCache::entries() const {
  std::lock_guard lock(mutex_);
  return entries_.size();
}

}  // namespace vorn::playback
