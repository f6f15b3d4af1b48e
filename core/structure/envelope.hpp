#pragma once

// The frame-domain routines of the analysis: the RMS level envelope of a mono analysis signal in dB on the 20 ms
// frame grid, the percentile that sets thresholds from envelopes, the activity mask of a stem or group, and the
// small sequence operations the stages apply to envelopes and masks. All of them are pure: they return new
// sequences, keep no state and never fail on ordinary input.

#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::structure {

// One flag per frame (one byte each, 0 or 1), set where a stem or group is taken to be playing.
using ActivityMask = std::vector<std::uint8_t>;

// What silence reads in an envelope: 20·log10(10^-6 + 10^-9) dB.
inline constexpr double kSilenceDb = -119.99131845041363;

// The RMS level in dB of every frame of a 22,050 Hz signal of n samples: floor(n/441)+1 frames, frame j the mean
// square over the `window` samples from 441·j - window/2 on. Samples outside the signal read 0 and still count in
// the mean, so the first and last frames read lower than the signal around them. A window of 0 reads silence.
// The analysis uses 882 samples (two hops: neighbouring frames overlap by half).
[[nodiscard]] std::vector<double> rms_db_envelope(std::span<const float> signal, std::size_t window);

// The p-th percentile (0 to 100) with linear interpolation between neighbouring ranks; NaN for no values. NaN
// values sort to the ends by their sign bit.
[[nodiscard]] double percentile(std::span<const double> values, double p);

// Frames within 30 dB of the envelope's own loud level (its 95th percentile over frames above -100 dB) and above
// -60 dB in any case. NaN levels are inactive.
[[nodiscard]] ActivityMask active_mask(std::span<const double> envelope_db);

// Every set frame widened by `radius` frames to each side.
[[nodiscard]] ActivityMask dilate_mask(std::span<const std::uint8_t> mask, std::size_t radius);

// The rises from each value to the next: 0 first, then max(v(i) - v(i-1), 0), a NaN difference giving 0.
[[nodiscard]] std::vector<double> positive_diff(std::span<const double> values);

// The largest of the `window` values starting window/2 before each index, edge values repeated beyond the ends.
// NaN values are skipped; a window of only NaN values, or of none, gives minus infinity.
[[nodiscard]] std::vector<double> moving_max(std::span<const double> values, std::size_t window);

// The value of rank floor(window·p/100) (0-based, capped at window - 1, no interpolation) among the same window as
// `moving_max`'s. `window` is at least 1.
[[nodiscard]] std::vector<double> moving_percentile(std::span<const double> values, double p, std::size_t window);

// (v - mean) / (population standard deviation + 10^-9); fewer than two values give zeros.
[[nodiscard]] std::vector<double> zscore(std::span<const double> values);

// The population standard deviation; NaN for no values.
[[nodiscard]] double std_dev(std::span<const double> values);

// The index of the first largest value; a NaN never wins, but a NaN at index 0 stays. At least one value.
[[nodiscard]] std::size_t argmax(std::span<const double> values);

// The frame of time t (seconds) on a grid of `frames` frames: t·50 rounded with halves to even, clamped to
// 0 .. max(frames - 1, 0). NaN gives frame 0.
[[nodiscard]] std::size_t frame_at(double seconds, std::size_t frames);

}  // namespace vorn::structure
