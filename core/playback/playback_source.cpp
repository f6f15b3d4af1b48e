/*
 * Swaps the program the output plays and renders it block by block. install() publishes a raw
 * pointer, and render() brackets its use of that pointer with two steps of a pass counter.
 * Comparing the counter with the value noted at the swap tells when the replaced program can be
 * dropped.
 */
#include "core/playback/playback_source.hpp"

#include <algorithm>

#include "core/playback/stereo.hpp"

namespace vorn::playback {

PlaybackSource::~PlaybackSource() { current_.store(nullptr); }

void PlaybackSource::install(std::shared_ptr<const Program> program) {
  std::lock_guard lock(mutex_);
  // The pointer is stored before the counter is read, while render() raises the counter before
  // loading the pointer. In one sequentially consistent order, a pass that got the old pointer
  // can't be missed here.
  current_.store(program.get(), std::memory_order_seq_cst);
  // A pass that began before this load may still hold the old program; one that begins after it sees the new one.
  const std::uint64_t seen = passes_.load(std::memory_order_seq_cst);
  if (installed_) retired_.push_back({std::move(installed_), seen});
  installed_ = std::move(program);
  std::erase_if(retired_, [&](const Retired& r) {
    const std::uint64_t now = passes_.load(std::memory_order_seq_cst);
    // Even means no pass was running at the swap; a program noted at 7 waits until the count
    // reaches 8.
    return r.passes_seen % 2 == 0 || now > r.passes_seen;
  });
}

void PlaybackSource::release_retired() {
  std::lock_guard lock(mutex_);
  const std::uint64_t now = passes_.load(std::memory_order_seq_cst);
  std::erase_if(retired_, [&](const Retired& r) { return r.passes_seen % 2 == 0 || now > r.passes_seen; });
}

void PlaybackSource::render(std::span<float> block, std::uint16_t channels, std::span<float> scratch) noexcept {
  passes_.fetch_add(1, std::memory_order_seq_cst);
  const Program* program = current_.load(std::memory_order_seq_cst);
  // A scratch under two samples would make `piece` 0 and the loop below endless.
  if (program == nullptr || channels == 0 || scratch.size() < 2) {
    std::fill(block.begin(), block.end(), 0.0F);
  } else {
    const std::size_t frames = block.size() / channels;
    const std::size_t piece = scratch.size() / 2;
    for (std::size_t done = 0; done < frames; done += piece) {
      const std::size_t n = std::min(piece, frames - done);
      std::span<float> out = block.subspan(done * channels, n * channels);
      // Stereo renders straight into the device block; other layouts through the scratch.
      std::span<float> stereo = channels == 2 ? out : scratch.first(n * 2);
      if (program->mix) {
        program->mix->mix(stereo);
      } else if (program->buffer) {
        program->buffer->pull(stereo);
      } else {
        std::fill(stereo.begin(), stereo.end(), 0.0F);
      }
      if (channels != 2) spread_stereo(stereo, out, channels, n);
    }
    std::fill(block.begin() + static_cast<std::ptrdiff_t>(frames * channels), block.end(), 0.0F);
  }
  passes_.fetch_add(1, std::memory_order_seq_cst);
}

}  // namespace vorn::playback
