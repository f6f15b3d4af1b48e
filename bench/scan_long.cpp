// A folder scan of real-length songs against ffmpeg's loudness pass run on every processor:
//   ours:    walk_scan_folder + scan_folder_worker, as bench_scan runs them, once without the listening models and
//            once with the ones this build copies into its resource folder
//   ffmpeg:  xargs -P $(nproc), one file a run: ffmpeg -nostats -hide_banner -i F -af ebur128=peak=true -f null -
// The songs are made for the run, each its own: a chord a bar, a drum pattern at 80 to 160 BPM, a bass line and
// a melody, stereo at 44.1 or 48 kHz, 3 to 4 minutes long, half kept as WAV and half encoded to FLAC and Ogg
// Vorbis, as a user's music mostly is. They are made in a temporary folder and removed at the end.
//
// The models are loaded once per process, so each scan runs in a child of this program (started again with
// --scan), which times itself: wall time, its own processor time and its peak memory. ffmpeg's processor time is
// that of the children waited for meanwhile. Prints both, their ratios, and exits with 3 when an aim is missed:
// a wall time at most 1.0× ffmpeg's without the models and 1.5× with them, and under 300 MB of memory.
//
//   bench_scan_long [--files N] [--seconds S]     (defaults: 40 files; S sets the shortest, 180 s)

#include <fcntl.h>
#include <sys/resource.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <numbers>
#include <string>
#include <vector>

#include "bench/scan_run.hpp"
#include "bench/scratch.hpp"
#include "bench/tools.hpp"
#include "core/analysis/beats.hpp"
#include "core/analysis/tagger.hpp"
#include "core/audio/wav_writer.hpp"
#include "core/scan/folder.hpp"

namespace {

namespace fs = std::filesystem;
using vorn::bench::Clock;
using vorn::bench::cpu_seconds;
using vorn::bench::fail;
using vorn::bench::run_and_wait;
using vorn::bench::ScratchDir;
using vorn::bench::seconds_since;

constexpr double kAimWithout = 1.0;
constexpr double kAimWith = 1.5;
constexpr double kMemoryLimitMb = 300.0;

// ---- the songs

struct Random {
  std::uint32_t state;
  std::uint32_t next() {
    state = state * 1664525u + 1013904223u;
    return state >> 8;
  }
  double unit() { return static_cast<double>(next()) / 16777216.0; }  // [0, 1)
  double signed_unit() { return unit() * 2.0 - 1.0; }
};

// A sine read from a table: generating forty songs with std::sin would take longer than scanning them.
class SineTable {
 public:
  SineTable() {
    for (std::size_t i = 0; i <= kSize; ++i)
      table_[i] = std::sin(2.0 * std::numbers::pi * static_cast<double>(i) / static_cast<double>(kSize));
  }
  // `phase` in turns.
  double at(double phase) const {
    const double x = (phase - std::floor(phase)) * static_cast<double>(kSize);
    const auto i = static_cast<std::size_t>(x);
    const double f = x - static_cast<double>(i);
    return table_[i] + f * (table_[i + 1] - table_[i]);
  }

