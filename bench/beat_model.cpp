// One run of the beat model on a 30-second window (1,500 frames of 128 bands), as the scan's sound-feature pass
// makes it for every file it hears for beats. Prints the spectrogram time and the median and slowest of the
// window runs; the aim is well under a second a window on one core, and the bench exits with 3 when the
// slowest run takes more than half a second. Hold it to one core with `taskset -c N`.
//
//   bench_beat_model [--model PATH] [--runs N]     (defaults: the model in the resource folder beside the
//                                                   program, 20 runs)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "bench/tools.hpp"
#include "core/analysis/beats.hpp"

namespace {

namespace fs = std::filesystem;
using vorn::bench::Clock;
using vorn::bench::seconds_since;
using vorn::bench::shipped_beat_model;
namespace analysis = vorn::analysis;

constexpr double kSlowestRunSeconds = 0.5;

// 29 s of clicks on a 120 BPM grid over a quiet chord, the length the scan hears.
std::vector<float> groove() {
  std::vector<float> out(29 * analysis::kBeatSampleRate);
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / analysis::kBeatSampleRate;
    const double since_beat = std::fmod(t, 0.5);
    out[i] = static_cast<float>(0.05 * std::sin(2 * std::numbers::pi * 220.0 * t) +
                                0.6 * std::exp(-since_beat / 0.02) * std::sin(2 * std::numbers::pi * 90.0 * t));
  }
  return out;
}

}  // namespace

int main(int argc, char** argv) {
  fs::path model_path = shipped_beat_model();
  std::size_t runs = 20;
  const std::vector<vorn::bench::Option> options{
      {"--model", [&](const char* v) { model_path = v; }},
      {"--runs", [&](const char* v) { runs = std::strtoull(v, nullptr, 10); }},
  };
  if (!vorn::bench::parse_options(argc, argv, options, "[--model PATH] [--runs N]")) return 2;
  if (runs == 0) runs = 1;
  auto model = analysis::load_beat_model(model_path);
  if (!model) {
    std::fprintf(stderr, "bench_beat_model: %s: %s\n", model_path.c_str(), core_error_message(model.error()).c_str());
    return 1;
  }
  const std::vector<float> samples = groove();
  const auto spectrogram_start = Clock::now();
  std::vector<float> spectrogram = analysis::beat_spectrogram((*model)->front_end(), samples);
  const double spectrogram_seconds = seconds_since(spectrogram_start);
  spectrogram.resize(analysis::kBeatWindowFrames * analysis::kBeatBands, 0.0f);

  std::vector<double> times;
  for (std::size_t r = 0; r < runs; ++r) {
    const auto start = Clock::now();
    const auto outputs = analysis::run_beat_window(**model, spectrogram);
    times.push_back(seconds_since(start));
    if (!outputs) {
      std::fprintf(stderr, "bench_beat_model: %s\n", core_error_message(outputs.error()).c_str());
      return 1;
    }
  }
  std::sort(times.begin(), times.end());
  std::printf("spectrogram of 29 s: %.1f ms\nwindow run: median %.1f ms, slowest %.1f ms over %zu runs\n",
              spectrogram_seconds * 1000.0, times[times.size() / 2] * 1000.0, times.back() * 1000.0, runs);
  return times.back() > kSlowestRunSeconds ? 3 : 0;
}
