#include "core/analysis/mono_mix.hpp"

#include <algorithm>
#include <cmath>
#include <cstring>

#include "core/audio/finite.hpp"

namespace vorn::analysis {

namespace {

using audio::finite_or_zero;

// Four floats at a time, for the mono mix.
using Floats [[gnu::vector_size(4 * sizeof(float))]] = float;
using FloatBits [[gnu::vector_size(4 * sizeof(float))]] = std::int32_t;

Floats load_floats(const float* from) {
  Floats v;
  std::memcpy(&v, from, sizeof(v));
  return v;
}

// The vector form of finite_or_zero: a float is finite unless its exponent bits are all ones.
Floats finite_or_zero(Floats v) {
  constexpr std::int32_t kExponent = 0x7f800000;
  FloatBits bits;
  std::memcpy(&bits, &v, sizeof(v));
  return (bits & kExponent) != kExponent ? v : Floats{};
}

}  // namespace

// Every frame's sum starts from +0 as in the general loop, so that the four-at-a-time forms for one and two channels
// give the same bits (a lone −0 becomes +0).
void mix_to_mono(std::span<const float> samples, std::uint64_t channels, std::vector<float>& mono) {
  const std::size_t ch = static_cast<std::size_t>(std::max<std::uint64_t>(1, channels));
  const std::size_t frames = samples.size() / ch;
  const float scale = 1.0f / static_cast<float>(ch);
  mono.resize(frames);
  const float* const in = samples.data();
  float* const out = mono.data();
  constexpr std::size_t kLanes = sizeof(Floats) / sizeof(float);
  std::size_t f = 0;
  if (ch == 1) {
    for (; f + kLanes <= frames; f += kLanes) {
      const Floats m = (Floats{} + finite_or_zero(load_floats(in + f))) * scale;
      std::memcpy(out + f, &m, sizeof(m));
    }
  } else if (ch == 2) {
    for (; f + kLanes <= frames; f += kLanes) {
      const float* const frame = in + 2 * f;
      const Floats left = {frame[0], frame[2], frame[4], frame[6]};
      const Floats right = {frame[1], frame[3], frame[5], frame[7]};
      const Floats m = ((Floats{} + finite_or_zero(left)) + finite_or_zero(right)) * scale;
      std::memcpy(out + f, &m, sizeof(m));
    }
  }
  for (; f < frames; ++f) {
    float sum = 0;
    // Adding +0 for a sample left out changes nothing, as a sum from +0 is never −0.
    for (std::size_t c = 0; c < ch; ++c) sum += finite_or_zero(in[f * ch + c]);
    out[f] = sum * scale;
  }
}

}  // namespace vorn::analysis
