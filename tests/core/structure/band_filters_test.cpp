#include "core/structure/band_filters.hpp"

#include <cmath>
#include <complex>
#include <cstdint>
#include <numbers>
#include <vector>

#include <gtest/gtest.h>

#include "core/structure/envelope.hpp"

namespace vorn::structure {
namespace {

constexpr double kRate = 22050.0;

// |H| of the cascade on the unit circle at `hz`.
double gain_at(const std::vector<FilterSection>& sections, double hz) {
  const std::complex<double> z1 = std::polar(1.0, -2.0 * std::numbers::pi * hz / kRate);  // z^-1
  std::complex<double> h = 1.0;
  for (const auto& s : sections) {
    h *= (s.b0 + s.b1 * z1 + s.b2 * z1 * z1) / (s.a0 + s.a1 * z1 + s.a2 * z1 * z1);
  }
  return std::abs(h);
}

TEST(StructureBandFilters, TheAnalysisBandsHaveButterworthResponses) {
  struct Case {
    const char* name;
    Band band;
    std::size_t sections;
    std::vector<std::pair<double, double>> gains;  // Hz, |H|
  };
  const std::vector<Case> cases = {
      {"low-pass 120 Hz", LowPass{120}, 2, {{0, 1.0}, {60, 0.9981}, {120, 0.7071}, {240, 0.0623}}},
      {"high-pass 80 Hz", HighPass{80}, 2, {{20, 0.0039}, {40, 0.0624}, {80, 0.7071}, {1000, 1.0}}},
      {"band-pass 1.5 to 5 kHz",
       BandPass{1500, 5000},
       4,
       {{500, 0.0041}, {1500, 0.7071}, {5000, 0.7071}, {2700, 1.0}, {8000, 0.0092}}},
  };
  for (const auto& c : cases) {
    const auto sections = butterworth_sections(4, c.band, kRate);
    ASSERT_EQ(sections.size(), c.sections) << c.name;
    for (const auto& [hz, want] : c.gains) EXPECT_NEAR(gain_at(sections, hz), want, 5e-4) << c.name << " at " << hz;
  }
}

TEST(StructureBandFilters, SectionsPairZerosAndPutTheSharpestPolesLast) {
  struct Case {
    const char* name;
    Band band;
    std::array<double, 3> numerator;  // of every section, up to the first section's gain
  };
  const std::vector<Case> cases = {
      {"low-pass", LowPass{120}, {1, 2, 1}},
      {"high-pass", HighPass{80}, {1, -2, 1}},
      {"band-pass", BandPass{1500, 5000}, {1, 0, -1}},
  };
  for (const auto& c : cases) {
    const auto sections = butterworth_sections(4, c.band, kRate);
    double radius = 0.0;
    for (std::size_t i = 0; i < sections.size(); ++i) {
      const auto& s = sections[i];
      EXPECT_EQ(s.a0, 1.0);
      const double scale = i == 0 ? s.b0 : 1.0;
      EXPECT_NEAR(s.b0 / scale, c.numerator[0], 1e-9) << c.name << ' ' << i;
      EXPECT_NEAR(s.b1 / scale, c.numerator[1], 1e-9) << c.name << ' ' << i;
      EXPECT_NEAR(s.b2 / scale, c.numerator[2], 1e-9) << c.name << ' ' << i;
      // A complex pole pair's radius is sqrt(a2); inside the unit circle, growing section by section.
      const double r = std::sqrt(s.a2);
      EXPECT_LT(r, 1.0) << c.name << ' ' << i;
      EXPECT_GT(r, radius) << c.name << ' ' << i;
      radius = r;
    }
  }
}

TEST(StructureBandFilters, AnOddOrderEndsWithASectionOfItsOwnForTheRealPole) {
  const auto sections = butterworth_sections(3, LowPass{1000}, kRate);
  ASSERT_EQ(sections.size(), 2u);
  EXPECT_EQ(sections[1].a2, 0.0);
  EXPECT_GT(sections[1].a1, -1.0);
  EXPECT_LT(sections[1].a1, 0.0);
  EXPECT_NEAR(sections[1].b1, 1.0, 1e-12);  // the odd zero at -1 alone
  EXPECT_EQ(sections[1].b2, 0.0);
  EXPECT_NEAR(gain_at(sections, 0), 1.0, 1e-9);
  EXPECT_NEAR(gain_at(sections, 1000), std::sqrt(0.5), 1e-9);
}

// Quiet noise all through (about -65 dB, in every band) with a tone of amplitude 0.5 from sample `from` on,
// faded in over 10 ms so that its start does not click across every band.
constexpr double kFadeIn = 220.0;

std::vector<float> tone_burst(double hz, std::size_t samples, std::size_t from) {
  std::vector<float> out(samples);
  std::uint32_t state = 12345;
  for (std::size_t i = 0; i < samples; ++i) {
    state = state * 1664525u + 1013904223u;
    out[i] = static_cast<float>((static_cast<double>(state) / 4294967296.0 - 0.5) * 0.002);
    if (i >= from) {
      const auto t = static_cast<double>(i - from);
      const double fade_in = t < kFadeIn ? 0.5 - 0.5 * std::cos(std::numbers::pi * t / kFadeIn) : 1.0;
      out[i] += static_cast<float>(0.5 * fade_in * std::sin(2.0 * std::numbers::pi * hz * t / kRate));
    }
  }
  return out;
}

TEST(StructureBandOnsets, ABurstRisesInItsOwnBandOnly) {
  // The tone starts at frame 50, one second in, and holds for another second. Its tones last a whole number of
  // periods in a 441-sample window, so their level holds steady from frame to frame.
  const std::size_t start = 22050;
  struct Case {
    const char* name;
    double hz;
    std::optional<double> low;
    std::optional<double> high;
    bool heard;
  };
  const std::vector<Case> cases = {
      {"bass in the low band", 100, std::nullopt, 120, true},
      {"bass below the middle-high band", 100, 1500, 5000, false},
      {"3 kHz in the middle-high band", 3000, 1500, 5000, true},
      {"3 kHz above the low band", 3000, std::nullopt, 120, false},
      {"3 kHz in all but the lowest band", 3000, 80, std::nullopt, true},
      {"unfiltered", 3000, std::nullopt, std::nullopt, true},
  };
  for (const auto& c : cases) {
    const auto onsets = band_onset_envelope(tone_burst(c.hz, 2 * start, start), c.low, c.high);
    ASSERT_EQ(onsets.size(), 101u) << c.name;
    EXPECT_EQ(onsets[0], 0.0) << c.name;
    for (const double rise : onsets) EXPECT_GE(rise, 0.0) << c.name;
    if (!c.heard) {
      // Out of the band the onsets are those of the noise alone.
      const auto noise = band_onset_envelope(tone_burst(c.hz, 2 * start, 2 * start), c.low, c.high);
      for (std::size_t j = 45; j < 60; ++j) EXPECT_NEAR(onsets[j], noise[j], 1.0) << c.name << " frame " << j;
      continue;
    }
    double burst = 0.0;
    for (std::size_t j = 49; j < 54; ++j) burst += onsets[j];
    EXPECT_GT(burst, 40.0) << c.name;
    // Once the filter has settled the steady tone barely moves its level.
    for (std::size_t j = 60; j + 1 < onsets.size(); ++j) EXPECT_LT(onsets[j], 0.5) << c.name << " frame " << j;
  }
}

TEST(StructureBandOnsets, WithoutCutOffsItIsTheRiseOfTheSignalsOwnEnvelope) {
  const auto signal = tone_burst(440, 30000, 10000);
  EXPECT_EQ(band_onset_envelope(signal, std::nullopt, std::nullopt), positive_diff(rms_db_envelope(signal, 441)));
  EXPECT_EQ(band_onset_envelope({}, 80.0, std::nullopt), std::vector<double>{0.0});
  EXPECT_EQ(band_onset_envelope(std::vector<float>(1000, 0.0f), 1500.0, 5000.0), (std::vector<double>{0, 0, 0}));
}

}  // namespace
}  // namespace vorn::structure
