// The sample library scan against ffprobe run over the same files on every processor:
//   ours:     scan_sample_library as `scan_samples` runs it (the walk, the one-shots first, every file analysed
//             as a sample with the listening models and the sound-class model this build copies into its resource
//             folder), with no earlier items to reuse
//   ffprobe:  xargs -P $(nproc), one file a run: ffprobe -v error -show_format -show_streams F
// ffprobe only reads each file's facts; the scan also decodes every file, measures it, hears it and classes it.
// The library is one made by models/train/make_sample_library.py (or any folder of samples).
//
// The models are loaded once per process, so the scan runs in a child of this program (started again with --scan),
// which times itself: wall time, its own processor time and its peak memory. Prints both, their ratio, and exits
// with 3 when an aim is missed: a wall time at most ffprobe's, and under 500 MB of memory.
//
//   bench_sample_scan LIBRARY_FOLDER

#include <sys/resource.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "bench/scratch.hpp"
#include "bench/tools.hpp"
#include "core/analysis/beats.hpp"
#include "core/analysis/tagger.hpp"
#include "core/samples/class_model.hpp"
#include "core/samples/library_scan.hpp"

namespace {

namespace fs = std::filesystem;
using vorn::bench::Clock;
using vorn::bench::cpu_seconds;
using vorn::bench::fail;
using vorn::bench::run_and_wait;
using vorn::bench::seconds_since;

constexpr double kAimRatio = 1.0;
constexpr double kMemoryLimitMb = 500.0;

struct Timed {
  double wall = 0;
  double cpu = 0;
  double memory_mb = 0;
  std::uint64_t files = 0;
  std::uint64_t samples = 0;
  std::uint64_t items_sent = 0;
  std::uint64_t messages = 0;
};

int scan_child(const fs::path& library, const fs::path& report) {
  const fs::path models = fs::path(VORN_MODEL_DIR);
  vorn::analysis::set_tagger_model_path(models / "tagger.onnx");
  vorn::analysis::set_beats_model_path(models / "beats.onnx");
  vorn::samples::set_sound_class_model_path(models / std::string(vorn::samples::kSoundClassModelFile));
  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  std::atomic<std::uint64_t> items{0};
  std::atomic<std::uint64_t> messages{0};
  const vorn::scan::SampleScanSink sink = [&](const vorn::scan::SampleScanEvent& e) {
    ++messages;
    if (const auto* batch = std::get_if<vorn::scan::sample_scan_event::Items>(&e)) items += batch->items.size();
  };
  const std::atomic<bool> cancel{false};
  const auto start = Clock::now();
  const auto outcome = vorn::samples::scan_sample_library(library, {}, cancel, sink);
  if (!outcome) fail(vorn::core_error_message(outcome.error()));
  Timed out;
  out.wall = seconds_since(start);
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  out.cpu = cpu_seconds(after) - cpu_seconds(before);
  out.memory_mb = static_cast<double>(after.ru_maxrss) / 1024.0;
  std::ofstream(report) << out.wall << ' ' << out.cpu << ' ' << out.memory_mb << ' ' << outcome->summary.files << ' '
                        << outcome->summary.samples << ' ' << items.load() << ' ' << messages.load() << '\n';
  return 0;
}

Timed timed_scan(const fs::path& library, const fs::path& scratch) {
  const fs::path report = scratch / "scan.txt";
  if (!run_and_wait({"/proc/self/exe", "--scan", library.string(), "--report", report.string()})) {
    fail("the scan's child failed");
  }
  Timed t;
  std::ifstream in(report);
  if (!(in >> t.wall >> t.cpu >> t.memory_mb >> t.files >> t.samples >> t.items_sent >> t.messages)) {
    fail("the scan's child left no report");
  }
  return t;
}

Timed timed_ffprobe(const std::vector<fs::path>& files, const fs::path& scratch) {
  const fs::path list = scratch / "files.txt";
  {
    std::ofstream out(list, std::ios::binary);
    for (const auto& f : files) out << f.string() << '\0';
  }
  const std::string jobs = std::to_string(vorn::bench::allowed_processors());
  const std::string script =
      "xargs -0 -a \"$1\" -P \"$2\" -I{} ffprobe -v error -show_format -show_streams {} >/dev/null 2>&1";
  rusage before{};
  ::getrusage(RUSAGE_CHILDREN, &before);
  const auto start = Clock::now();
  if (!run_and_wait({"/bin/sh", "-c", script, "sh", list.string(), jobs})) fail("ffprobe failed on a file");
  Timed t;
  t.wall = seconds_since(start);
  rusage after{};
  ::getrusage(RUSAGE_CHILDREN, &after);
  t.cpu = cpu_seconds(after) - cpu_seconds(before);
  t.files = files.size();
  return t;
}

int run_bench(const fs::path& library) {
  const fs::path models = fs::path(VORN_MODEL_DIR);
  if (!fs::exists(models / "tagger.onnx") || !fs::exists(models / "beats.onnx")) {
    fail(std::string("no listening models in ") + VORN_MODEL_DIR);
  }
  const bool class_model = fs::exists(models / std::string(vorn::samples::kSoundClassModelFile));
  vorn::bench::ScratchDir dir("vorn-bench-sample-scan");
  std::vector<fs::path> files;
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(library)) {
    if (!entry.is_regular_file() || entry.path().filename().string().starts_with('.')) continue;
    files.push_back(entry.path());
    bytes += entry.file_size();
  }
  if (files.empty()) fail("no files in " + library.string());

