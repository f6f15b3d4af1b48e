#pragma once

// Single-file playback is streamed: a decode thread of its own ("vorn-player") opens the file, skips to the start
// asked for, folds every block to stereo, converts it to the device rate with the program's resampler and feeds
// the player buffer, never more than the buffer holds ahead of the output.

#include <cstdint>
#include <filesystem>
#include <memory>
#include <optional>
#include <thread>

#include "core/base/result.hpp"
#include "core/playback/player_buffer.hpp"

namespace vorn::playback {

struct DecodeRequest {
  std::filesystem::path path;
  std::uint32_t output_rate = 48000;
  double start_secs = 0.0;  // negative or not a number starts at the beginning
  bool repeat = false;      // every repeat starts at the file's beginning; a pass without frames ends it
  double gain = 1.0;        // trim times volume, held to 0 … 4
};

// One playing file: its buffer, its thread and what the status tells of it.
struct DecodeHandle {
  std::shared_ptr<PlayerBuffer> buffer;
  std::thread thread;
  std::filesystem::path path;
  std::optional<double> duration_secs;  // as probed
  double start_secs = 0.0;              // where the first pass starts; 0 when the start asked lies past the end
  bool repeat = false;
};

// Probes the file (its errors come back unchanged, and nothing is started) and starts its decode thread.
Result<DecodeHandle> spawn_decode_thread(const DecodeRequest& request);

// Asks the thread to stop and waits for it; it notices within one block read or a few milliseconds of waiting.
void stop_decode_thread(DecodeHandle& handle);

}  // namespace vorn::playback
