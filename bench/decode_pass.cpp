// One decoding pass over song-length files, its measurements on the decoding thread against beside it:
//   one thread:  analyse_audio_file with StageThreads::Single (decoding, statistics and hash, sound analysis and
//                loudness one after another for every block)
//   overlapped:  the same with StageThreads::Overlapped (the three parts of the sound analysis and the loudness
//                meter each on a thread of their own, fed a few blocks behind the decoding)
// for a 16-bit stereo WAV, its FLAC and its MP3. With --files N, N copies of each are read at once, one per
// thread, as the scan's workers would; run it under `taskset` to see the overlap on one, two or more processors.
// Prints the best of three wall times of each and checks that both give the same results.
//
// With --file PATH that file is timed instead of the made song.
//
//   bench_decode_pass [--files N] [--seconds S] [--file PATH]     (defaults: 1 file of 210 s)

#include <algorithm>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include "bench/scratch.hpp"
#include "bench/tools.hpp"
#include "core/audio/wav_writer.hpp"
#include "core/scan/decode_pass.hpp"

namespace {

namespace fs = std::filesystem;
using vorn::bench::BenchFailure;
using vorn::bench::Clock;
using vorn::bench::fail;
using vorn::bench::run_tool;
using vorn::bench::seconds_since;
using vorn::scan::StageThreads;

constexpr std::uint32_t kRate = 44100;
constexpr int kRuns = 3;

// A chord over a kick on the beat and some hiss: something for the tempo, key and loudness to measure.
void write_song(const fs::path& path, double seconds) {
  vorn::audio::WavSpec spec;
  spec.sample_rate = kRate;
  spec.channels = 2;
  spec.format = vorn::audio::SampleFormat::I16;
  auto writer = vorn::audio::WavWriter::create(path, spec);
  if (!writer) fail(vorn::core_error_message(writer.error()));
  const auto frames = static_cast<std::uint64_t>(seconds * kRate);
  std::uint32_t noise = 12345;
  std::vector<float> block;
  constexpr std::uint64_t kBlock = 8192;
  for (std::uint64_t at = 0; at < frames; at += kBlock) {
    const auto n = std::min(kBlock, frames - at);
    block.resize(n * 2);
    for (std::uint64_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(at + i) / kRate;
      const double beat = std::fmod(t, 0.5);
      const double kick = std::exp(-beat * 30.0) * std::sin(2.0 * std::numbers::pi * 60.0 * beat);
      const double chord = 0.3 * std::sin(2.0 * std::numbers::pi * 220.0 * t) +
                           0.2 * std::sin(2.0 * std::numbers::pi * 277.18 * t) +
                           0.2 * std::sin(2.0 * std::numbers::pi * 329.63 * t);
      for (std::uint64_t c = 0; c < 2; ++c) {
        noise = noise * 1664525u + 1013904223u;
        const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.05;
        block[i * 2 + c] = static_cast<float>(0.4 * kick + 0.8 * chord + hiss);
      }
    }
    if (!writer->write(block)) fail("could not write " + path.string());
  }
  if (!std::move(*writer).finish()) fail("could not finish " + path.string());
}

vorn::scan::AnalysedAudio analyse(const fs::path& path, StageThreads threads) {
  auto container = vorn::audio::sniff_container(path);
  if (!container) fail(vorn::core_error_message(container.error()));
  vorn::scan::DecodePassOptions options;
  options.stage_threads = threads;
  auto analysed = vorn::scan::analyse_audio_file(path, *container, options);
  if (!analysed) fail(path.string() + ": " + vorn::core_error_message(analysed.error()));
  return std::move(*analysed);
}

// The wall time of reading `copies` copies of `path` at once.
double timed(const fs::path& path, std::size_t copies, StageThreads threads) {
  const auto start = Clock::now();
  std::vector<std::jthread> readers;
  for (std::size_t i = 0; i < copies; ++i) readers.emplace_back([&] { (void)analyse(path, threads); });
  readers.clear();
  return seconds_since(start);
}

bool same(const vorn::scan::AnalysedAudio& a, const vorn::scan::AnalysedAudio& b) {
  return a.info == b.info && a.waveform == b.waveform && a.stats == b.stats && a.loudness == b.loudness &&
         a.issues == b.issues && a.features == b.features && a.audio_hash == b.audio_hash;
}

// Whether both ways give the same results for `paths`, and their times.
bool compare(const std::vector<fs::path>& paths, std::size_t copies) {
  std::printf("%zu at once on %u processors\n\n", copies, vorn::bench::allowed_processors());
  bool all_same = true;
  for (const auto& path : paths) {
    if (!same(analyse(path, StageThreads::Single), analyse(path, StageThreads::Overlapped))) {
      std::printf("%s: the results differ\n", path.filename().c_str());
      all_same = false;
    }
    double single = 1e30;
    double overlapped = 1e30;
    for (int run = 0; run < kRuns; ++run) {
      single = std::min(single, timed(path, copies, StageThreads::Single));
      overlapped = std::min(overlapped, timed(path, copies, StageThreads::Overlapped));
    }
    std::printf("%-10s one thread %7.2f s   overlapped %7.2f s   ratio %5.2f\n", path.filename().c_str(), single,
                overlapped, overlapped / single);
  }
  return all_same;
}

int run_bench(std::size_t copies, double seconds, const std::string& given) {
  if (!given.empty()) return compare({given}, copies) ? 0 : 3;
  vorn::bench::ScratchDir dir("vorn-bench-decode-pass");
  const auto wav = dir.path() / "song.wav";
  const auto flac = dir.path() / "song.flac";
  const auto mp3 = dir.path() / "song.mp3";
  std::printf("making a %.0f s stereo song as WAV, FLAC and MP3 in %s ...\n", seconds, dir.path().c_str());
  std::fflush(stdout);
  write_song(wav, seconds);
  {
    vorn::bench::QuietStderr quiet;
    run_tool("flac", {"--silent", "-o", flac.string(), wav.string()});
    run_tool("lame", {"--quiet", "-b", "192", wav.string(), mp3.string()});
  }
  return compare({wav, flac, mp3}, copies) ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  std::size_t files = 1;
  double seconds = 210.0;
  std::string given;
  const std::vector<vorn::bench::Option> options{
      {"--files", [&](const char* v) { files = static_cast<std::size_t>(std::atol(v)); }},
      {"--seconds", [&](const char* v) { seconds = std::atof(v); }},
      {"--file", [&](const char* v) { given = v; }},
  };
  if (!vorn::bench::parse_options(argc, argv, options, "[--files N] [--seconds S] [--file PATH]")) return 2;
  if (files == 0 || !(seconds > 0.5)) {
    std::fprintf(stderr, "need at least one file of more than half a second\n");
    return 2;
  }
  try {
    return run_bench(files, seconds, given);
  } catch (const BenchFailure& failure) {
    std::fprintf(stderr, "bench_decode_pass: %s\n", failure.what.c_str());
    return 1;
  }
}
