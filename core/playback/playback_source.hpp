#pragma once

// What the output plays at this moment: one file's buffer, a layer mix, or nothing. Commands swap it; the render
// thread reads it with one atomic load and never locks. A replaced program is kept until no render pass can still
// be reading it, then let go on the commands' side, so the render thread never frees memory either.

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>
#include <span>
#include <vector>

#include "core/playback/layer_mix.hpp"
#include "core/playback/output_device.hpp"
#include "core/playback/player_buffer.hpp"

namespace vorn::playback {

struct Program {
  std::shared_ptr<PlayerBuffer> buffer;
  std::shared_ptr<LayerMix> mix;  // wins over `buffer`
};

class PlaybackSource {
 public:
  PlaybackSource() = default;
  PlaybackSource(const PlaybackSource&) = delete;
  PlaybackSource& operator=(const PlaybackSource&) = delete;
  ~PlaybackSource();

  // Commands' side: plays `program` from the next device buffer on; nullptr plays silence.
  void install(std::shared_ptr<const Program> program);
  // Lets go of replaced programs that no render pass can be reading any more.
  void release_retired();

  // Render thread: one device buffer. `scratch` is the renderer's own stereo space, never resized here; a block
  // longer than it is rendered in pieces.
  void render(std::span<float> block, std::uint16_t channels, std::span<float> scratch) noexcept;

 private:
  std::atomic<const Program*> current_{nullptr};
  // Raised on entering and on leaving every render pass: odd while one runs.
  std::atomic<std::uint64_t> passes_{0};

  struct Retired {
    std::shared_ptr<const Program> program;
    std::uint64_t passes_seen = 0;
  };
  std::mutex mutex_;  // commands only
  std::shared_ptr<const Program> installed_;
  std::vector<Retired> retired_;
};

// The renderer an output stream calls: the shared source and the stereo scratch it renders through, made before
// the stream starts so that nothing grows on the render thread.
class SourceRenderer final : public StreamRenderer {
 public:
  static constexpr std::size_t kScratchFrames = 8192;

  explicit SourceRenderer(std::shared_ptr<PlaybackSource> source)
      : source_(std::move(source)), scratch_(kScratchFrames * 2) {}
  void render(std::span<float> block, std::uint16_t channels) noexcept override {
    source_->render(block, channels, scratch_);
  }

 private:
  std::shared_ptr<PlaybackSource> source_;
  std::vector<float> scratch_;
};

}  // namespace vorn::playback
