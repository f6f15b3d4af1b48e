#pragma once

// Digital Butterworth filters as second-order sections, and the onset envelope of one frequency band of a mono
// 22,050 Hz analysis signal: how sharply the band's level rises from one 20 ms frame to the next. The analysis
// follows the drums by three bands of order 4: low-pass 120 Hz, band-pass 1,500 to 5,000 Hz, high-pass 80 Hz.

#include <cstddef>
#include <optional>
#include <span>
#include <variant>
#include <vector>

namespace vorn::structure {

// y(t) = b0·x(t) + b1·x(t-1) + b2·x(t-2) - a1·y(t-1) - a2·y(t-2); a0 is always 1. A filter is a list of sections
// applied one after the other, its overall gain carried by the first section's numerator.
struct FilterSection {
  double b0 = 1.0;
  double b1 = 0.0;
  double b2 = 0.0;
  double a0 = 1.0;
  double a1 = 0.0;
  double a2 = 0.0;
};

struct LowPass {
  double cutoff_hz = 0.0;
};
struct HighPass {
  double cutoff_hz = 0.0;
};
struct BandPass {
  double low_hz = 0.0;
  double high_hz = 0.0;
};
using Band = std::variant<LowPass, HighPass, BandPass>;

// The Butterworth filter of `order` for the band at `sample_rate` Hz: order/2 sections (rounded up) for a low- or
// high-pass, `order` for a band-pass, the sections whose poles lie nearest the unit circle last.
[[nodiscard]] std::vector<FilterSection> butterworth_sections(std::size_t order, const Band& band, double sample_rate);

// The rise in dB of the band's 441-sample level envelope at every 20 ms frame (floor(n/441)+1 values, 0 first and
// wherever the level falls). Both cut-offs give a band-pass between them, only the low one a high-pass, only the
// high one a low-pass, neither no filtering; the filter is order 4 and runs forward once, so its delay stays in.
[[nodiscard]] std::vector<double> band_onset_envelope(std::span<const float> signal,
                                                      std::optional<double> low_cutoff_hz,
                                                      std::optional<double> high_cutoff_hz);

}  // namespace vorn::structure
