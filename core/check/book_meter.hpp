#pragma once

// The audiobook level meter: one pass over a narration file's decoded samples gives its `BookFacts` — overall
// RMS and peak, the noise floor (the quietest half second of room tone), stretches of exact digital zeros, the room
// tone before the first and after the last spoken word, and the pauses between words. Make a meter at the first
// decoded block, push every block, finish it once:
//
//   BookMeter meter = new_book_meter(channels, rate, rules.max_pause_secs);
//   book_meter_push(meter, block);   // for every decoded block
//   BookFacts facts = book_meter_finish(std::move(meter));
//
// The samples are cut into 50 ms blocks; every time and level but the overall ones is measured on those blocks, so
// times are whole blocks. Memory grows by one small record per block (about 1.2 MB for ten hours).

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/verdict/report.hpp"

namespace vorn::delivery {

// One finished 50 ms block.
struct MeterBlock {
  double mean_square = 0;  // linear power: the sum of the frames' mean squares over the frame count
  bool all_zero = false;   // every sample was exactly 0.0 or -0.0

  bool operator==(const MeterBlock&) const = default;
};

// The running state of one file's meter, owned by the call that measures it. Fields are the functions' own; a
// caller only makes, pushes and finishes.
struct BookMeter {
  std::optional<double> pause_limit_secs;  // pauses strictly longer than this become spans; none when absent
  std::vector<MeterBlock> blocks;
  std::size_t frame_size = 1;          // samples per frame, the channel count
  double rate = 1;                     // frames per second; 1 stands in for an unknown rate
  std::uint64_t frames_per_block = 1;  // 50 ms of frames, at least 1
  double block_sum = 0;                // the open block's sum of frame mean squares
  std::uint64_t block_frames = 0;      // frames in the open block
  double total_sum = 0;                // every frame's mean square, summed
  std::uint64_t total_frames = 0;
  float peak = 0;              // largest sample magnitude, linear
  bool block_all_zero = true;  // the open block has held exact zeros only
};

// `channels` of 0 counts as 1; a `rate` below 1 (or not a number) counts as 1 frame per second.
BookMeter new_book_meter(std::size_t channels, double rate, std::optional<double> pause_limit_secs);

// Takes interleaved samples of any length. A call's samples are read as whole frames from its start; a shorter group
// at its end counts as a frame of its own, so callers hand over whole frames.
void book_meter_push(BookMeter& meter, std::span<const float> samples);

// Closes the last block (kept only when it is at least half a block long; it counts in the overall level either way)
// and gives the file's facts.
BookFacts book_meter_finish(BookMeter&& meter);

}  // namespace vorn::delivery
