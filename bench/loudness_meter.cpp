// The loudness meter and the delivery check's quality measurement on decoded audio in memory, against the
// library meter underneath (libebur128), on 3 minutes of stereo noise and tones:
//   meter:       LoudnessMeter (momentary, short-term, integrated, range, 8x true peak), fed 4096-frame blocks
//   quality:     the quality measurement around it (sample statistics, correlation, spans), 4096-frame blocks
//   lib filter:  ebur128 in mode S with its 100 ms energy read at every 100 ms, the library's share of the meter
//   lib loud:    ebur128 in modes I and LRA, the library gating by itself
//   lib loud+tp: ebur128 in modes I, LRA and TRUE_PEAK, the library measuring true peak itself (4x)
// Prints seconds and how many times faster than real time each runs, then the true peak's own cost: the meter's
// interpolator with its gating (meter - lib filter) and the library's (lib loud+tp - lib loud).
#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <memory>
#include <numbers>
#include <random>
#include <span>
#include <vector>

#include <ebur128.h>

#include "bench/tools.hpp"
#include "core/audio/loudness_meter.hpp"
#include "core/check/quality.hpp"

namespace {

using vorn::bench::best_of;

constexpr double kSeconds = 180.0;
constexpr std::size_t kChannels = 2;
constexpr std::size_t kBlockFrames = 4096;
constexpr int kRuns = 3;

std::vector<float> program(std::uint32_t rate) {
  const auto frames = static_cast<std::size_t>(kSeconds * rate);
  std::vector<float> s(frames * kChannels);
  std::mt19937 random(1);
  std::normal_distribution<float> noise(0.0f, 0.05f);
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / rate;
    const double tone =
        0.3 * std::sin(2 * std::numbers::pi * 220.0 * t) + 0.1 * std::sin(2 * std::numbers::pi * 5100.0 * t);
    s[i * kChannels] = static_cast<float>(tone) + noise(random);
    s[i * kChannels + 1] = static_cast<float>(0.8 * tone) + noise(random);
  }
  return s;
}

template <class Feed>
void in_blocks(const std::vector<float>& s, Feed&& feed) {
  for (std::size_t at = 0; at < s.size(); at += kBlockFrames * kChannels) {
    feed(std::span(s).subspan(at, std::min(kBlockFrames * kChannels, s.size() - at)));
  }
}

volatile double sink = 0;  // keeps the readings from being optimised away

// The library as the meter uses it: filtering, and the energy of each 100 ms read once.
double library_filter(const std::vector<float>& s, std::uint32_t rate) {
  return best_of(kRuns, [&] {
    ebur128_state* raw = ebur128_init(kChannels, rate, EBUR128_MODE_S);
    if (raw == nullptr) std::exit(1);
    const std::size_t tenth = rate / 10 * kChannels;
    for (std::size_t at = 0; at + tenth <= s.size(); at += tenth) {
      if (ebur128_add_frames_float(raw, s.data() + at, tenth / kChannels) != EBUR128_SUCCESS) std::exit(1);
      double value = 0;
      if (ebur128_loudness_window(raw, 100, &value) != EBUR128_SUCCESS) std::exit(1);
      sink = value;
    }
    ebur128_destroy(&raw);
  });
}

double library_meter(const std::vector<float>& s, std::uint32_t rate, int mode) {
  return best_of(kRuns, [&] {
    ebur128_state* raw = ebur128_init(kChannels, rate, mode);
    if (raw == nullptr) std::exit(1);
    in_blocks(s, [&](std::span<const float> block) {
      if (ebur128_add_frames_float(raw, block.data(), block.size() / kChannels) != EBUR128_SUCCESS) std::exit(1);
    });
    double value = 0;
    if (ebur128_loudness_global(raw, &value) != EBUR128_SUCCESS) std::exit(1);
    sink = value;
    if ((mode & EBUR128_MODE_TRUE_PEAK) == EBUR128_MODE_TRUE_PEAK) {
      if (ebur128_true_peak(raw, 0, &value) != EBUR128_SUCCESS) std::exit(1);
      sink = value;
    }
    ebur128_destroy(&raw);
  });
}

}  // namespace

int main() {
  std::printf("%-8s %-12s %10s %12s\n", "rate", "meter", "seconds", "x real time");
  for (const std::uint32_t rate : {44100u, 48000u, 96000u}) {
    const auto s = program(rate);
    const double meter = best_of(kRuns, [&] {
      auto made = vorn::audio::LoudnessMeter::create(kChannels, rate);
      if (!made) std::exit(1);
      in_blocks(s, [&](std::span<const float> block) { made->add(block); });
      sink = made->integrated_lufs().value_or(0) + made->peak().true_peak;
    });
    const double quality = best_of(kRuns, [&] {
      auto made = vorn::delivery::quality_meter_new(kChannels, rate, false, {true, -1.0, true, -10.0, true, 0.0});
      in_blocks(s, [&](std::span<const float> block) { vorn::delivery::quality_meter_push(made, block); });
      sink = vorn::delivery::quality_meter_finish(std::move(made)).lufs.value_or(0);
    });
    const double filter = library_filter(s, rate);
    const double loudness = library_meter(s, rate, EBUR128_MODE_I | EBUR128_MODE_LRA);
    const double with_peak = library_meter(s, rate, EBUR128_MODE_I | EBUR128_MODE_LRA | EBUR128_MODE_TRUE_PEAK);
    for (const auto& [name, secs] : {std::pair{"meter", meter},
                                     {"quality", quality},
                                     {"lib filter", filter},
                                     {"lib loud", loudness},
                                     {"lib loud+tp", with_peak}}) {
      std::printf("%-8u %-12s %10.3f %12.0f\n", rate, name, secs, kSeconds / secs);
    }
    std::printf("%-8u true peak: ours %.3f s (%.0f%% of the meter), the library's %.3f s\n", rate, meter - filter,
                100.0 * (meter - filter) / meter, with_peak - loudness);
  }
  std::printf("3 min of stereo audio each, best of %d\n", kRuns);
}
