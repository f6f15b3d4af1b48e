#include "core/structure/band_filters.hpp"

#include <algorithm>
#include <cmath>
#include <complex>
#include <numbers>
#include <utility>

#include "core/structure/envelope.hpp"
#include "core/structure/numeric.hpp"

namespace vorn::structure {
namespace {

using Complex = std::complex<double>;

// Poles and zeros of a filter with its gain, in the analog plane until `to_digital` maps them.
struct ZeroPoleGain {
  std::vector<Complex> zeros;
  std::vector<Complex> poles;
  double gain = 1.0;
};

constexpr double kOnAxis = 1e-12;       // an imaginary part this small counts as a real pole
constexpr std::size_t kOnsetOrder = 4;  // every band of the onset envelopes
constexpr std::size_t kOnsetWindow = 441;

// The prewarped analog frequency of an edge for the bilinear transform with constant 4 (fs taken as 2).
double prewarp(double hz, double sample_rate) {
  return 4.0 * std::tan((hz / (sample_rate / 2.0)) * std::numbers::pi * 0.5);
}

// The unit-cutoff analog Butterworth prototype: poles on the left half of the unit circle, no zeros.
std::vector<Complex> prototype_poles(std::size_t order) {
  std::vector<Complex> poles;
  const auto n = static_cast<double>(order);
  for (std::size_t k = 0; k < order; ++k) {
    const double theta = std::numbers::pi * (2.0 * static_cast<double>(k) + 1.0 - n) / (2.0 * n);
    poles.push_back(-Complex(std::cos(theta), std::sin(theta)));
  }
  return poles;
}

ZeroPoleGain analog_band(const std::vector<Complex>& prototype, const Band& band, double sample_rate) {
  ZeroPoleGain out;
  const auto order = static_cast<double>(prototype.size());
  if (const auto* low_pass = std::get_if<LowPass>(&band)) {
    const double w = prewarp(low_pass->cutoff_hz, sample_rate);
    for (const Complex& p : prototype) out.poles.push_back(p * w);
    out.gain = std::pow(w, order);
  } else if (const auto* high_pass = std::get_if<HighPass>(&band)) {
    const double w = prewarp(high_pass->cutoff_hz, sample_rate);
    Complex product = 1.0;
    for (const Complex& p : prototype) {
      out.poles.push_back(w / p);
      product *= -p;
    }
    out.zeros.assign(prototype.size(), Complex(0.0));
    out.gain = (1.0 / product).real();
  } else {
    const auto& band_pass = std::get<BandPass>(band);
    const double w1 = prewarp(band_pass.low_hz, sample_rate);
    const double w2 = prewarp(band_pass.high_hz, sample_rate);
    const double width = w2 - w1;
    const double centre = std::sqrt(w1 * w2);
    const double centre_squared = centre * centre;
    for (const Complex& p : prototype) {
      const Complex q = p * width / 2.0;
      const Complex root = std::sqrt(q * q - centre_squared);
      out.poles.push_back(q + root);
      out.poles.push_back(q - root);
    }
    out.zeros.assign(prototype.size(), Complex(0.0));
    out.gain = std::pow(width, order);
  }
  return out;
}

// The bilinear transform with constant 4; zeros at -1 make up the zeros' count to the poles'.
ZeroPoleGain to_digital(const ZeroPoleGain& analog) {
  ZeroPoleGain out;
  Complex zero_product = 1.0;
  Complex pole_product = 1.0;
  for (const Complex& z : analog.zeros) {
    out.zeros.push_back((4.0 + z) / (4.0 - z));
    zero_product *= 4.0 - z;
  }
  for (const Complex& p : analog.poles) {
    out.poles.push_back((4.0 + p) / (4.0 - p));
    pole_product *= 4.0 - p;
  }
  while (out.zeros.size() < out.poles.size()) out.zeros.emplace_back(-1.0);
  out.gain = analog.gain * (zero_product / pole_product).real();
  return out;
}

std::vector<FilterSection> sections_of(const ZeroPoleGain& digital) {
  std::vector<Complex> complex_poles;
  std::vector<double> real_poles;
  for (const Complex& p : digital.poles) {
    if (p.imag() > kOnAxis) {
      complex_poles.push_back(p);
    } else if (p.imag() >= -kOnAxis) {
      real_poles.push_back(p.real());
    }
  }
  // Poles nearest the unit circle, the most resonant, go last, where the signal reaching them is already shaped.
  std::stable_sort(complex_poles.begin(), complex_poles.end(),
                   [](const Complex& a, const Complex& b) { return std::abs(a) < std::abs(b); });

  std::vector<double> zeros;
  for (const Complex& z : digital.zeros) zeros.push_back(z.real());
  std::sort(zeros.begin(), zeros.end());
  std::vector<std::pair<std::optional<double>, std::optional<double>>> zero_pairs;
  std::vector<double> positive;
  std::vector<double> other;
  for (const double z : zeros) (z > 0.0 ? positive : other).push_back(z);
  if (!positive.empty() && !other.empty()) {
    // A zero at +1 with one at -1 in each section: every section then blocks both ends of the band.
    for (std::size_t i = 0; i < std::max(positive.size(), other.size()); ++i) {
      zero_pairs.emplace_back(i < positive.size() ? std::optional(positive[i]) : std::nullopt,
                              i < other.size() ? std::optional(other[i]) : std::nullopt);
    }
  } else {
    for (std::size_t i = 0; i < zeros.size(); i += 2) {
      zero_pairs.emplace_back(zeros[i], i + 1 < zeros.size() ? std::optional(zeros[i + 1]) : std::nullopt);
    }
  }

  std::vector<FilterSection> sections;
  for (const Complex& p : complex_poles) {
    sections.push_back({.a1 = -2.0 * p.real(), .a2 = p.real() * p.real() + p.imag() * p.imag()});
  }
  for (std::size_t i = 0; i < real_poles.size(); i += 2) {
    if (i + 1 < real_poles.size()) {
      sections.push_back({.a1 = -(real_poles[i] + real_poles[i + 1]), .a2 = real_poles[i] * real_poles[i + 1]});
    } else {
      sections.push_back({.a1 = -real_poles[i], .a2 = 0.0});
    }
  }
  for (std::size_t i = 0; i < sections.size() && i < zero_pairs.size(); ++i) {
    const auto& [first, second] = zero_pairs[i];
    if (first && second) {
      sections[i].b1 = -(*first + *second);
      sections[i].b2 = *first * *second;
    } else if (first || second) {
      sections[i].b1 = -(first ? *first : *second);
    }
  }
  if (!sections.empty()) {
    sections[0].b0 *= digital.gain;
    sections[0].b1 *= digital.gain;
    sections[0].b2 *= digital.gain;
  }
  return sections;
}

// Each section in turn over the whole signal, forward once from rest, in transposed direct form II.
std::vector<float> filtered(std::span<const float> signal, const std::vector<FilterSection>& sections) {
  std::vector<double> work(signal.begin(), signal.end());
  for (const FilterSection& s : sections) {
    double s1 = 0.0;
    double s2 = 0.0;
    for (double& x : work) {
      const double y = s.b0 * x + s1;
      s1 = s.b1 * x - s.a1 * y + s2;
      s2 = s.b2 * x - s.a2 * y;
      x = y;
    }
  }
  return {work.begin(), work.end()};
}

}  // namespace

std::vector<FilterSection> butterworth_sections(std::size_t order, const Band& band, double sample_rate) {
  return sections_of(to_digital(analog_band(prototype_poles(order), band, sample_rate)));
}

std::vector<double> band_onset_envelope(std::span<const float> signal, std::optional<double> low_cutoff_hz,
                                        std::optional<double> high_cutoff_hz) {
  const auto rate = static_cast<double>(kAnalysisRate);
  std::optional<Band> band;
  if (low_cutoff_hz && high_cutoff_hz) {
    band = BandPass{*low_cutoff_hz, *high_cutoff_hz};
  } else if (low_cutoff_hz) {
    band = HighPass{*low_cutoff_hz};
  } else if (high_cutoff_hz) {
    band = LowPass{*high_cutoff_hz};
  }
  if (!band) return positive_diff(rms_db_envelope(signal, kOnsetWindow));
  const std::vector<float> in_band = filtered(signal, butterworth_sections(kOnsetOrder, *band, rate));
  return positive_diff(rms_db_envelope(in_band, kOnsetWindow));
}

}  // namespace vorn::structure
