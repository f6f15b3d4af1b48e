/*
 * Averages frame data over the stretch between each pair of neighbouring bar lines, one row per
 * bar. bar_chroma finishes each row by itself, while bar_timbre first projects every bar through
 * band_projection and then standardises each coefficient across the rows, so none of its rows is
 * final before the last bar has been read. The two find their frames differently: chroma truncates
 * times at its own frame rate, timbre goes through bar_window on the envelope's grid. The cosine
 * basis is built beforehand and passed in.
 */
#include "core/structure/bar_chroma.hpp"

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <limits>
#include <numbers>

#include "core/structure/analysis_mix.hpp"
#include "core/structure/envelope.hpp"

namespace vorn::structure {
namespace {

constexpr std::size_t kPitchClasses = 12;
constexpr std::size_t kSpectrogramBands = 128;

// floor(x) as an index: truncation toward zero, with negative values and NaN counting as 0 and values past the
// index range saturating.
std::size_t floor_index(double x) {
  // Written as a negated test so that NaN, which fails every comparison, is caught too; casting it
  // or a negative value below -1 to an unsigned index would be undefined.
  if (!(x > 0.0)) return 0;
  // Half the range leaves room for the a + 1 in bar_chroma, which would wrap to 0 from the full
  // maximum.
  if (x >= 0x1p63) return std::numeric_limits<std::size_t>::max() / 2;
  return static_cast<std::size_t>(x);
}

// A half-open range: `end` is one past the last frame read.
struct FrameWindow {
  std::size_t first = 0;
  std::size_t end = 0;
};

// The frames of the 50-a-second grid a bar covers: from `frame_at` its start line to its end line rounded the
// same way, at least one frame, and reaching the last frame only for a bar that starts there.
FrameWindow bar_window(double start, double end, std::size_t frames) {
  const std::size_t a = frame_at(start, frames);
  const std::int64_t e = nearest_index(end * kFramesPerSecond);
  std::size_t b = a + 1;
  // With 150 frames, an end line at frame 200 is cut to 149, so frame 148 is the last one read; a
  // bar starting at 149 still gets that frame through the outer max. The test for frames > 0 keeps
  // frames - 1 from wrapping.
  if (e >= 0 && frames > 0) b = std::max(std::min(static_cast<std::size_t>(e), frames - 1), a + 1);
  return {a, std::min(b, frames)};
}

}  // namespace

std::vector<std::vector<double>> bar_chroma(const ChromaFrames& chroma, std::span<const double> bars) {
  std::vector<std::vector<double>> out;
  if (bars.size() < 2) return out;
  out.reserve(bars.size() - 1);
  const std::size_t count = chroma.frames.size();
  for (std::size_t i = 0; i + 1 < bars.size(); ++i) {
    // Stays NaN when there are no chroma frames at all, which sets missing data apart from the
    // zeros of a flat bar.
    std::vector<double> row(kPitchClasses, std::nan(""));
    if (count > 0) {
      const std::size_t a = floor_index(bars[i] * chroma.frame_rate);
      const std::size_t b = floor_index(bars[i + 1] * chroma.frame_rate);
      const std::size_t first = std::min(a, count - 1);
      // At 10 frames a second, a bar from 2.0 to 4.0 s covers frames 20 to 39, or 20 to 29 if only
      // 30 exist. Since first is at most count - 1, end is always greater than first and the
      // division below never meets 0.
      const std::size_t end = std::min(std::max(b, a + 1), count);
      std::fill(row.begin(), row.end(), 0.0);
      for (std::size_t f = first; f < end; ++f) {
        for (std::size_t k = 0; k < kPitchClasses; ++k) row[k] += chroma.frames[f][k];
      }
      double smallest = std::numeric_limits<double>::infinity();
      for (double& v : row) {
        v /= static_cast<double>(end - first);
        if (v < smallest) smallest = v;
      }
      for (double& v : row) v -= smallest;
      row = normalised(row);
    }
    out.push_back(std::move(row));
  }
  return out;
}

CosineBasis cosine_basis() {
  constexpr double kStep = std::numbers::pi / static_cast<double>(kSpectrogramBands);
  CosineBasis basis(kTimbreCoefficients, std::vector<double>(kSpectrogramBands));
  for (std::size_t r = 1; r <= kTimbreCoefficients; ++r) {
    for (std::size_t j = 0; j < kSpectrogramBands; ++j) {
      // Row index 0 holds r = 1, hence the shift by one.
      basis[r - 1][j] = std::cos((static_cast<double>(j) + 0.5) * static_cast<double>(r) * kStep);
    }
  }
  return basis;
}

std::vector<double> band_projection(BandFrames spectrogram, const CosineBasis& basis, std::size_t rows,
                                    std::size_t start, std::size_t end) {
  // 300 values at 128 bands make 2 whole frames, and the last 44 values are left alone.
  const std::size_t whole = spectrogram.bands == 0 ? 0 : spectrogram.values.size() / spectrogram.bands;
  const std::size_t last = std::min(end, whole);
  // Returning here also keeps the division by last - start away from zero.
  if (start >= last) return std::vector<double>(rows, std::nan(""));
  std::vector<double> out(rows, 0.0);
  for (std::size_t r = 0; r < rows && r < basis.size(); ++r) {
    const std::vector<double>& row = basis[r];
    const std::size_t width = std::min(spectrogram.bands, row.size());
    double sum = 0.0;
    for (std::size_t f = start; f < last; ++f) {
      const float* frame = spectrogram.values.data() + f * spectrogram.bands;
      double dot = 0.0;
      for (std::size_t j = 0; j < width; ++j) dot += static_cast<double>(frame[j]) * row[j];
      sum += dot;
    }
    out[r] = sum / static_cast<double>(last - start);
  }
  return out;
}

std::vector<std::vector<double>> bar_timbre(std::span<const float> spectrogram, std::span<const double> bars,
                                            std::size_t frames, const CosineBasis& basis) {
  std::vector<std::vector<double>> out;
  if (bars.size() < 2) return out;
  const std::size_t count = bars.size() - 1;
  out.reserve(count);
  for (std::size_t i = 0; i < count; ++i) {
    const FrameWindow window = bar_window(bars[i], bars[i + 1], frames);
    out.push_back(
        band_projection({spectrogram, kSpectrogramBands}, basis, kTimbreCoefficients, window.first, window.end));
  }
  for (std::size_t r = 0; r < kTimbreCoefficients; ++r) {
    double mean = 0.0;
    for (const auto& row : out) mean += row[r];
    mean /= static_cast<double>(count);
    double squares = 0.0;
    for (const auto& row : out) squares += (row[r] - mean) * (row[r] - mean);
    const double deviation = std::sqrt(squares / static_cast<double>(count));
    // The small constant keeps a coefficient that is equal in all bars at 0 instead of 0/0; a song
    // of a single bar with finite values therefore gives a row of zeros.
    for (auto& row : out) row[r] = (row[r] - mean) / (deviation + 1e-6);
  }
  return out;
}

}  // namespace vorn::structure
