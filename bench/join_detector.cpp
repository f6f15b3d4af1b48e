// One judgement of the join detector, as find edits makes it for every join of a rendered cutdown: the 5 s around
// a moment of a 48 kHz render mixed to mono and brought to 22,050 Hz, its wide and zoomed views, and one network
// run. The bench holds itself to one processor and prints the median and slowest judgement, and the views alone;
// it exits with 3 when the slowest judgement takes more than a tenth of a second.
//
//   bench_join_detector [--dir FOLDER] [--runs N]   (defaults: the models folder beside the program, 50 runs)
//
// FOLDER holds joins.onnx, joins_meta.json, joins_melfb_wide.f32 and joins_melfb_zoom.f32.

#include <sched.h>

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "bench/tools.hpp"
#include "core/edits/join_detector.hpp"

namespace {

namespace fs = std::filesystem;
using vorn::bench::Clock;
using vorn::bench::seconds_since;
namespace edits = vorn::edits;

constexpr double kSlowestJudgementSeconds = 0.1;
constexpr std::uint32_t kRenderRate = 48000;

// 20 s of a stereo render: a chord with a snare-like hit every half second.
std::vector<float> render() {
  std::vector<float> out(2 * 20 * kRenderRate);
  for (std::size_t i = 0; i < out.size() / 2; ++i) {
    const double t = static_cast<double>(i) / kRenderRate;
    const double two_pi = 2 * std::numbers::pi;
    const double chord = 0.1 * (std::sin(two_pi * 220.0 * t) + std::sin(two_pi * 277.2 * t));
    const double hit = 0.5 * std::exp(-std::fmod(t, 0.5) / 0.03) * std::sin(two_pi * 1800.0 * t + 3.0 * t * t);
    out[2 * i] = static_cast<float>(chord + hit);
    out[2 * i + 1] = static_cast<float>(chord - 0.5 * hit);
  }
  return out;
}

// Pins the process to the first processor it may use, so that neither the FFTs nor the engine spread out.
bool hold_to_one_processor() {
  cpu_set_t allowed;
  if (sched_getaffinity(0, sizeof(allowed), &allowed) != 0) return false;
  for (int cpu = 0; cpu < CPU_SETSIZE; ++cpu) {
    if (!CPU_ISSET(cpu, &allowed)) continue;
    cpu_set_t one;
    CPU_ZERO(&one);
    CPU_SET(cpu, &one);
    return sched_setaffinity(0, sizeof(one), &one) == 0;
  }
  return false;
}

double median_of(std::vector<double>& times) {
  std::sort(times.begin(), times.end());
  return times[times.size() / 2];
}

}  // namespace

int main(int argc, char** argv) {
  std::error_code ec;
  fs::path folder = fs::read_symlink("/proc/self/exe", ec).parent_path().parent_path() / "resources" / "models";
  std::size_t runs = 50;
  const std::vector<vorn::bench::Option> options{
      {"--dir", [&](const char* v) { folder = v; }},
      {"--runs", [&](const char* v) { runs = std::strtoull(v, nullptr, 10); }},
  };
  if (!vorn::bench::parse_options(argc, argv, options, "[--dir FOLDER] [--runs N]")) return 2;
  if (runs == 0) runs = 1;
  if (!hold_to_one_processor()) std::fprintf(stderr, "bench_join_detector: could not hold to one processor\n");
  auto detector = edits::load_join_detector(folder);
  if (!detector) {
    std::fprintf(stderr, "bench_join_detector: %s: %s\n", folder.c_str(), core_error_message(detector.error()).c_str());
    return 1;
  }
  const std::vector<float> audio = render();
  const std::uint64_t frames = audio.size() / 2;

  std::vector<double> judgements;
  std::vector<double> views;
  const std::vector<float> mono(5 * edits::kJudgeRate, 0.1f);
  for (std::size_t r = 0; r < runs; ++r) {
    const double at = 3.0 + 0.37 * static_cast<double>(r % 40);
    const auto start = Clock::now();
    const auto heard = edits::judge_join_at(*detector, audio, frames, kRenderRate, at);
    judgements.push_back(seconds_since(start));
    if (!heard) {
      std::fprintf(stderr, "bench_join_detector: no answer at %.2f s\n", at);
      return 1;
    }
    const auto views_start = Clock::now();
    const auto wide = edits::view_patch(detector->wide, mono, 2 * edits::kJudgeRate);
    const auto zoom = edits::view_patch(detector->zoom, mono, 2 * edits::kJudgeRate);
    views.push_back(seconds_since(views_start));
    if (wide.empty() || zoom.empty()) return 1;
  }
  const double median = median_of(judgements);
  const double slowest = judgements.back();
  std::printf("one judgement on one processor: median %.2f ms, slowest %.2f ms over %zu runs\n", median * 1000.0,
              slowest * 1000.0, runs);
  std::printf("the two views alone: median %.2f ms\n", median_of(views) * 1000.0);
  return slowest > kSlowestJudgementSeconds ? 3 : 0;
}
