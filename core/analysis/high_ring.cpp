/*
 * Measures how concentrated and how steady a sound's energy between 3 and 12 kHz is. The
 * constructor turns the band limits into bin numbers and a quota of spectra, add() appends the
 * band's power of each accepted spectrum to one flat array, and finish() cuts that array back into
 * rows of bins_wanted_ values. Spectra must arrive in time order, because a row's position is its
 * only time mark and rows before the loudest are left out of both shares.
 */
#include "core/analysis/high_ring.hpp"

#include <algorithm>
#include <cmath>
#include <functional>

namespace vorn::analysis {

namespace {

constexpr double kLowestHz = 3000.0;
constexpr double kHighestHz = 12000.0;
constexpr double kHeardSecs = 2.0;
constexpr std::size_t kPeakBins = 16;
constexpr std::size_t kHeldBins = 8;
constexpr double kWithinShare = 1e-3;  // 30 dB below the loudest spectrum
constexpr double kSilentPower = 1e-12;

// The sum of the `count` largest of `values`.
double sum_of_largest(std::span<const float> values, std::size_t count, std::vector<float>& scratch) {
  scratch.assign(values.begin(), values.end());
  count = std::min(count, scratch.size());
  // Partitioning is enough for a sum: the largest `count` values end up in front, in no set order.
  // When `count` equals the size, the position is end() and all values are added.
  std::ranges::nth_element(scratch, scratch.begin() + static_cast<std::ptrdiff_t>(count), std::greater<>());
  double sum = 0;
  for (std::size_t i = 0; i < count; ++i) sum += static_cast<double>(scratch[i]);
  return sum;
}

}  // namespace

HighRingMeter::HighRingMeter(std::uint32_t sample_rate, std::size_t fft_size) {
  const double rate = static_cast<double>(std::max<std::uint32_t>(1, sample_rate));
  const double bin_hz = rate / static_cast<double>(std::max<std::size_t>(1, fft_size));
  const std::size_t nyquist = fft_size / 2;
  // Rounding up starts the band at the first bin not below 3 kHz and excludes the end bin. At
  // 48000 Hz and 4096 samples a bin is 11.72 Hz wide, so the band is bins 256 to 1023 and the
  // quota is ceil(23.4) = 24 spectra.
  first_bin_ = std::min(nyquist, static_cast<std::size_t>(std::ceil(kLowestHz / bin_hz)));
  end_bin_ = std::min(nyquist, static_cast<std::size_t>(std::ceil(kHighestHz / bin_hz)));
  bins_wanted_ = end_bin_ > first_bin_ ? end_bin_ - first_bin_ : 0;
  // The spectra that start within the heard seconds.
  spectra_wanted_ =
      static_cast<std::size_t>(std::ceil(kHeardSecs * rate / static_cast<double>(std::max<std::size_t>(1, fft_size))));
}

void HighRingMeter::add(std::span<const std::complex<float>> spectrum) {
  // A rejected spectrum leaves the count alone, so power_ holds exactly spectra_kept_ *
  // bins_wanted_ values, as the slicing in finish() requires.
  if (bins_wanted_ == 0 || spectra_kept_ >= spectra_wanted_ || spectrum.size() < end_bin_) return;
  for (std::size_t k = first_bin_; k < end_bin_; ++k) power_.push_back(std::norm(spectrum[k]));
  ++spectra_kept_;
}

HighRing HighRingMeter::finish() const {
  HighRing ring;
  if (spectra_kept_ == 0) return ring;
  const std::span<const float> all(power_);
  const auto bins_of = [&](std::size_t s) { return all.subspan(s * bins_wanted_, bins_wanted_); };
  std::vector<double> energy(spectra_kept_);
  for (std::size_t s = 0; s < spectra_kept_; ++s) {
    for (const float p : bins_of(s)) energy[s] += static_cast<double>(p);
  }
  const std::size_t loudest = static_cast<std::size_t>(std::ranges::max_element(energy) - energy.begin());
  // The negated test also returns zeros when the chosen energy is NaN, and passing it means the
  // divisions below have a positive divisor.
  if (!(energy[loudest] > kSilentPower * static_cast<double>(bins_wanted_))) return ring;

  // The loudest spectrum's strongest bins, whose share the later spectra are asked for.
  std::vector<std::size_t> strongest(bins_wanted_);
  for (std::size_t k = 0; k < bins_wanted_; ++k) strongest[k] = k;
  const auto loud = bins_of(loudest);
  const std::size_t held = std::min(kHeldBins, bins_wanted_);
  std::ranges::partial_sort(
      strongest, strongest.begin() + static_cast<std::ptrdiff_t>(held),
      [&](std::size_t a, std::size_t b) { return loud[a] > loud[b] || (loud[a] == loud[b] && a < b); });
  const auto held_share = [&](std::size_t s) {
    double sum = 0;
    for (std::size_t i = 0; i < held; ++i) sum += static_cast<double>(bins_of(s)[strongest[i]]);
    return sum / energy[s];
  };

  std::vector<float> scratch;
  double weighed = 0;
  double weight = 0;
  double later_share = 0;
  std::size_t later = 0;
  for (std::size_t s = loudest; s < spectra_kept_; ++s) {
    // A quieter spectrum is skipped without ending the walk, so a later one that rises again still
    // counts. The loudest passes its own test, which keeps `weight` above zero.
    if (!(energy[s] >= kWithinShare * energy[loudest])) continue;
    // Summing peaks and energies separately weighs each spectrum by its energy: peaks 8 of 10 and
    // 1 of 2 give 9 / 12 = 0.75, not the plain mean 0.65. `hold` below is a plain mean instead.
    weighed += sum_of_largest(bins_of(s), kPeakBins, scratch);
    weight += energy[s];
    if (s > loudest) {
      later_share += held_share(s);
      ++later;
    }
  }
  ring.peak_share = static_cast<float>(std::clamp(weighed / weight, 0.0, 1.0));
  const double hold = later > 0 ? later_share / static_cast<double>(later) : held_share(loudest);
  ring.hold = static_cast<float>(std::clamp(hold, 0.0, 1.0));
  return ring;
}

}  // namespace vorn::analysis