 private:
  static constexpr std::size_t kSize = 4096;
  std::array<double, kSize + 1> table_{};
};

double midi_hz(double note) { return 440.0 * std::pow(2.0, (note - 69.0) / 12.0); }

// One struck drum, rendered once per song and mixed in at each hit.
std::vector<float> render_hit(std::uint32_t rate, double seconds, Random& random, int kind) {
  std::vector<float> out(static_cast<std::size_t>(seconds * rate));
  double phase = 0;
  double previous = 0;
  for (std::size_t i = 0; i < out.size(); ++i) {
    const double t = static_cast<double>(i) / rate;
    double x = 0;
    if (kind == 0) {  // kick: a falling sine
      phase += (45.0 + 90.0 * std::exp(-t / 0.03)) / rate;
      x = std::sin(2.0 * std::numbers::pi * phase) * std::exp(-t / 0.15);
    } else if (kind == 1) {  // snare: noise over a tone
      x = (0.7 * random.signed_unit() + 0.4 * std::sin(2.0 * std::numbers::pi * 190.0 * t)) * std::exp(-t / 0.07);
    } else {  // hat: bright noise
      const double n = random.signed_unit();
      x = (n - previous) * std::exp(-t / 0.02);
      previous = n;
    }
    out[i] = static_cast<float>(x);
  }
  return out;
}

struct Song {
  std::uint32_t rate;
  double seconds;
  double bpm;
  int root;  // MIDI note of the key's tonic, in the octave below middle C
};

Song song_of(std::size_t index, double shortest) {
  return {.rate = index % 2 == 0 ? 44100u : 48000u,
          .seconds = shortest + static_cast<double>((index * 13) % 60),
          .bpm = 80.0 + static_cast<double>((index * 37) % 81),
          .root = 48 + static_cast<int>((index * 5) % 12)};
}

// Writes one song as 16-bit stereo WAV, block by block.
void write_song(const fs::path& path, std::size_t index, const Song& song) {
  static const SineTable sine;
  vorn::audio::WavSpec spec;
  spec.sample_rate = song.rate;
  spec.channels = 2;
  spec.format = vorn::audio::SampleFormat::I16;
  auto writer = vorn::audio::WavWriter::create(path, spec);
  if (!writer) fail(vorn::core_error_message(writer.error()));

  Random random{static_cast<std::uint32_t>(index) * 2654435761u + 11};
  const std::vector<float> hits[3] = {render_hit(song.rate, 0.5, random, 0), render_hit(song.rate, 0.3, random, 1),
                                      render_hit(song.rate, 0.1, random, 2)};
  // Progressions in scale degrees (semitones above the tonic) of the chords' roots, major or minor triads.
  static const int kProgressions[4][4] = {{0, 7, 9, 5}, {0, 5, 7, 5}, {9, 5, 0, 7}, {0, 9, 5, 7}};
  static const int kScale[7] = {0, 2, 4, 5, 7, 9, 11};
  const int* progression = kProgressions[index % 4];
  const double beat = 60.0 / song.bpm;
  const double bar = 4 * beat;
  const auto frames = static_cast<std::uint64_t>(song.seconds * song.rate);
  const double rate = song.rate;

  // The melody: a note of the scale each half beat, chosen once per song.
  std::vector<int> tune(static_cast<std::size_t>(song.seconds / (beat / 2)) + 2);
  int degree = 7;
  for (auto& note : tune) {
    degree = std::clamp(degree + static_cast<int>(random.next() % 5) - 2, 0, 13);
    note = song.root + 12 + kScale[degree % 7] + 12 * (degree / 7);
  }

  std::vector<float> block;
  constexpr std::uint64_t kBlock = 8192;
  std::uint64_t next_hit_half_beat = 0;
  struct Playing {
    const std::vector<float>* hit;
    std::uint64_t start;
    double gain;
  };
  std::vector<Playing> playing;
  for (std::uint64_t at = 0; at < frames; at += kBlock) {
    const auto n = std::min(kBlock, frames - at);
    block.assign(n * 2, 0.0f);
    // Drums starting in this block: kick on 1 and 3, snare on 2 and 4, hats on every half beat.
    for (;;) {
      const double when = static_cast<double>(next_hit_half_beat) * beat / 2;
      const auto start = static_cast<std::uint64_t>(when * rate);
      if (start >= at + n) break;
      const std::uint64_t in_bar = next_hit_half_beat % 8;
      if (in_bar == 0 || in_bar == 4 || (index % 3 == 0 && in_bar == 5)) playing.push_back({&hits[0], start, 0.7});
      if (in_bar == 2 || in_bar == 6) playing.push_back({&hits[1], start, 0.45});
      playing.push_back({&hits[2], start, in_bar % 2 == 0 ? 0.2 : 0.12});
      ++next_hit_half_beat;
    }
    for (std::uint64_t i = 0; i < n; ++i) {
      const std::uint64_t frame = at + i;
      const double t = static_cast<double>(frame) / rate;
      const auto bar_index = static_cast<std::size_t>(t / bar);
      const int chord_root = song.root + progression[bar_index % 4];
      const bool minor = progression[bar_index % 4] == 9;
      const double in_bar = t - static_cast<double>(bar_index) * bar;
      // Pad: the triad with a second harmonic, swelling in each bar.
      double pad = 0;
      for (const int step : {0, minor ? 3 : 4, 7}) {
        const double phase = midi_hz(chord_root + 12 + step) * t;
        pad += sine.at(phase) + 0.3 * sine.at(2 * phase);
      }
      pad *= 0.6 + 0.4 * std::min(1.0, in_bar / 0.3);
      // Bass: the chord's root on every beat, plucked.
      const double in_beat = std::fmod(t, beat);
      const double bass = sine.at(midi_hz(chord_root - 12) * t) * std::exp(-in_beat / 0.25);
      // Melody: plucked notes with a third harmonic.
      const double in_half = std::fmod(t, beat / 2);
      const auto step = static_cast<std::size_t>(t / (beat / 2));
      const double mphase = midi_hz(tune[step]) * t;
      const double melody = (sine.at(mphase) + 0.2 * sine.at(3 * mphase)) * std::exp(-in_half / 0.2);
      const double left = 0.07 * pad + 0.3 * bass + 0.22 * melody;
      const double right = 0.09 * pad + 0.3 * bass + 0.1 * melody;
      block[2 * i] = static_cast<float>(left);
      block[2 * i + 1] = static_cast<float>(right);
    }
    for (auto it = playing.begin(); it != playing.end();) {
      const auto& hit = *it->hit;
      for (std::uint64_t i = 0; i < n; ++i) {
        const std::uint64_t frame = at + i;
        if (frame < it->start || frame - it->start >= hit.size()) continue;
        const auto x = static_cast<float>(it->gain * hit[frame - it->start]);
        block[2 * i] += x;
        block[2 * i + 1] += x;
      }
      it = it->start + hit.size() <= at + n ? playing.erase(it) : it + 1;
    }
    if (!writer->write(block)) fail("could not write " + path.string());
  }
  if (!std::move(*writer).finish()) fail("could not finish " + path.string());
}

// Even songs stay WAV; of the others half become FLAC and half Ogg Vorbis.
void make_song(const fs::path& library, const fs::path& sources, std::size_t index, const Song& song) {
  const std::string name = "Song " + std::to_string(index + 1);
  if (index % 2 == 0) {
    write_song(library / (name + ".wav"), index, song);
    return;
  }
  const fs::path source = sources / (name + ".wav");
  write_song(source, index, song);
  const bool flac = index % 4 == 1;
  const fs::path out = library / (name + (flac ? ".flac" : ".ogg"));
  if (flac) {
    vorn::bench::run_tool("ffmpeg", {"-nostdin", "-v", "error", "-i", source.string(), "-c:a", "flac", out.string()});
  } else {
    vorn::bench::run_tool(
        "ffmpeg", {"-nostdin", "-v", "error", "-i", source.string(), "-c:a", "libvorbis", "-q:a", "5", out.string()});
  }
  fs::remove(source);
}

// ---- timing

struct Timed {
  double wall = 0;
  double cpu = 0;
  double memory_mb = 0;
  std::size_t assets = 0;
  std::size_t measured = 0;  // with an integrated loudness and sound features
  std::size_t tagged = 0;    // the sound tagger heard them
  std::size_t beats = 0;     // the beat model heard them
  double audio_seconds = 0;
};

// The child's side: one scan of the folder, timed from inside, the numbers left in `report`.
int scan_child(const fs::path& library, bool with_models, const fs::path& report) {
  const fs::path models = fs::path(VORN_MODEL_DIR);
  const fs::path missing = library / "no model.onnx";
  vorn::analysis::set_tagger_model_path(with_models ? models / "tagger.onnx" : missing);
  vorn::analysis::set_beats_model_path(with_models ? models / "beats.onnx" : missing);
  ::unsetenv("KELM_TAGGER_MODEL");
  ::unsetenv("VORN_BEATS_MODEL");

  rusage before{};
  ::getrusage(RUSAGE_SELF, &before);
  const auto start = Clock::now();
  const auto outcomes = vorn::bench::scan_folder_once(library);
  Timed out;
  out.wall = seconds_since(start);
  rusage after{};
  ::getrusage(RUSAGE_SELF, &after);
  out.cpu = cpu_seconds(after) - cpu_seconds(before);
  out.memory_mb = static_cast<double>(after.ru_maxrss) / 1024.0;
  for (const auto& asset : outcomes) {
    if (!asset) continue;
    ++out.assets;
    if (asset->loudness && asset->loudness->integrated_lufs && asset->features && !asset->features->tone.empty())
      ++out.measured;
    if (asset->features && !asset->features->ear.empty()) ++out.tagged;
    if (asset->features && !asset->features->beats.empty()) ++out.beats;
    if (asset->audio && asset->audio->duration_secs) out.audio_seconds += *asset->audio->duration_secs;
  }
  std::ofstream(report) << out.wall << ' ' << out.cpu << ' ' << out.memory_mb << ' ' << out.assets << ' '
                        << out.measured << ' ' << out.tagged << ' ' << out.beats << ' ' << out.audio_seconds << '\n';
  return 0;
}

Timed timed_scan(const fs::path& library, bool with_models, const fs::path& scratch) {
  const fs::path report = scratch / (with_models ? "with.txt" : "without.txt");
  if (!run_and_wait({"/proc/self/exe", "--scan", library.string(), "--models", with_models ? "yes" : "no", "--report",
                     report.string()}))
    fail("the scan's child failed");
  Timed t;
  std::ifstream in(report);
  if (!(in >> t.wall >> t.cpu >> t.memory_mb >> t.assets >> t.measured >> t.tagged >> t.beats >> t.audio_seconds))
    fail("the scan's child left no report");
  return t;
}

Timed timed_ffmpeg(const std::vector<fs::path>& files, const fs::path& scratch) {
  const fs::path list = scratch / "files.txt";
  {
    std::ofstream out(list, std::ios::binary);
    for (const auto& f : files) out << f.string() << '\0';
  }
  const std::string jobs = std::to_string(vorn::bench::allowed_processors());
  // Each file on its own ffmpeg, as many at once as this process may use processors; their chatter is dropped.
  const std::string script =
      "xargs -0 -a \"$1\" -P \"$2\" -I{} ffmpeg -nostdin -nostats -hide_banner -i {} -af ebur128=peak=true -f null - "
      ">/dev/null 2>&1";
  rusage before{};
  ::getrusage(RUSAGE_CHILDREN, &before);
  const auto start = Clock::now();
  if (!run_and_wait({"/bin/sh", "-c", script, "sh", list.string(), jobs})) fail("ffmpeg failed on a file");
  Timed t;
  t.wall = seconds_since(start);
  rusage after{};
  ::getrusage(RUSAGE_CHILDREN, &after);
  t.cpu = cpu_seconds(after) - cpu_seconds(before);
  return t;
}

void print_row(const char* what, const Timed& t) {
  std::printf("%-34s %9.2f s wall %9.2f s cpu\n", what, t.wall, t.cpu);
}

int run_bench(std::size_t count, double shortest) {
  if (!fs::exists(fs::path(VORN_MODEL_DIR) / "tagger.onnx") || !fs::exists(fs::path(VORN_MODEL_DIR) / "beats.onnx"))
    fail(std::string("no listening models in ") + VORN_MODEL_DIR);
  ScratchDir dir("vorn-bench-scan-long");
  const fs::path library = dir.path() / "Library";
  const fs::path sources = dir.path() / "sources";
  fs::create_directories(library);
  fs::create_directories(sources);
  std::printf("making %zu songs of %.0f to %.0f s (stereo 44.1/48 kHz; WAV, FLAC, Ogg Vorbis) in %s ...\n", count,
              shortest, shortest + 59, dir.path().c_str());
  std::fflush(stdout);
  const auto making = Clock::now();
  vorn::bench::make_in_parallel(count, [&](std::size_t i) { make_song(library, sources, i, song_of(i, shortest)); });
  std::printf("made in %.1f s\n", seconds_since(making));
  std::fflush(stdout);

  std::vector<fs::path> files;
  std::uint64_t bytes = 0;
  for (const auto& entry : fs::directory_iterator(library)) {
    files.push_back(entry.path());
    bytes += entry.file_size();
  }
  std::sort(files.begin(), files.end());
  if (files.size() != count) fail("made " + std::to_string(files.size()) + " files of " + std::to_string(count));

  const Timed without = timed_scan(library, false, dir.path());
  const Timed with = timed_scan(library, true, dir.path());
  const Timed ffmpeg = timed_ffmpeg(files, dir.path());
  for (const Timed* t : {&without, &with}) {
    if (t->assets != count || t->measured != count) fail("the scan measured " + std::to_string(t->measured) + " files");
  }
  if (without.tagged != 0 || without.beats != 0) fail("the scan without models used them");
  if (with.tagged != count) fail("the sound tagger heard only " + std::to_string(with.tagged) + " files");

  std::printf("\n%zu files, %.1f MB, %.1f minutes of audio; %zu scan workers, ffmpeg on %u processors\n", count,
              static_cast<double>(bytes) / 1e6, without.audio_seconds / 60.0,
              vorn::scan::folder_scan_threads(vorn::scan::ScanOptions{}), vorn::bench::allowed_processors());
  std::printf("the beat model heard %zu of the files\n\n", with.beats);
  print_row("our scan, no models", without);
  print_row("our scan, with models", with);
  print_row("ffmpeg ebur128=peak=true, xargs -P", ffmpeg);
  const double wall_without = without.wall / ffmpeg.wall;
  const double wall_with = with.wall / ffmpeg.wall;
  std::printf("\n%-34s %9.2f wall (aim <= %.1f)  %9.2f cpu\n", "ratio ours / ffmpeg, no models", wall_without,
              kAimWithout, without.cpu / ffmpeg.cpu);
  std::printf("%-34s %9.2f wall (aim <= %.1f)  %9.2f cpu\n", "ratio ours / ffmpeg, with models", wall_with, kAimWith,
              with.cpu / ffmpeg.cpu);
  const double memory_mb = std::max({without.memory_mb, with.memory_mb, vorn::bench::peak_memory_mb()});
  std::printf("%-34s %9.1f MB (no models %.1f, with %.1f; aim < %.0f MB)\n", "peak memory (ru_maxrss)", memory_mb,
              without.memory_mb, with.memory_mb, kMemoryLimitMb);

  bool met = true;
  if (wall_without > kAimWithout) {
    std::printf("MISSED: the scan without models took %.2f× ffmpeg's wall time\n", wall_without);
    met = false;
  }
  if (wall_with > kAimWith) {
    std::printf("MISSED: the scan with models took %.2f× ffmpeg's wall time\n", wall_with);
    met = false;
  }
  if (memory_mb >= kMemoryLimitMb) {
    std::printf("MISSED: peak memory %.1f MB\n", memory_mb);
    met = false;
  }
  if (met) std::printf("all aims met\n");
  return met ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  try {
    if (argc == 7 && std::strcmp(argv[1], "--scan") == 0) {
      return scan_child(argv[2], std::strcmp(argv[4], "yes") == 0, argv[6]);
    }
    const auto args = vorn::bench::parse_files_args(argc, argv, {.files = 40, .seconds = 180.0});
    if (!args) return 2;
    return run_bench(args->files, args->seconds);
  } catch (const vorn::bench::BenchFailure& failure) {
    std::fprintf(stderr, "bench_scan_long: %s\n", failure.what.c_str());
    return 1;
  }
}
