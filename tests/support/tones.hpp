#pragma once

#include <cmath>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <numbers>
#include <vector>

namespace vorn::test {

// Interleaved test signals, built the way the EBU's loudness test signals are described.

inline double from_db(double db) { return std::pow(10.0, db / 20.0); }

struct Tone {
  double hz = 1000.0;
  double dbfs = -23.0;  // level of the crest: a sine at 0 dBFS touches full scale
  double phase = 0.0;   // radians at the first sample
};

// The same sine in every channel, `seconds` long.
inline std::vector<float> sine(std::uint32_t rate, std::size_t channels, double seconds, Tone tone) {
  const auto frames = static_cast<std::size_t>(std::llround(seconds * rate));
  const double amplitude = from_db(tone.dbfs);
  std::vector<float> out;
  out.reserve(frames * channels);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const auto x = static_cast<float>(amplitude * std::sin(2.0 * std::numbers::pi * tone.hz * t + tone.phase));
    for (std::size_t c = 0; c < channels; ++c) out.push_back(x);
  }
  return out;
}

// Raised-cosine fades of `seconds` at both ends, so that a tone starts and stops without a click.
inline std::vector<float> faded(std::vector<float> samples, std::size_t channels, std::uint32_t rate, double seconds) {
  const std::size_t frames = samples.size() / channels;
  const auto ramp = static_cast<std::size_t>(seconds * rate);
  for (std::size_t i = 0; i < ramp && i < frames; ++i) {
    const double g = 0.5 - 0.5 * std::cos(std::numbers::pi * static_cast<double>(i) / static_cast<double>(ramp));
    for (std::size_t c = 0; c < channels; ++c) {
      samples[i * channels + c] = static_cast<float>(samples[i * channels + c] * g);
      samples[(frames - 1 - i) * channels + c] = static_cast<float>(samples[(frames - 1 - i) * channels + c] * g);
    }
  }
  return samples;
}

inline std::vector<float> silence(std::uint32_t rate, std::size_t channels, double seconds) {
  return std::vector<float>(static_cast<std::size_t>(std::llround(seconds * rate)) * channels, 0.0f);
}

inline std::vector<float> joined(std::initializer_list<std::vector<float>> parts) {
  std::vector<float> all;
  for (const auto& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

}  // namespace vorn::test
