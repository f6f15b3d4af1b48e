// A folder scan of a generated stem library against a sequential ffmpeg loudness pass over the same files:
//   ours:    walk_scan_folder + scan_folder_worker (sniff, probe, one decoding pass with statistics, audio hash,
//            integrated loudness and true peak, and the whole sound analysis: spectra, chroma and key, onset
//            tempo, sound summary and instrument, plus the listening models when they are installed), per file
//            on the scan's own worker pool
//   ffmpeg:  ffmpeg -nostats -i FILE -af ebur128=peak=true -f null -   for each file in turn
// Prints files per second, the ratio of the two wall times (the aim: full analysis no slower than the
// loudness-only pass) and this process's peak memory. The aim binding here is memory: a library scan must stay under
// 300 MB whatever the library's size; the bench exits with 3 when it doesn't. The files are made in a temporary folder
// and removed at the end.
//
//   bench_scan [--files N] [--seconds S]     (defaults: 500 files of 3 s)

#include <stdlib.h>

#include <algorithm>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <map>
#include <numbers>
#include <string>
#include <vector>

#include "bench/scan_run.hpp"
#include "bench/scratch.hpp"
#include "bench/tools.hpp"
#include "core/audio/wav_writer.hpp"
#include "core/os/process.hpp"
#include "core/scan/folder.hpp"

namespace {

namespace fs = std::filesystem;
using vorn::bench::Clock;
using vorn::bench::make_in_parallel;
using vorn::bench::peak_memory_mb;
using vorn::bench::QuietStderr;
using vorn::bench::run_tool;
using vorn::bench::seconds_since;

constexpr double kMemoryLimitMb = 300.0;

using vorn::bench::BenchFailure;
using vorn::bench::fail;
using vorn::bench::ScratchDir;

// A stem of `seconds`: a tone chord under noise, different for every file so no two decode alike, at a level
// and in a channel count that vary across the library.
void write_source(const fs::path& path, std::size_t index, std::uint32_t rate, std::uint16_t channels,
                  vorn::audio::SampleFormat format, double seconds) {
  vorn::audio::WavSpec spec;
  spec.sample_rate = rate;
  spec.channels = channels;
  spec.format = format;
  auto writer = vorn::audio::WavWriter::create(path, spec);
  if (!writer) fail(vorn::core_error_message(writer.error()));
  const auto frames = static_cast<std::uint64_t>(seconds * rate);
  const double base = 55.0 * std::pow(2.0, static_cast<double>(index % 48) / 12.0);
  const double level = 0.1 + 0.8 * static_cast<double>(index % 7) / 7.0;
  std::uint32_t noise = static_cast<std::uint32_t>(index) * 2654435761u + 1;
  std::vector<float> block;
  constexpr std::uint64_t kBlock = 8192;
  for (std::uint64_t at = 0; at < frames; at += kBlock) {
    const auto n = std::min(kBlock, frames - at);
    block.resize(n * channels);
    for (std::uint64_t i = 0; i < n; ++i) {
      const double t = static_cast<double>(at + i) / rate;
      const double swell = 0.6 + 0.4 * std::sin(2.0 * std::numbers::pi * 0.5 * t);
      for (std::uint16_t c = 0; c < channels; ++c) {
        noise = noise * 1664525u + 1013904223u;
        const double hiss = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.05;
        const double chord = std::sin(2.0 * std::numbers::pi * base * (1 + c * 0.5) * t) +
                             0.5 * std::sin(2.0 * std::numbers::pi * base * 1.5 * t);
        block[i * channels + c] = static_cast<float>(level * swell * chord / 1.5 + hiss);
      }
    }
    if (!writer->write(block)) fail("could not write " + path.string());
  }
  if (!std::move(*writer).finish()) fail("could not finish " + path.string());
}

const char* const kStemNames[] = {"Kick", "Snare", "OH", "Bass DI", "Gtr L", "Gtr R", "Keys", "Lead Vox", "BVs", "FX"};
const char* const kFormats[] = {"wav", "wav24", "flac", "mp3", "ogg", "aiff", "m4a"};

// One file of the library: a WAV written here, or a WAV source encoded by the system tools.
void make_file(const fs::path& library, const fs::path& sources, std::size_t index, double seconds) {
  const std::string format = kFormats[index % std::size(kFormats)];
  const std::string folder = "Song " + std::to_string(index / std::size(kStemNames) + 1);
  const std::string stem = kStemNames[index % std::size(kStemNames)];
  fs::create_directories(library / folder);
  const std::uint16_t channels = index % 3 == 0 ? 1 : 2;
  if (format == "wav") {
    write_source(library / folder / (stem + ".wav"), index, 44100, channels, vorn::audio::SampleFormat::I16, seconds);
    return;
  }
  if (format == "wav24") {
    write_source(library / folder / (stem + " 24.wav"), index, 48000, channels, vorn::audio::SampleFormat::I24,
                 seconds);
    return;
  }
  const auto source = sources / (std::to_string(index) + ".wav");
  write_source(source, index, 44100, channels, vorn::audio::SampleFormat::I16, seconds);
  const auto out = library / folder / (stem + "." + (format == "aiff" ? std::string("aif") : format));
  if (format == "flac") {
    run_tool("flac", {"--silent", "-o", out.string(), source.string()});
  } else if (format == "mp3") {
    run_tool("lame", {"--quiet", "-b", "192", source.string(), out.string()});
  } else if (format == "ogg") {
    run_tool("oggenc", {"--quiet", "-q", "5", "-o", out.string(), source.string()});
  } else if (format == "aiff") {
    run_tool("sox", {source.string(), out.string()});
  } else {
    run_tool("ffmpeg", {"-nostdin", "-v", "error", "-i", source.string(), "-c:a", "aac", "-b:a", "192k", out.string()});
  }
  fs::remove(source);
}

void make_library(const fs::path& library, const fs::path& sources, std::size_t files, double seconds) {
  make_in_parallel(files, [&](std::size_t i) { make_file(library, sources, i, seconds); });
}

struct OurScan {
  double seconds = 0;
  std::size_t assets = 0;
  std::size_t measured = 0;                     // assets with an integrated loudness
  std::size_t listened = 0;                     // assets with sound features
  std::map<std::string, std::size_t> problems;  // issue code → files
  double audio_seconds = 0;
};

OurScan scan_library(const fs::path& library) {
  OurScan out;
  const auto start = Clock::now();
  const auto outcomes = vorn::bench::scan_folder_once(library);
  out.seconds = seconds_since(start);
  for (const auto& asset : outcomes) {
    if (!asset) continue;
    ++out.assets;
    if (asset->loudness && asset->loudness->integrated_lufs) ++out.measured;
    if (asset->features && !asset->features->tone.empty()) ++out.listened;
    if (asset->audio && asset->audio->duration_secs) out.audio_seconds += *asset->audio->duration_secs;
    for (const auto& issue : asset->issues) ++out.problems[issue.code];
  }
  return out;
}

// The reference pass, the command exactly as given, one file after another.
double ffmpeg_pass(const std::vector<fs::path>& files) {
  auto command = vorn::os::system_command("ffmpeg");
  if (!command) fail(vorn::core_error_message(command.error()));
  std::size_t failures = 0;
  Clock::time_point start;
  double seconds = 0;
  {
    QuietStderr quiet;
    start = Clock::now();
    for (const auto& file : files) {
      command->args = {"-nostats", "-i", file.string(), "-af", "ebur128=peak=true", "-f", "null", "-"};
      const auto status = vorn::os::run_wait(*command);
      if (!status || !status->success()) ++failures;
    }
    seconds = seconds_since(start);
  }
  if (failures > 0) fail("ffmpeg failed on " + std::to_string(failures) + " files");
  return seconds;
}

int run_bench(std::size_t files, double seconds) {
  ScratchDir dir("vorn-bench-scan");
  const auto library = dir.path() / "Library";
  const auto sources = dir.path() / "sources";
  fs::create_directories(library);
  fs::create_directories(sources);
  std::printf("making %zu files of %.1f s (WAV 16 and 24 bit, FLAC, MP3, Ogg Vorbis, AIFF, AAC in M4A) in %s ...\n",
              files, seconds, dir.path().c_str());
  std::fflush(stdout);
  {
    QuietStderr quiet;
    make_library(library, sources, files, seconds);
  }

  std::vector<fs::path> paths;
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::recursive_directory_iterator(library)) {
    if (entry.is_regular_file()) {
      paths.push_back(entry.path());
      bytes += entry.file_size();
    }
  }
  std::sort(paths.begin(), paths.end());
  if (paths.size() != files) fail("made " + std::to_string(paths.size()) + " files of " + std::to_string(files));

