// The loudness meter and the delivery check's quality measurement on decoded audio in memory, against the
// library meter the scan used before (libebur128 with its own true peak), on 5 minutes of stereo noise and tones:
//   ours:       LoudnessMeter (momentary, short-term, integrated, range, 8x true peak), fed 4096-frame blocks
//   quality:    the quality measurement around it (sample statistics, correlation, spans), 4096-frame blocks
//   libebur128: ebur128 in modes I and TRUE_PEAK, fed the same blocks
// Prints seconds and how many times faster than real time each runs, at 44.1 and 96 kHz.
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

#include "core/audio/loudness_meter.hpp"
#include "core/delivery/quality.hpp"

namespace {

using Clock = std::chrono::steady_clock;

constexpr double kSeconds = 300.0;
constexpr std::size_t kChannels = 2;
constexpr std::size_t kBlockFrames = 4096;

double best_of(int runs, auto&& body) {
  double best = 1e30;
  for (int i = 0; i < runs; ++i) {
    const auto start = Clock::now();
    body();
    best = std::min(best, std::chrono::duration<double>(Clock::now() - start).count());
  }
  return best;
}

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

}  // namespace

int main() {
  std::printf("%-12s %-12s %10s %12s\n", "rate", "meter", "seconds", "x real time");
  for (const std::uint32_t rate : {44100u, 96000u}) {
    const auto s = program(rate);
    const double ours = best_of(3, [&] {
      auto meter = vorn::audio::LoudnessMeter::create(kChannels, rate);
      if (!meter) std::exit(1);
      in_blocks(s, [&](std::span<const float> block) { meter->add(block); });
      sink = meter->integrated_lufs().value_or(0) + meter->peak().true_peak;
    });
    const double quality = best_of(3, [&] {
      auto meter = vorn::delivery::quality_meter_new(kChannels, rate, false, {true, -1.0, true, -10.0, true, 0.0});
      in_blocks(s, [&](std::span<const float> block) { vorn::delivery::quality_meter_push(meter, block); });
      sink = vorn::delivery::quality_meter_finish(std::move(meter)).lufs.value_or(0);
    });
    const double library = best_of(3, [&] {
      ebur128_state* raw = ebur128_init(kChannels, rate, EBUR128_MODE_I | EBUR128_MODE_TRUE_PEAK);
      if (raw == nullptr) std::exit(1);
      in_blocks(s, [&](std::span<const float> block) {
        if (ebur128_add_frames_float(raw, block.data(), block.size() / kChannels) != EBUR128_SUCCESS) std::exit(1);
      });
      double peak = 0;
      if (ebur128_true_peak(raw, 0, &peak) != EBUR128_SUCCESS) std::exit(1);
      sink = peak;
      ebur128_destroy(&raw);
    });
    for (const auto& [name, secs] : {std::pair{"ours", ours}, {"quality", quality}, {"libebur128", library}}) {
      std::printf("%-12u %-12s %10.3f %12.0f\n", rate, name, secs, kSeconds / secs);
    }
  }
  std::printf("5 min of stereo audio each; aim: the meter within 2x of libebur128's own true-peak mode\n");
}
