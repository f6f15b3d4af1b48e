#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <limits>
#include <numbers>
#include <random>
#include <string>
#include <vector>

namespace vorn::test {

// Signals to hold a vector path to its portable twin with: the extremes a sum of products meets (nothing at all,
// full scale in both directions, the fastest change, no pattern, crests between the samples) and samples that are
// not finite. Each channel differs from the others a little, so that a path mixing channels up would show.
struct NamedSignal {
  std::string name;
  std::vector<float> samples;  // interleaved
};

inline std::vector<NamedSignal> vector_path_signals(std::size_t frames, std::size_t channels, std::uint32_t rate) {
  const auto each = [&](auto&& sample) {
    std::vector<float> out(frames * channels);
    for (std::size_t i = 0; i < frames; ++i) {
      for (std::size_t c = 0; c < channels; ++c) out[i * channels + c] = sample(i, c);
    }
    return out;
  };
  const auto at = [&](std::size_t i) { return static_cast<double>(i) / static_cast<double>(rate); };
  std::vector<NamedSignal> signals;
  signals.push_back({"silence", each([](std::size_t, std::size_t) { return 0.0f; })});
  // Full scale up and down, with a period of 6 samples and one more for each further channel.
  signals.push_back({"full-scale square",
                     each([](std::size_t i, std::size_t c) { return (i % (6 + c)) < (3 + c / 2) ? 1.0f : -1.0f; })});
  signals.push_back({"sine near Nyquist", each([&](std::size_t i, std::size_t c) {
                       const double hz = 0.49 * rate - 10.0 * static_cast<double>(c);
                       return static_cast<float>(std::sin(2.0 * std::numbers::pi * hz * at(i)));
                     })});
  std::mt19937 random(static_cast<std::uint32_t>(frames * 31 + channels));
  std::uniform_real_distribution<float> level(-1.0f, 1.0f);
  signals.push_back({"noise", each([&](std::size_t, std::size_t) { return level(random); })});
  // A sine at a quarter of the rate, 45 degrees off the samples: every sample is +-1, the crests between them
  // reach the square root of 2.
  signals.push_back({"inter-sample peaks", each([&](std::size_t i, std::size_t c) {
                       const double phase = std::numbers::pi / 4.0 + std::numbers::pi / 2.0 * static_cast<double>(c);
                       return static_cast<float>(std::numbers::sqrt2 *
                                                 std::sin(std::numbers::pi / 2.0 * static_cast<double>(i) + phase));
                     })});
  auto non_finite = each([&](std::size_t, std::size_t) { return level(random); });
  for (std::size_t i = 0; i < non_finite.size(); i += 97) non_finite[i] = std::numeric_limits<float>::quiet_NaN();
  for (std::size_t i = 40; i < non_finite.size(); i += 211) non_finite[i] = -std::numeric_limits<float>::infinity();
  signals.push_back({"noise with NaNs and infinities", std::move(non_finite)});
  return signals;
}

// The empty and the single-frame stream, frame counts either side of the vector widths (8 lanes, runs of 32
// frames), and a few long enough for every vector path to start; none but 0 a multiple of 8.
inline constexpr std::size_t kVectorPathLengths[] = {0, 1, 7, 9, 31, 33, 263, 1001, 4801};

}  // namespace vorn::test
