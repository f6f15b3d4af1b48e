#pragma once

// The tonal balance of stereo audio and its loudness, as the stem render profiles and the join checks compare
// them: the spectral shape of a stretch (24 band levels in dB, equally spaced in log frequency from 60 Hz, with
// their mean removed so that stretches compare by shape whatever their loudness), the change of shape across a
// point, and the K-weighted loudness of one block. None of them fails: too short a stretch has no shape (and no
// tone change), too short a block reads -120 LUFS.

#include <array>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <optional>
#include <span>
#include <unordered_map>
#include <utility>
#include <vector>

#include "core/audio/fft.hpp"
#include "core/structure/stem_pass.hpp"

namespace vorn::cutdown {

using structure::StereoFrame;

inline constexpr std::size_t kShapeBands = 24;
// The shortest stretch that has a shape.
inline constexpr std::int64_t kShortestShapeFrames = 1024;

// Band levels from low to high, their mean removed; a band more than 60 dB below the loudest (or silent) is NaN.
using SpectralShape = std::array<double, kShapeBands>;

// One caller's FFT plans and Hann windows, reused while the same stretch lengths recur (a track's bars have few
// distinct lengths). Created empty and handed to every shape and tone measurement of one caller on one thread;
// never shared between threads. At most 32 window lengths are kept: the 33rd starts the windows and the plans
// over.
class ShapeScratch {
 public:
  static constexpr std::size_t kMaxWindows = 32;

  std::size_t window_count() const { return windows_.size(); }
  std::size_t plan_count() const { return plans_.size(); }

  // The Hann window 0.5 - 0.5·cos(2πi/(n-1)) of length n (above 1), made on first need; making a 33rd length
  // first drops every window and plan kept so far.
  const std::vector<double>& hann_window(std::size_t n);
  // The forward FFT plan of size n, planned on first need and kept with the windows.
  const audio::FftPlan& forward_plan(std::size_t n);

 private:
  std::vector<std::pair<std::size_t, std::shared_ptr<const std::vector<double>>>> windows_;
  std::unordered_map<std::size_t, std::shared_ptr<const audio::FftPlan>> plans_;
};

// The shape of frames [start, end), the range first cut to the frames there are; no shape for fewer than 1,024
// frames. Pure silence gives 24 NaN values.
[[nodiscard]] std::optional<SpectralShape> spectral_shape(ShapeScratch& scratch, std::span<const StereoFrame> frames,
                                                          std::uint32_t rate, std::int64_t start, std::int64_t end);

// How much the shape changes across `seconds` (rounded to the nearest frame, halves to even), in dB: the mean
// absolute difference of the bands both sides have, between the shapes of 30 to 500 ms before and 30 to 500 ms
// after. 0 when either side has no shape or no band in common.
[[nodiscard]] double tone_change_at(std::span<const StereoFrame> frames, std::uint32_t rate, double seconds,
                                    ShapeScratch& scratch);

// The K-weighted loudness of the block in LUFS, both channels filtered from rest at its start; -120 for a block
// shorter than 50 ms.
[[nodiscard]] double block_loudness(std::span<const StereoFrame> block, std::uint32_t rate);

}  // namespace vorn::cutdown
