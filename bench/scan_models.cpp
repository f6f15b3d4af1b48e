// What the listening models cost a folder scan: the same generated folder (drum grooves, tones, noise, chords and
// full mixes of groove and chords, as WAV; the scan asks the music model about the mixes) scanned by
// `vorn-audio invoke scan_folder` once with the sound tagger and the beat model installed and once without them,
// and, when a music model is at hand (installed beside the program, else in the folder VORN_MUSIC_DIR names), once
// more with every model, the music model among them. The models are loaded once per process and found beside the
// program, so each scan is its own run of a copy of the program, each copy with its own resource folder. Each run
// has fresh data and cache folders, so none reuses another's analysis; each copy scans twice and its quicker scan
// counts. Prints the wall and processor times and the ratios; the aims are at most 2× (wall time) with the tagger
// and beat model against none, and at most 1.3× (processor time) with every model against all but the music model.
// The bench exits with 3 when an aim is missed.
//
//   bench_scan_models [--files N] [--seconds S]     (defaults: 200 files of 8 s; the beat model hears 6 s or more)

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <optional>
#include <string>
#include <system_error>
#include <vector>

#include <sys/resource.h>

#include "bench/scratch.hpp"
#include "bench/tools.hpp"
#include "core/audio/wav_writer.hpp"
#include "core/os/process.hpp"

namespace {

namespace fs = std::filesystem;
using vorn::bench::Clock;
using vorn::bench::fail;
using vorn::bench::ScratchDir;
using vorn::bench::seconds_since;

constexpr double kAimRatio = 2.0;
constexpr double kMusicAimRatio = 1.3;
constexpr int kRounds = 2;
constexpr const char* kMusicFiles[] = {"music.onnx", "music_melfb.f32", "music_labels.json", "music_text_bank.json",
                                       "music_text_bank.f32"};
constexpr std::uint32_t kRate = 44100;

enum class Kind { Groove, Tone, Noise, Chord, Mix };

struct Noise {
  std::uint32_t state;
  double next() {
    state = state * 1664525u + 1013904223u;
    return static_cast<double>(state >> 8) / 16777216.0 * 2.0 - 1.0;
  }
};

// A four-beat drum groove: a falling-pitch kick on 1 and 3, a noise snare on 2 and 4, hats on every half beat.
std::vector<float> groove(std::size_t index, double seconds) {
  const double bpm = 80.0 + static_cast<double>(index % 9) * 10.0;
  const double beat = 60.0 / bpm;
  std::vector<float> out(static_cast<std::size_t>(seconds * kRate), 0.0f);
  Noise noise{static_cast<std::uint32_t>(index) * 2654435761u + 7};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double in_half = std::fmod(t, beat / 2.0);
    const auto half = static_cast<std::uint64_t>(t / (beat / 2.0));
    const double hiss = noise.next();
    double x = 0.15 * hiss * std::exp(-in_half / 0.01);
    if (half % 4 == 0)
      x += 0.8 * std::sin(2.0 * std::numbers::pi * (50.0 + 120.0 * std::exp(-in_half / 0.02)) * in_half) *
           std::exp(-in_half / 0.15);
    if (half % 4 == 2) x += 0.5 * hiss * std::exp(-in_half / 0.05);
    out[i] = static_cast<float>(x);
  }
  return out;
}

std::vector<float> sound(Kind kind, std::size_t index, double seconds) {
  if (kind == Kind::Groove) return groove(index, seconds);
  if (kind == Kind::Mix) {
    // The song's groove under its chords: a mix, the one kind of file whose genre and mood the scan asks for.
    auto mix = groove(index, seconds);
    const auto chords = sound(Kind::Chord, index, seconds);
    for (std::size_t i = 0; i < mix.size(); ++i) mix[i] = 0.6f * mix[i] + 0.4f * chords[i];
    return mix;
  }
  std::vector<float> out(static_cast<std::size_t>(seconds * kRate));
  const double root = 55.0 * std::pow(2.0, static_cast<double>(index % 36) / 12.0);
  Noise noise{static_cast<std::uint32_t>(index) * 2246822519u + 3};
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / kRate;
    const double w = 2.0 * std::numbers::pi * root * t;
    double x = 0;
    switch (kind) {
      case Kind::Tone: x = 0.5 * std::sin(w); break;
      case Kind::Noise: x = 0.3 * noise.next(); break;
      case Kind::Chord:  // a major triad
        x = 0.25 * (std::sin(w) + std::sin(w * std::pow(2.0, 4.0 / 12.0)) + std::sin(w * std::pow(2.0, 7.0 / 12.0)));
        break;
      case Kind::Groove:
      case Kind::Mix: break;
    }
    out[i] = static_cast<float>(x);
  }
  return out;
}

