// The per-file sound analysis alone (sound_features_new, _push in decoder-sized blocks, _finish: spectra, chroma
// and key, onset tempo, sound summary and instrument, without the listening models), on music-like stereo made in
// memory: chords of plucked harmonic tones changing each bar, a bass line, a kick and hats. Each file is analysed
// several times and the fastest run counts, so that other work on the machine weighs as little as it can.
//
//   bench_sound_analysis [--files N] [--seconds S]     (defaults: 3 files of 210 s)

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <numbers>
#include <span>
#include <vector>

#include "bench/tools.hpp"
#include "core/analysis/sound_features.hpp"

namespace {

using vorn::bench::Clock;
using vorn::bench::seconds_since;

constexpr std::uint32_t kRate = 44100;
constexpr std::size_t kBlockFrames = 4096;
constexpr int kRuns = 3;

// Interleaved stereo; `index` moves the key and the tempo so that no two files are alike.
std::vector<float> music(std::size_t index, double seconds) {
  const auto frames = static_cast<std::size_t>(seconds * kRate);
  std::vector<float> out(2 * frames);
  const double beat = 60.0 / (96.0 + static_cast<double>(index % 40));
  const int root = 45 + static_cast<int>(index % 12);
  constexpr int kChords[4][3] = {{0, 4, 7}, {9, 12, 16}, {5, 9, 12}, {7, 11, 14}};
  const auto hz = [](double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); };
  constexpr double kTurn = 2.0 * std::numbers::pi;
  std::uint32_t noise = static_cast<std::uint32_t>(index) * 2654435761u + 7;
  for (std::size_t i = 0; i < frames; ++i) {
    const double t = static_cast<double>(i) / kRate;
    const auto beats = static_cast<long>(t / beat);
    const double since_beat = t - static_cast<double>(beats) * beat;
    const auto& chord = kChords[(beats / 4) % 4];
    double left = 0;
    double right = 0;
    for (int k = 0; k < 3; ++k) {
      const double f = hz(root + 12 + chord[k]);
      double v = 0;
      for (int h = 1; h <= 6; ++h) v += std::sin(kTurn * f * h * t) / (h * h);
      v *= 0.18 * std::exp(-2.5 * since_beat);
      left += v * (0.4 + 0.3 * k);
      right += v * (1.0 - 0.3 * k);
    }
    const double bass = 0.3 * std::sin(kTurn * hz(root - 12 + chord[0]) * t) * std::exp(-1.5 * since_beat);
    double kick = 0;
    if (beats % 2 == 0 && since_beat < 0.25) {
      kick = 0.6 * std::sin(kTurn * (50 + 120 * std::exp(-30 * since_beat)) * since_beat) * std::exp(-12 * since_beat);
    }
    noise = noise * 1664525u + 1013904223u;
    const double hiss = static_cast<double>(noise >> 8) / 16777216.0 - 0.5;
    const double since_hat = std::fmod(t, beat / 2);
    const double hat = since_hat < 0.05 ? 0.15 * hiss * std::exp(-80 * since_hat) : 0.0;
    out[2 * i] = static_cast<float>(left + bass + kick + 0.7 * hat + 0.002 * hiss);
    out[2 * i + 1] = static_cast<float>(right + bass + kick + hat - 0.002 * hiss);
  }
  return out;
}

double analyse(std::span<const float> samples) {
  const auto start = Clock::now();
  auto accumulator = vorn::analysis::sound_features_new(kRate, vorn::analysis::BeatMode::IfDrums);
  for (std::size_t at = 0; at < samples.size(); at += 2 * kBlockFrames) {
    vorn::analysis::sound_features_push(accumulator,
                                        samples.subspan(at, std::min(2 * kBlockFrames, samples.size() - at)), 2);
  }
  const auto features = vorn::analysis::sound_features_finish(std::move(accumulator), 3);
  const double seconds = seconds_since(start);
  if (features.tone.empty()) std::fprintf(stderr, "no tone measured\n");
  return seconds;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = vorn::bench::parse_files_args(argc, argv, {3, 210.0});
  if (!args) return 2;
  double total = 0;
  for (std::size_t f = 0; f < args->files; ++f) {
    const std::vector<float> samples = music(f, args->seconds);
    double best = analyse(samples);
    for (int run = 1; run < kRuns; ++run) best = std::min(best, analyse(samples));
    std::printf("file %zu: %.3f s for %.0f s of stereo (%.0f× real time)\n", f + 1, best, args->seconds,
                args->seconds / best);
    total += best;
  }
  std::printf("mean per file: %.3f s\n", total / static_cast<double>(args->files));
  return 0;
}
