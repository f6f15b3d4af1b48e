#pragma once

// Every bar described by two vectors that later stages compare: its harmony (twelve pitch-class values of unit
// length, C first) and its tone colour (thirteen cepstral coefficients of the beat spectrogram, standardised over
// the song). The cosine basis and the projection of spectrogram frames onto it are shared with the vocal
// repetition, which describes quarter bars the same way.
//
// In the order the analysis calls them:
//   bar_chroma       the mean chroma of each bar, its smallest value taken off, scaled to unit length
//   cosine_basis     the 13 cosine rows the timbre projects the 128 spectrogram bands onto
//   bar_timbre       the mean projection of each bar's spectrogram frames, standardised over the bars
//   band_projection  the mean projection of a range of spectrogram frames, for bars and quarter bars alike

#include <cstddef>
#include <span>
#include <vector>

#include "core/structure/chroma_frames.hpp"

namespace vorn::structure {

inline constexpr std::size_t kTimbreCoefficients = 13;

// Rows r = 1 .. 13 of the DCT-II over 128 bands, cos((j + 0.5)·r·π/128) for band j: the constant row is left out
// so that the coefficients say nothing of the overall level.
using CosineBasis = std::vector<std::vector<double>>;

// Per bar, 12 values (C first): the mean of the chroma frames from floor(start·10) to floor(end·10) (at least
// one frame; a bar past the last frame reads the last frame alone), less their smallest value, divided by
// (their norm + 10^-9). A flat bar gives zeros. `bars` holds the bar lines, one more than the bars.
[[nodiscard]] std::vector<std::vector<double>> bar_chroma(const ChromaFrames& chroma, std::span<const double> bars);

[[nodiscard]] CosineBasis cosine_basis();

// Frames of `bands` values each, laid out frame after frame; a trailing part frame is not read.
struct BandFrames {
  std::span<const float> values;
  std::size_t bands = 0;
};

// For rows 0 .. `rows` - 1, the mean over the frames [start, end) (clipped to the whole frames there are) of the
// dot product of each frame with that basis row, as far as the shorter of the two goes; a row the basis does not
// have reads 0. An empty range gives `rows` NaN values.
[[nodiscard]] std::vector<double> band_projection(BandFrames spectrogram, const CosineBasis& basis, std::size_t rows,
                                                  std::size_t start, std::size_t end);

// Per bar, the 13 coefficients of the mean projection of the bar's frames of the mix's beat spectrogram (128
// bands a frame), each standardised over the bars: (x - mean) / (population standard deviation + 10^-6). A bar
// covers the frames of its bar window on the mix envelope's `frames` frames. No bars give no rows.
[[nodiscard]] std::vector<std::vector<double>> bar_timbre(std::span<const float> spectrogram,
                                                          std::span<const double> bars, std::size_t frames,
                                                          const CosineBasis& basis);

}  // namespace vorn::structure
