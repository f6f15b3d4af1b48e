#pragma once

// The small measurements of a stem's audio by which the edit renderer and its endings decide where and how to
// cut: the sharpest drum hit near a bar line, block levels, the level at which a stem counts as active, whether a
// sound keeps ringing after a cut, whether a carried tail would be heard over what comes in, and whether a lead is
// still sounding at a cut; with the stem's mono copy and the end-fade curve they share. Every one is a pure
// function of its arguments. Frame positions from times are truncated here (negative and NaN giving 0) unless a
// function says otherwise; mean squares are summed in 64-bit floats.

#include <cstddef>
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/structure/stem_pass.hpp"

namespace vorn::cutdown {

using structure::StereoFrame;

// Where, in seconds of the track, the drum hit whose attack rises most sharply within 40 ms either side of
// `seconds` begins to sound in the drum stems' mono sum: the start of the millisecond before the first of those
// leading up to that rise that already sound at a quarter of the way from the quietest millisecond before it to
// the hit's peak, passing over dips of fewer than three milliseconds below that level (a hit's own cycles) but
// never back past the quietest millisecond. None with no drum stem, no rise of more than 0.02 between
// neighbouring milliseconds, when the window would start before the first frame, or when the first drum stem ends
// inside it. Each stem adds only the frames it has.
[[nodiscard]] std::optional<double> drum_attack_start(std::span<const std::span<const StereoFrame>> drum_stems,
                                                      std::uint32_t rate, double seconds);

// The offset in seconds from `seconds` of the sharpest attack of the drum stems' mono sum within 40 ms either
// side of it: 3 ms before the hit begins (`drum_attack_start`), so that a cut there falls just before it; 0 where
// that finds no hit.
[[nodiscard]] double drum_onset_offset(std::span<const std::span<const StereoFrame>> drum_stems, std::uint32_t rate,
                                       double seconds);

// The power level 10·log10(mean square + 10^-12) of every whole block of `block` samples (above 0), in order; a
// trailing partial block is dropped.
[[nodiscard]] std::vector<double> block_power_db(std::span<const float> mono, std::size_t block);

// The level above which a stem counts as active: 30 dB below the 95th percentile of its 20 ms block levels above
// -100 dB, never below -60 dB (which a silent stem gets).
[[nodiscard]] double activity_threshold_db(std::span<const float> mono, std::uint32_t rate);

// The end-fade curve at step i of n: a quarter cosine shaped by a fall of 48 dB over its length,
// cos(π/2·x)·10^(-48/20·x) with x = i / max(n, 1).
[[nodiscard]] double end_fade_gain(std::size_t i, std::size_t n);

// Multiplies gains[first] ... gains[end - 1] by the end-fade curve over that range (first ≤ end ≤ gains.size());
// an empty range changes nothing.
void end_fade(std::span<float> gains, std::size_t first, std::size_t end);

// (left + right) × 0.5 of every frame, in 32-bit floats.
[[nodiscard]] std::vector<float> mono_mixdown(std::span<const StereoFrame> frames);

// A stem's mono copy, made the first time a render asks for it and kept until the holder goes with that stem's
// render. The frames must outlive it.
class LazyMonoMixdown {
 public:
  explicit LazyMonoMixdown(std::span<const StereoFrame> frames) : frames_(frames) {}

  std::span<const float> samples();

 private:
  std::span<const StereoFrame> frames_;
  std::optional<std::vector<float>> mono_;
};

// How long in seconds the stem keeps ringing after a cut at `cut_seconds`, or 0: 0 when the 20 ms before the cut
// are below -70 dB or the sound is still held within 3 dB 50 ms after it; otherwise the time to the first 5 ms
// block more than 3 dB above the level before the cut (the next attack), or to the end of a 600 ms window.
[[nodiscard]] double ringing_tail_at_cut(std::span<const StereoFrame> stem, std::uint32_t rate, double cut_seconds);

// Whether a tail of `tail_seconds` carried from `outgoing_end` (frame) would be heard over the same stem's
// incoming material from `incoming_start` (frame): only when the tail is at least 6 dB louder than what comes in,
// both as plain RMS over the tail's length. A tail shorter than one frame is never carried.
[[nodiscard]] bool tail_outweighs_incoming(std::span<const StereoFrame> stem, std::uint32_t rate,
                                           std::int64_t incoming_start, std::int64_t outgoing_end, double tail_seconds);

// Whether a lead stem is still sounding in the 20 ms before a cut: above its activity threshold and within 20 dB
// of its usual active level (90th percentile of its active 20 ms blocks) in the 4 s around the cut.
[[nodiscard]] bool lead_sounding_at_cut(std::span<const float> lead_mono, std::uint32_t rate, double threshold_db,
                                        double cut_seconds);

}  // namespace vorn::cutdown
