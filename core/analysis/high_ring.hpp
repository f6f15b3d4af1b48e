#pragma once

// How a sound's high band rings: whether its energy from 3 to 12 kHz sits in a few narrow partials that last, as
// a tambourine's jingles or a ride's plate ring, or is spread as noise whose loudest bins move from one spectrum to
// the next, as a closed hat's. A hat and a single jingle strike have the same envelope and the same tone bands;
// this is where they part. Measured on the 4096-sample spectra the scan already takes, over the first two seconds.

#include <complex>
#include <cstdint>
#include <span>
#include <vector>

namespace vorn::analysis {

struct HighRing {
  // 0-1: the share of the band's energy in its 16 strongest bins, over the spectra from the loudest one on while
  // they stay within 30 dB of it, each weighed by its energy.
  float peak_share = 0;
  // 0-1: the share the loudest spectrum's 8 strongest bins still hold in those later spectra, on average (in the
  // loudest spectrum itself when none comes later).
  float hold = 0;

  bool operator==(const HighRing&) const = default;
};

// Fed each spectrum of a file in order; keeps the band's bins of those that start in the first two seconds.
class HighRingMeter {
 public:
  // `fft_size` is the spectra's length in samples.
  HighRingMeter(std::uint32_t sample_rate, std::size_t fft_size);

  // One spectrum of fft_size / 2 + 1 bins (fewer are ignored).
  void add(std::span<const std::complex<float>> spectrum);

  // All zeros when the band was silent or the rate leaves no band.
  [[nodiscard]] HighRing finish() const;

 private:
  std::size_t first_bin_ = 0;
  std::size_t end_bin_ = 0;
  std::size_t bins_wanted_ = 0;
  std::size_t spectra_kept_ = 0;
  std::size_t spectra_wanted_ = 0;
  std::vector<float> power_;  // the band's bins of each kept spectrum, one after another
};

}  // namespace vorn::analysis