  const OurScan ours = scan_library(library);
  if (ours.assets != files) fail("the scan gave " + std::to_string(ours.assets) + " assets");
  if (ours.measured != files) fail("only " + std::to_string(ours.measured) + " files were measured");
  if (ours.listened != files) fail("only " + std::to_string(ours.listened) + " files were listened to");
  const double memory_mb = peak_memory_mb();  // before ffmpeg runs: RUSAGE_SELF counts no children anyway
  const double theirs = ffmpeg_pass(paths);

  std::printf("\n%zu files, %.1f MB, %.1f minutes of audio; %zu scan workers\n", files,
              static_cast<double>(bytes) / 1e6, ours.audio_seconds / 60.0,
              vorn::scan::folder_scan_threads(vorn::scan::ScanOptions{}));
  for (const auto& [code, count] : ours.problems) std::printf("  issue %s on %zu files\n", code.c_str(), count);
  std::printf("\n");
  vorn::bench::print_pass("our scan (walk + workers)", ours.seconds, files);
  vorn::bench::print_pass("ffmpeg ebur128=peak=true, one file at a time", theirs, files);
  vorn::bench::print_ratio("ratio ours / ffmpeg (wall time)", ours.seconds / theirs);
  const bool memory_met = memory_mb < kMemoryLimitMb;
  std::printf("%-44s %9.1f MB (aim < %.0f MB)  %s\n", "peak memory (ru_maxrss)", memory_mb, kMemoryLimitMb,
              memory_met ? "met" : "MISSED");
  return memory_met ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = vorn::bench::parse_files_args(argc, argv, {.files = 500, .seconds = 3.0});
  if (!args) return 2;
  try {
    return run_bench(args->files, args->seconds);
  } catch (const BenchFailure& failure) {
    std::fprintf(stderr, "bench_scan: %s\n", failure.what.c_str());
    return 1;
  }
}