  const Timed ours = timed_scan(library, dir.path());
  const Timed probe = timed_ffprobe(files, dir.path());
  if (ours.files != files.size()) fail("the scan handled " + std::to_string(ours.files) + " files");
  if (ours.items_sent != ours.samples) fail("the scan sent " + std::to_string(ours.items_sent) + " items");

  std::printf("%zu files, %.1f MB; %zu scan workers, ffprobe on %u processors; sound-class model %s\n\n", files.size(),
              static_cast<double>(bytes) / 1e6, vorn::samples::sample_scan_threads(), vorn::bench::allowed_processors(),
              class_model ? "installed" : "absent");
  std::printf("%-40s %9.2f s wall %9.2f s cpu %9.1f files/s\n", "our sample scan (analysis and models)", ours.wall,
              ours.cpu, static_cast<double>(ours.files) / ours.wall);
  std::printf("%-40s %9.2f s wall %9.2f s cpu %9.1f files/s\n", "ffprobe facts, xargs -P", probe.wall, probe.cpu,
              static_cast<double>(probe.files) / probe.wall);
  const double ratio = ours.wall / probe.wall;
  std::printf("\n%-40s %9.2f wall (aim <= %.1f)  %9.2f cpu\n", "ratio ours / ffprobe", ratio, kAimRatio,
              ours.cpu / probe.cpu);
  std::printf("%-40s %9.1f MB (aim < %.0f MB)\n", "peak memory of the scan (ru_maxrss)", ours.memory_mb,
              kMemoryLimitMb);
  std::printf("%-40s %9llu messages, %llu samples\n", "streamed", static_cast<unsigned long long>(ours.messages),
              static_cast<unsigned long long>(ours.samples));
  const bool met = ratio <= kAimRatio && ours.memory_mb < kMemoryLimitMb;
  if (!met) std::printf("\nan aim was missed\n");
  return met ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 5 && std::string(argv[1]) == "--scan" && std::string(argv[3]) == "--report") {
      return scan_child(argv[2], argv[4]);
    }
    if (argc != 2) {
      std::fprintf(stderr, "usage: %s LIBRARY_FOLDER\n", argv[0]);
      return 2;
    }
    return run_bench(argv[1]);
  } catch (const vorn::bench::BenchFailure& f) {
    std::fprintf(stderr, "bench_sample_scan: %s\n", f.what.c_str());
    return 1;
  }
}
