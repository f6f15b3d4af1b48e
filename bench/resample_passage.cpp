// The resampler on the work the sound tagger gives it: a fresh resampler per ten-second mono passage,
// from the common file rates to the tagger's 32 kHz, plus stereo file conversion rates for comparison.
#include <chrono>
#include <cstdio>
#include <random>
#include <vector>

#include "bench/tools.hpp"
#include "core/audio/resample.hpp"

namespace {

using vorn::bench::best_of;

std::vector<float> noise(std::size_t samples) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> level(-0.5f, 0.5f);
  std::vector<float> v(samples);
  for (auto& s : v) s = level(random);
  return v;
}

}  // namespace

int main() {
  struct Case {
    std::uint32_t from;
    std::uint32_t to;
    std::uint64_t channels;
    std::size_t block;  // frames per push; 0: the whole passage at once
  };
  const Case cases[] = {
      {44100, 32000, 1, 0},    {48000, 32000, 1, 0},    {96000, 32000, 1, 0},     {22050, 32000, 1, 0},
      {44100, 48000, 2, 4096}, {48000, 44100, 2, 4096}, {192000, 44100, 2, 4096},
  };
  std::printf("%-18s %8s %10s %12s\n", "pair", "channels", "ms/10 s", "x realtime");
  for (const auto& c : cases) {
    const std::size_t frames = std::size_t{c.from} * 10;
    const auto input = noise(frames * c.channels);
    std::vector<float> out;
    out.reserve((frames * c.to / c.from + 16) * c.channels);
    const double seconds = best_of(5, [&] {
      out.clear();
      vorn::audio::Resampler resampler(c.from, c.to, c.channels);
      const std::size_t step = (c.block == 0 ? frames : c.block) * c.channels;
      for (std::size_t at = 0; at < input.size(); at += step) {
        resampler.push(std::span(input).subspan(at, std::min(step, input.size() - at)), out);
      }
      resampler.render(out, true);
    });
    std::printf("%6u->%-11u %8llu %10.2f %12.0f\n", c.from, c.to, static_cast<unsigned long long>(c.channels),
                seconds * 1e3, 10.0 / seconds);
  }
}