const char* kind_name(Kind kind) {
  switch (kind) {
    case Kind::Groove: return "Drums";
    case Kind::Tone: return "Bass";
    case Kind::Noise: return "FX";
    case Kind::Chord: return "Keys";
    case Kind::Mix: return "Full Mix";
  }
  return "Other";
}

void make_file(const fs::path& library, std::size_t index, double seconds) {
  const auto kind = static_cast<Kind>(index % 5);
  const fs::path path = library / ("Song " + std::to_string(index / 5 + 1)) /
                        (std::string(kind_name(kind)) + " " + std::to_string(index) + ".wav");
  fs::create_directories(path.parent_path());
  vorn::audio::WavSpec spec;
  spec.sample_rate = kRate;
  spec.channels = 1;
  spec.format = vorn::audio::SampleFormat::I16;
  auto writer = vorn::audio::WavWriter::create(path, spec);
  if (!writer) fail(vorn::core_error_message(writer.error()));
  if (!writer->write(sound(kind, index, seconds))) fail("could not write " + path.string());
  if (!std::move(*writer).finish()) fail("could not finish " + path.string());
}

// The program is found through /proc/self/exe, which sees through symbolic links, so each copy is a real file:
// a hard link where the scratch folder shares the build's file system, else a copy. The decoder and networks
// libraries go beside it, as they are installed.
fs::path place_program(const fs::path& folder) {
  fs::create_directories(folder);
  const fs::path built = VORN_PROGRAM;
  for (const fs::path& file :
       {built, built.parent_path() / "vorn-audio-decoder.so", built.parent_path() / "vorn-audio-networks.so"}) {
    const fs::path placed = folder / file.filename();
    std::error_code ec;
    fs::create_hard_link(file, placed, ec);
    if (ec) fs::copy_file(file, placed, ec);
    if (ec) fail("could not place " + file.filename().string() + " in " + folder.string() + ": " + ec.message());
  }
  return folder / built.filename();
}

// The wall time of one scan and the processor time its child used, which the rest of a busy machine disturbs less.
struct ScanTime {
  double wall = 1e30;
  double cpu = 1e30;
};

double children_cpu_seconds() {
  rusage usage{};
  ::getrusage(RUSAGE_CHILDREN, &usage);
  return vorn::bench::cpu_seconds(usage);
}

ScanTime timed_scan(const fs::path& program, const fs::path& home, const fs::path& library, std::size_t files) {
  vorn::os::Command command;
  command.program = program;
  command.args = {"invoke", "scan_folder", "{\"root\": \"" + library.string() + "\", \"onEvent\": \"channel\"}"};
  // An empty VORN_MUSIC_DIR is none: each copy hears with its own resource folder only.
  command.extra_env = {{"XDG_DATA_HOME", (home / "share").string()},
                       {"XDG_CONFIG_HOME", (home / "config").string()},
                       {"XDG_CACHE_HOME", (home / "cache").string()},
                       {"VORN_MUSIC_DIR", ""}};
  const double cpu_before = children_cpu_seconds();
  const auto start = Clock::now();
  const auto out = vorn::os::run_capture(command);
  const double seconds = seconds_since(start);
  const double cpu = children_cpu_seconds() - cpu_before;
  if (!out || !out->status.success()) {
    fail("the scan failed: " + (out ? out->stderr_bytes : std::string("could not start the program")));
  }
  if (out->stdout_bytes.find("\"files\":" + std::to_string(files)) == std::string::npos) {
    fail("the scan did not see every file: " + out->stdout_bytes);
  }
  return {seconds, cpu};
}

ScanTime quicker(const ScanTime& a, const ScanTime& b) { return {std::min(a.wall, b.wall), std::min(a.cpu, b.cpu)}; }

