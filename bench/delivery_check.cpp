// A delivery check of a generated 300-file delivery against a sequential ffmpeg loudness pass over the same files:
//   ours:    run_delivery_check with loudness, short-term, true-peak and every signal-quality rule, so every file is
//            listed, probed, decoded once and measured (loudness, true peak, clipping, DC, silence, phase, limiting)
//            on the data-parallel pool, and every rule judged
//   ffmpeg:  ffmpeg -nostats -i FILE -af ebur128=peak=true -f null -   for each file in turn
// Prints files per second, the ratio of the two wall times and this process's peak memory. The aim binding here is
// memory: a check holds one block and a few running sums per file being read, so its peak must stay within a
// base plus a fixed allowance per worker, whatever the delivery's length; the bench exits with 3 when it doesn't.
// The files are made in a temporary folder and removed at the end.
//
//   bench_delivery_check [--files N] [--seconds S]     (defaults: 300 files of 10 s)

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <numbers>
#include <string>
#include <vector>

#include "bench/scratch.hpp"
#include "bench/tools.hpp"
#include "core/audio/wav_writer.hpp"
#include "core/check/check.hpp"
#include "core/os/process.hpp"

namespace {

namespace fs = std::filesystem;
using vorn::bench::BenchFailure;
using vorn::bench::Clock;
using vorn::bench::fail;
using vorn::bench::make_in_parallel;
using vorn::bench::peak_memory_mb;
using vorn::bench::QuietStderr;
using vorn::bench::run_tool;
using vorn::bench::ScratchDir;
using vorn::bench::seconds_since;

constexpr double kBaseMemoryMb = 100.0;
constexpr double kMemoryPerWorkerMb = 16.0;

// A mix of `seconds`: a chord under noise with a slow swell, different for every file, at levels that vary so
// some files pass the loudness rule and some don't.
void write_mix(const fs::path& path, std::size_t index, std::uint32_t rate, vorn::audio::SampleFormat format,
               double seconds) {
  vorn::audio::WavSpec spec;
  spec.sample_rate = rate;
  spec.channels = 2;
  spec.format = format;
  auto writer = vorn::audio::WavWriter::create(path, spec);
  if (!writer) fail(vorn::core_error_message(writer.error()));
  const auto frames = static_cast<std::uint64_t>(seconds * rate);
  const double base = 55.0 * std::pow(2.0, static_cast<double>(index % 36) / 12.0);
  const double level = 0.2 + 0.7 * static_cast<double>(index % 5) / 5.0;
  std::uint32_t noise = static_cast<std::uint32_t>(index) * 2654435761u + 1;
  std::vector<float> block;
  constexpr std::uint64_t kBlock = 8192;
  for (std::uint64_t at = 0; at < frames; at += kBlock) {
    const auto n = std::min(kBlock, frames - at);
    block.resize(n * 2);
    for (std::uint64_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(at + i) / rate;
      const double swell = 0.6 + 0.4 * std::sin(2.0 * std::numbers::pi * 0.3 * t);
      for (int c = 0; c < 2; ++c) {
        noise = noise * 1664525u + 1013904223u;
        const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.05;
        const double chord = std::sin(2.0 * std::numbers::pi * base * (1 + c * 0.01) * t) +
                             0.5 * std::sin(2.0 * std::numbers::pi * base * 1.5 * t);
        block[i * 2 + c] = static_cast<float>(level * swell * chord / 1.5 + hiss);
      }
    }
    if (!writer->write(block)) fail("could not write " + path.string());
  }
  if (!std::move(*writer).finish()) fail("could not finish " + path.string());
}

const char* const kFormats[] = {"wav24", "wav24", "wav16", "flac", "mp3", "aiff"};

void make_file(const fs::path& delivery, const fs::path& sources, std::size_t index, double seconds) {
  const std::string format = kFormats[index % std::size(kFormats)];
  const std::string name =
      "Track " + std::to_string(index / 3 + 1) + (index % 3 == 0 ? "" : " Alt " + std::to_string(index % 3));
  if (format == "wav24") {
    write_mix(delivery / (name + ".wav"), index, 48000, vorn::audio::SampleFormat::I24, seconds);
    return;
  }
  if (format == "wav16") {
    write_mix(delivery / (name + ".wav"), index, 44100, vorn::audio::SampleFormat::I16, seconds);
    return;
  }
  const auto source = sources / (std::to_string(index) + ".wav");
  write_mix(source, index, 48000, vorn::audio::SampleFormat::I24, seconds);
  if (format == "flac") {
    run_tool("flac", {"--silent", "-o", (delivery / (name + ".flac")).string(), source.string()});
  } else if (format == "mp3") {
    run_tool("lame", {"--quiet", "-b", "256", source.string(), (delivery / (name + ".mp3")).string()});
  } else {
    run_tool("sox", {source.string(), (delivery / (name + ".aif")).string()});
  }
  fs::remove(source);
}

void make_delivery(const fs::path& delivery, const fs::path& sources, std::size_t files, double seconds) {
  QuietStderr quiet;
  make_in_parallel(files, [&](std::size_t i) { make_file(delivery, sources, i, seconds); });
}

vorn::delivery::DeliverySpec measuring_spec() {
  using namespace vorn::delivery;
  return DeliverySpec{.name = "Bench",
                      .audio = AudioRules{.sample_rates = {48000}, .bit_depths = {24}},
                      .loudness = LoudnessRule{.target_lufs = -14, .tolerance_lu = 1, .max_short_term_lufs = -8},
                      .true_peak = TruePeakRule{.max_dbtp = -1},
                      .quality = QualityRules{.no_clipping = true,
                                              .max_dc_offset_pct = 1,
                                              .no_silent_files = true,
                                              .min_headroom_db = 0.5,
                                              .no_limiting = true,
                                              .no_dual_mono = true,
                                              .min_correlation = -0.3}};
}

// The reference pass, the command exactly as given, one file after another.
double ffmpeg_pass(const std::vector<fs::path>& files) {
  auto command = vorn::os::system_command("ffmpeg");
  if (!command) fail(vorn::core_error_message(command.error()));
  std::size_t failures = 0;
  QuietStderr quiet;
  const auto start = Clock::now();
  for (const auto& file : files) {
    command->args = {"-nostats", "-i", file.string(), "-af", "ebur128=peak=true", "-f", "null", "-"};
    const auto status = vorn::os::run_wait(*command);
    if (!status || !status->success()) ++failures;
  }
  const double seconds = seconds_since(start);
  if (failures > 0) fail("ffmpeg failed on " + std::to_string(failures) + " files");
  return seconds;
}

int run_bench(std::size_t files, double seconds) {
  ScratchDir dir("vorn-bench-delivery");
  const auto delivery = dir.path() / "Delivery";
  const auto sources = dir.path() / "sources";
  fs::create_directories(delivery);
  fs::create_directories(sources);
  std::printf("making %zu files of %.1f s (WAV 16 and 24 bit, FLAC, MP3, AIFF) in %s ...\n", files, seconds,
              dir.path().c_str());
  std::fflush(stdout);
  make_delivery(delivery, sources, files, seconds);

  std::vector<fs::path> paths;
  for (const auto& entry : fs::directory_iterator(delivery)) paths.push_back(entry.path());
  std::sort(paths.begin(), paths.end());
  if (paths.size() != files) fail("made " + std::to_string(paths.size()) + " files of " + std::to_string(files));

  const std::atomic<bool> cancel{false};
  std::atomic<std::uint64_t> messages{0};
  const vorn::progress::CheckEventSink events = [&](const vorn::progress::DeliveryCheckEvent&) { ++messages; };
  const auto start = Clock::now();
  auto report = vorn::delivery::run_delivery_check(delivery, measuring_spec(), events, cancel);
  const double ours = seconds_since(start);
  if (!report) fail(vorn::core_error_message(report.error()));
  if (report->files.size() != files) fail("the check reported " + std::to_string(report->files.size()) + " files");
  std::size_t measured = 0;
  for (const auto& file : report->files) measured += file.lufs.has_value() && file.true_peak_dbtp.has_value();
  if (measured != files) fail("only " + std::to_string(measured) + " files were measured");
  const double memory_mb = peak_memory_mb();  // before ffmpeg runs: RUSAGE_SELF counts no children anyway
  const double theirs = ffmpeg_pass(paths);

  const unsigned workers = vorn::bench::allowed_processors();
  const double limit_mb = kBaseMemoryMb + kMemoryPerWorkerMb * workers;
  std::printf("\n%zu files, %.1f minutes of audio; %u workers; %zu results (%llu failed), %llu progress messages\n",
              files, static_cast<double>(files) * seconds / 60.0, workers, report->results.size(),
              static_cast<unsigned long long>(report->counts.fail), static_cast<unsigned long long>(messages.load()));
  std::printf("\n");
  vorn::bench::print_pass("our delivery check", ours, files);
  vorn::bench::print_pass("ffmpeg ebur128=peak=true, one file at a time", theirs, files);
  vorn::bench::print_ratio("ratio ours / ffmpeg (wall time)", ours / theirs);
  const bool memory_met = memory_mb < limit_mb;
  std::printf("%-44s %9.1f MB (aim < %.0f MB + %.0f MB a worker = %.0f MB)  %s\n", "peak memory (ru_maxrss)", memory_mb,
              kBaseMemoryMb, kMemoryPerWorkerMb, limit_mb, memory_met ? "met" : "MISSED");
  return memory_met ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = vorn::bench::parse_files_args(argc, argv, {.files = 300, .seconds = 10.0});
  if (!args) return 2;
  try {
    return run_bench(args->files, args->seconds);
  } catch (const BenchFailure& failure) {
    std::fprintf(stderr, "bench failed: %s\n", failure.what.c_str());
    return 1;
  }
}
