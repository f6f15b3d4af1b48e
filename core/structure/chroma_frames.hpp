#pragma once

// How much of each of the twelve pitch classes a mono 22,050 Hz analysis signal holds, ten times a second: one
// 4,096-point transform per frame, its bins from the low edge to 2,000 Hz summed by pitch class (A = 440 Hz).

#include <array>
#include <span>
#include <vector>

#include "core/structure/numeric.hpp"

namespace vorn::structure {

struct ChromaFrames {
  // Frame t is centred on sample 2,205·t (time t/10 s); values index 0 = C, 1 = C sharp ... 9 = A, 11 = B. The
  // values are unnormalised sums over bins: they grow with loudness and with the number of bins of a class.
  std::vector<std::array<double, 12>> frames;
  double frame_rate = kChromaFramesPerSecond;
};

// floor(n/2205) + 1 frames for n samples (one frame of zeros for an empty signal). With `power` unset the bins
// from 55 Hz are weighted ln(1 + 100·magnitude), as the structure analysis wants them; with it set the bins from
// 80 Hz are weighted by their power, as the cutdown rendering compares stems.
[[nodiscard]] ChromaFrames chroma_frames(std::span<const float> signal, bool power);

// The frames the keys are read from: the bins from 55 Hz, each adding only what its
// ln(1 + 100·magnitude) stands above the median of the same over the 17 bins around it (8 on each side), nothing
// when it doesn't. A sum of every bin's level would be ruled by the level between the partials, which every bin
// has, and A, B flat and B, whose top semitones lie just under 2,000 Hz, have nearly twice the bins of C sharp:
// the tilt read F major as A minor and G major as D major. What stands above the floor is the partials.
[[nodiscard]] ChromaFrames harmony_frames(std::span<const float> signal);

}  // namespace vorn::structure