int run_bench(std::size_t files, double seconds) {
  const ScratchDir dir("vorn-bench-scan-models");
  const fs::path library = dir.path() / "Library";
  std::printf("making %zu files of %.1f s (drum grooves, tones, noise, chords, mixes) ...\n", files, seconds);
  std::fflush(stdout);
  vorn::bench::make_in_parallel(files, [&](std::size_t i) { make_file(library, i, seconds); });

  const fs::path shipped = fs::path(VORN_PROGRAM).parent_path() / "resources" / "models";
  const auto install = [&](const fs::path& program, const fs::path& from, const auto& names) {
    fs::create_directories(program.parent_path() / "resources" / "models");
    for (const char* name : names) {
      std::error_code ec;
      fs::copy_file(from / name, program.parent_path() / "resources" / "models" / name, ec);
      if (ec) fail("could not copy " + (from / name).string() + ": " + ec.message());
    }
  };
  const char* const kTaggerAndBeats[] = {"tagger.onnx", "beats.onnx"};
  const fs::path with_models = place_program(dir.path() / "with");
  install(with_models, shipped, kTaggerAndBeats);
  const fs::path without_models = place_program(dir.path() / "without");

  std::optional<fs::path> music;
  std::error_code ec;
  if (fs::exists(shipped / "music.onnx", ec)) {
    music = shipped;
  } else if (const char* named = std::getenv("VORN_MUSIC_DIR");
             named != nullptr && *named != '\0' && fs::exists(fs::path(named) / "music.onnx", ec)) {
    music = fs::path(named);
  }
  std::optional<fs::path> all_models;
  if (music) {
    all_models = place_program(dir.path() / "all");
    install(*all_models, shipped, kTaggerAndBeats);
    install(*all_models, *music, kMusicFiles);
  }

  // Each copy scans twice, the three in turn, and its quicker scan counts: the one least disturbed by the rest of
  // the machine. Every scan has a home of its own, so none reuses another's analysis.
  ScanTime with_time;
  ScanTime without_time;
  std::optional<ScanTime> all_time;
  for (int round = 0; round < kRounds; ++round) {
    const auto home = [&](const char* name) { return dir.path() / (name + std::to_string(round)); };
    with_time = quicker(with_time, timed_scan(with_models, home("home-with-"), library, files));
    without_time = quicker(without_time, timed_scan(without_models, home("home-without-"), library, files));
    if (all_models)
      all_time = quicker(all_time.value_or(ScanTime{}), timed_scan(*all_models, home("home-all-"), library, files));
  }

  std::printf("\n");
  if (all_time) vorn::bench::print_pass("scan with every model (music model too)", all_time->wall, files);
  vorn::bench::print_pass("scan with the tagger and beat model", with_time.wall, files);
  vorn::bench::print_pass("scan without models", without_time.wall, files);
  if (all_time) std::printf("%-44s %9.2f s\n", "  processor time, every model", all_time->cpu);
  std::printf("%-44s %9.2f s\n", "  processor time, tagger and beat model", with_time.cpu);
  std::printf("%-44s %9.2f s\n", "  processor time, no models", without_time.cpu);
  const double ratio = with_time.wall / without_time.wall;
  vorn::bench::print_ratio("ratio with / without (wall time)", ratio);
  const bool met = ratio <= kAimRatio;
  std::printf("%-44s %9.2f×  %s\n", "aim", kAimRatio, met ? "met" : "MISSED");
  bool music_met = true;
  if (all_time) {
    // Judged on processor time: the music model's share is small beside what the machine's other work does to
    // wall times, and the scan's processor time is what the user's machine spends on it.
    const double music_ratio = all_time->cpu / with_time.cpu;
    vorn::bench::print_ratio("ratio every model / without music (wall time)", all_time->wall / with_time.wall);
    vorn::bench::print_ratio("ratio every model / without music (processor)", music_ratio);
    music_met = music_ratio <= kMusicAimRatio;
    std::printf("%-44s %9.2f×  %s\n", "aim (processor time)", kMusicAimRatio, music_met ? "met" : "MISSED");
  } else {
    std::printf("no music model beside the program or in VORN_MUSIC_DIR: its cost is not measured\n");
  }
  return met && music_met ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  const auto args = vorn::bench::parse_files_args(argc, argv, {.files = 200, .seconds = 8.0});
  if (!args) return 2;
  try {
    return run_bench(args->files, args->seconds);
  } catch (const vorn::bench::BenchFailure& failure) {
    std::fprintf(stderr, "bench_scan_models: %s\n", failure.what.c_str());
    return 1;
  }
}
