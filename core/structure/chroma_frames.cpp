#include "core/structure/chroma_frames.hpp"

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <numbers>

namespace vorn::structure {
namespace {

constexpr std::size_t kSize = 4096;  // transform points
constexpr std::size_t kHalf = kSize / 2;
constexpr std::size_t kHalfBits = 11;  // log2(kHalf)
constexpr std::size_t kHop = 2205;     // 0.1 s at the analysis rate
constexpr double kHighestHz = 2000.0;
constexpr double kReferenceA = 440.0;
// Bins on each side of a bin whose level, with its own, makes the floor it has to stand above.
constexpr std::size_t kFloorReach = 8;

enum class Weighting { logarithmic, power, above_floor };

struct ChromaBin {
  std::size_t bin;
  std::size_t pitch_class;
};

// The bins from `lowest_hz` to 2,000 Hz and the pitch class of each: the nearest equal-tempered semitone to the
// bin's frequency, counted from A = 440 Hz and shifted so that C is 0.
std::vector<ChromaBin> chroma_bins(double lowest_hz) {
  std::vector<ChromaBin> bins;
  for (std::size_t k = 0; k < kSize / 2; ++k) {
    const double hz = static_cast<double>(k) * static_cast<double>(kAnalysisRate) * 0x1p-12;
    if (hz < lowest_hz || hz > kHighestHz) continue;
    // nearbyint rounds in the current mode, which is to nearest with halves to even unless someone changed it.
    const auto semitones = static_cast<std::int64_t>(std::nearbyint(12.0 * std::log2(hz / kReferenceA)));
    std::int64_t pitch_class = (semitones + 9) % 12;
    if (pitch_class < 0) pitch_class += 12;
    bins.push_back({k, static_cast<std::size_t>(pitch_class)});
  }
  return bins;
}

// The 4,096-point forward transform (e^-i, unscaled) of a real frame in double precision, done as a 2,048-point
// complex transform of the even samples as real parts and the odd ones as imaginary parts, whose halves are then
// parted: the same spectrum for half the work. Twiddles and the bit-reversed order are worked out once when it is
// made. The butterflies are written out in real arithmetic: std::complex multiplication checks for infinities
// on every product, which would cost more than the transform itself.
class RealTransform {
 public:
  RealTransform() : cos_(kHalf), sin_(kHalf), reversed_(kHalf), re_(kHalf), im_(kHalf) {
    for (std::size_t k = 0; k < kHalf; ++k) {
      const double angle = -2.0 * std::numbers::pi * static_cast<double>(k) / static_cast<double>(kSize);
      cos_[k] = std::cos(angle);
      sin_[k] = std::sin(angle);
    }
    for (std::size_t i = 0; i < kHalf; ++i) {
      std::size_t r = 0;
      for (std::size_t b = 0; b < kHalfBits; ++b) r |= ((i >> b) & 1U) << (kHalfBits - 1 - b);
      reversed_[i] = r;
    }
  }

  // The magnitude of bins 0 .. `bins` - 1 (at most 2,048) of the frame's spectrum.
  void magnitudes(std::span<const double> frame, std::size_t bins, std::vector<double>& out) {
    for (std::size_t i = 0; i < kHalf; ++i) {
      re_[reversed_[i]] = frame[2 * i];
      im_[reversed_[i]] = frame[2 * i + 1];
    }
    // Stage twiddles of the 2,048-point transform are every other one of the 4,096-point table.
    for (std::size_t length = 2; length <= kHalf; length *= 2) {
      const std::size_t half = length / 2;
      const std::size_t stride = 2 * (kHalf / length);
      for (std::size_t start = 0; start < kHalf; start += length) {
        for (std::size_t j = 0; j < half; ++j) {
          const double c = cos_[j * stride];
          const double s = sin_[j * stride];
          const std::size_t a = start + j;
          const std::size_t b = a + half;
          const double odd_re = c * re_[b] - s * im_[b];
          const double odd_im = c * im_[b] + s * re_[b];
          re_[b] = re_[a] - odd_re;
          im_[b] = im_[a] - odd_im;
          re_[a] += odd_re;
          im_[a] += odd_im;
        }
      }
    }
    // With Z the packed transform, X(k) = E(k) + W^k·O(k), where E(k) = (Z(k) + conj Z(-k)) / 2 is the even
    // samples' spectrum and O(k) = (Z(k) - conj Z(-k)) / 2i the odd ones', W = e^(-2πi/4096).
    out.resize(bins);
    for (std::size_t k = 0; k < bins; ++k) {
      const std::size_t mirror = (kHalf - k) % kHalf;
      const double zr = re_[k];
      const double zi = im_[k];
      const double mr = re_[mirror];
      const double mi = -im_[mirror];
      const double even_re = 0.5 * (zr + mr);
      const double even_im = 0.5 * (zi + mi);
      const double odd_re = 0.5 * (zi - mi);
      const double odd_im = -0.5 * (zr - mr);
      const double x_re = even_re + cos_[k] * odd_re - sin_[k] * odd_im;
      const double x_im = even_im + cos_[k] * odd_im + sin_[k] * odd_re;
      out[k] = std::hypot(x_re, x_im);
    }
  }

 private:
  std::vector<double> cos_;
  std::vector<double> sin_;
  std::vector<std::size_t> reversed_;
  std::vector<double> re_;
  std::vector<double> im_;
};

// A symmetric Hann window, zero at both ends, computed in double precision and kept in single.
std::vector<float> hann_window() {
  std::vector<float> window(kSize);
  for (std::size_t i = 0; i < kSize; ++i) {
    const double phase = 2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(kSize - 1);
    window[i] = static_cast<float>(0.5 - 0.5 * std::cos(phase));
  }
  return window;
}

// The median of ln(1 + 100·m) over bins k - 8 .. k + 8 for every bin k that `bins` uses, in its order.
void floors(std::span<const double> logs, std::span<const ChromaBin> bins, std::vector<double>& out) {
  std::array<double, 2 * kFloorReach + 1> around{};
  out.resize(bins.size());
  for (std::size_t i = 0; i < bins.size(); ++i) {
    const std::size_t k = bins[i].bin;
    std::copy_n(logs.begin() + static_cast<std::ptrdiff_t>(k - kFloorReach), around.size(), around.begin());
    std::nth_element(around.begin(), around.begin() + kFloorReach, around.end());
    out[i] = around[kFloorReach];
  }
}

ChromaFrames frames_of(std::span<const float> signal, Weighting weighting) {
  const std::vector<float> window = hann_window();
  const std::vector<ChromaBin> bins = chroma_bins(weighting == Weighting::power ? 80.0 : 55.0);
  RealTransform transform;
  std::vector<double> frame(kSize);
  // The floor of the top used bin reaches 8 bins past it; the lowest used bin (11) has its 8 below.
  const std::size_t reach = weighting == Weighting::above_floor ? kFloorReach : 0;
  std::vector<double> magnitude(bins.empty() ? 0 : bins.back().bin + 1 + reach);
  std::vector<double> logs(magnitude.size());
  std::vector<double> floor;

  const std::size_t n = signal.size();
  const std::size_t frames = n / kHop + 1;
  ChromaFrames out;
  out.frames.resize(frames);
  for (std::size_t t = 0; t < frames; ++t) {
    // Window position i reads sample 2205·t - 2048 + i; positions outside the signal read 0.
    const std::size_t centre = kHop * t;
    const std::size_t first_inside = centre >= kSize / 2 ? 0 : kSize / 2 - centre;
    const std::size_t end_inside = std::min(kSize, n + kSize / 2 - centre);
    for (std::size_t i = 0; i < kSize; ++i) {
      float value = 0.0f;
      if (i >= first_inside && i < end_inside) value = window[i] * signal[centre + i - kSize / 2];
      frame[i] = static_cast<double>(value);
    }
    transform.magnitudes(frame, magnitude.size(), magnitude);

    std::array<double, 12>& sums = out.frames[t];
    sums.fill(0.0);
    if (weighting == Weighting::above_floor) {
      for (std::size_t k = 0; k < magnitude.size(); ++k) logs[k] = std::log(1.0 + 100.0 * magnitude[k]);
      floors(logs, bins, floor);
      for (std::size_t i = 0; i < bins.size(); ++i) {
        sums[bins[i].pitch_class] += std::max(0.0, logs[bins[i].bin] - floor[i]);
      }
      continue;
    }
    for (const ChromaBin& bin : bins) {
      const double m = magnitude[bin.bin];
      sums[bin.pitch_class] += weighting == Weighting::power ? m * m : std::log(1.0 + 100.0 * m);
    }
  }
  return out;
}

}  // namespace

ChromaFrames chroma_frames(std::span<const float> signal, bool power) {
  return frames_of(signal, power ? Weighting::power : Weighting::logarithmic);
}

ChromaFrames harmony_frames(std::span<const float> signal) { return frames_of(signal, Weighting::above_floor); }

}  // namespace vorn::structure
