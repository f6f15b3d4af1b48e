// The output callback's worst time per device buffer while four layers play for a minute, looping, with the
// commands a user sends meanwhile (layers switched, seeks, volume, the status polled every 100 ms). The callback
// is the player's real one, called by a stand-in device at the device's pace; its budget is the buffer's length.
//
//   bench_playback_callback [--seconds 60] [--frames 512] [--pace realtime|fast]
#include <algorithm>
#include <atomic>
#include <chrono>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <numbers>
#include <string>
#include <thread>
#include <vector>

#include <unistd.h>

#include "bench/tools.hpp"
#include "core/audio/wav_writer.hpp"
#include "core/playback/player.hpp"

namespace {

namespace fs = std::filesystem;
using namespace vorn;
using namespace std::chrono_literals;

// The stream's format, the generated layers, the callback pace and the time budget all take this
// one rate, so they stay in step when it changes.
constexpr std::uint32_t kRate = 48000;

struct Settings {
  double seconds = 60;
  std::size_t frames = 512;
  // False only when --pace is given the word fast; another word keeps the real-time pace.
  bool realtime = true;
};

// A device that calls the renderer from a thread of its own, like a sound card's, timing every call.
class TimedStream final : public playback::OutputStream {
 public:
  // The thread starts in the body, once all members are initialised, and may call the renderer
  // before open() has handed the stream back.
  TimedStream(playback::StreamRenderer& renderer, Settings settings)
      : renderer_(renderer), settings_(settings), block_(settings.frames * 2) {
    // The division is cut to whole buffers: 60 s at 48000 Hz in 512-frame buffers gives 5625
    // calls. Reserving that many keeps the push_back in the loop from allocating.
    const auto buffers = static_cast<std::size_t>(settings.seconds * kRate / static_cast<double>(settings.frames));
    times_.reserve(buffers);
    thread_ = std::thread([this, buffers] {
      auto next = std::chrono::steady_clock::now();
      const auto period =
          std::chrono::nanoseconds(static_cast<long long>(1e9 * static_cast<double>(settings_.frames) / kRate));
      for (std::size_t i = 0; i < buffers && !quit_; ++i) {
        const auto start = std::chrono::steady_clock::now();
        renderer_.render(block_, 2);
        times_.push_back(std::chrono::steady_clock::now() - start);
        if (settings_.realtime) {
          // The deadline moves on from the previous deadline, not from now, so delays don't add
          // up. With a period of 10.67 ms, a call that takes 15 ms is followed at once by the
          // next, which then has until 21.3 ms.
          next += period;
          std::this_thread::sleep_until(next);
        }
      }
      // Set after the last push_back, so a thread that has seen done() return true can read times_
      // without a lock.
      done_ = true;
    });
  }
  ~TimedStream() override {
    // Must come before the join, or the join would wait for all remaining buffers. The loop looks
    // at the flag between buffers, so in real time the wait can include a render and a sleep.
    quit_ = true;
    thread_.join();
  }
  playback::StreamFormat format() const override { return {kRate, 2}; }
  std::string device_name() const override { return "Timed"; }
  std::optional<std::string> failure() const override { return std::nullopt; }

  bool done() const { return done_; }
  const std::vector<std::chrono::nanoseconds>& times() const { return times_; }

 private:
  // Held by reference, so the renderer must outlive this stream and its thread.
  playback::StreamRenderer& renderer_;
  Settings settings_;
  // Interleaved stereo, two floats per frame: 1024 for 512 frames.
  std::vector<float> block_;
  std::vector<std::chrono::nanoseconds> times_;
  std::atomic<bool> quit_{false};
  std::atomic<bool> done_{false};
  std::thread thread_;
};

class TimedHost final : public playback::OutputHost {
 public:
  TimedHost(Settings settings, TimedStream** opened) : settings_(settings), opened_(opened) {}
  std::vector<playback::OutputDeviceEntry> devices() override { return {{"Timed", true}}; }
  std::expected<std::unique_ptr<playback::OutputStream>, std::string> open(const std::optional<std::string>&,
                                                                           playback::StreamRenderer& r) override {
    auto stream = std::make_unique<TimedStream>(r, settings_);
    *opened_ = stream.get();
    // Ownership goes to the caller; the pointer left in *opened_ is valid only while the caller
    // keeps the stream.
    return stream;
  }

 private:
  Settings settings_;
  TimedStream** opened_;
};

// Thirty seconds of a decaying tone struck every half second, at its own pitch and start.
fs::path layer_file(const fs::path& dir, int index) {
  std::vector<float> samples(std::size_t{kRate} * 30 * 2);
  const double pitch = 110.0 * (index + 1);
  for (std::size_t f = 0; f < samples.size() / 2; ++f) {
    // Time since the last strike, wrapping every 24000 frames. Layer 3 begins 12000 frames in,
    // 0.25 s after a strike, so the layers don't strike together. Thirty seconds hold 60 whole
    // strikes, so the pattern runs on unbroken when the file loops.
    const double t = static_cast<double>((f + index * 4000) % (kRate / 2)) / kRate;
    const auto v = static_cast<float>(0.5 * std::exp(-t * 8) * std::sin(2 * std::numbers::pi * pitch * t));
    samples[f * 2] = v;
    samples[f * 2 + 1] = -v;
  }
  const fs::path path = dir / ("layer" + std::to_string(index) + ".wav");
  audio::WavSpec spec;
  spec.sample_rate = kRate;
  spec.channels = 2;
  spec.format = audio::SampleFormat::F32;
  auto writer = audio::WavWriter::create(path, spec);
  if (!writer || !writer->write(samples) || !std::move(*writer).finish()) {
    std::fprintf(stderr, "couldn't write %s\n", path.c_str());
    std::exit(1);
  }
  return path;
}

}  // namespace

int main(int argc, char** argv) {
  Settings settings;
  if (!bench::parse_options(argc, argv,
                            {{"--seconds", [&](const char* v) { settings.seconds = std::atof(v); }},
                             {"--frames", [&](const char* v) { settings.frames = std::strtoul(v, nullptr, 10); }},
                             {"--pace", [&](const char* v) { settings.realtime = std::string(v) != "fast"; }}},
                            "[--seconds 60] [--frames 512] [--pace realtime|fast]")) {
    return 2;
  }
  // The process id keeps two runs at the same time out of each other's files.
  const fs::path dir = fs::temp_directory_path() / ("vorn-bench-playback-" + std::to_string(::getpid()));
  fs::create_directories(dir);
  std::vector<playback::LayerRequest> layers;
  for (int i = 0; i < 4; ++i) layers.push_back({layer_file(dir, i), true, -3.0});

  // Declared outside the player's block because the host writes through its address. The block
  // ends before the folder is removed, so the player is gone before its files are.
  TimedStream* stream = nullptr;
  {
    playback::Player player(std::make_unique<TimedHost>(settings, &stream));
    auto started = player.play_layers(layers, true, true);
    if (!started) {
      std::fprintf(stderr, "%s\n", core_error_message(started.error()).c_str());
      return 1;
    }
    // What the page does meanwhile, from the commands' side.
    for (std::uint64_t tick = 0; stream != nullptr && !stream->done(); ++tick) {
      player.status();
      if (tick % 7 == 0) player.set_layer_on(tick % 4, tick % 14 != 0);
      // The remainder keeps every target between 0 and 28 s, inside the 30 s files: tick 23 seeks
      // to 23 s, tick 46 to 17 s.
      if (tick % 23 == 0) player.seek_layers(static_cast<double>(tick % 29));
      // Alternates between the two levels: 1.5 at ticks 0 and 62, 1.0 at ticks 31 and 93.
      if (tick % 31 == 0) player.set_volume(tick % 62 == 0 ? 1.5 : 1.0);
      std::this_thread::sleep_for(settings.realtime ? 100ms : 1ms);
    }
    // A copy, since times() gives const access and the sort needs its own list. It's taken while
    // the player, which was handed the stream, is still alive.
    auto times = stream->times();
    std::ranges::sort(times);
    const double budget_us = 1e6 * static_cast<double>(settings.frames) / kRate;
    auto us = [](std::chrono::nanoseconds n) { return static_cast<double>(n.count()) / 1000.0; };
    double total = 0;
    for (auto t : times) total += us(t);
    std::printf("four layers, %.0f s of sound, %zu-frame buffers at %u Hz (%s): %zu callbacks\n", settings.seconds,
                settings.frames, kRate, settings.realtime ? "real time" : "as fast as it goes", times.size());
    std::printf("  budget per buffer %9.1f us\n", budget_us);
    std::printf("  mean              %9.2f us\n", total / static_cast<double>(std::max<std::size_t>(times.size(), 1)));
    // The product comes before the division to keep integer precision: 5625 calls give index 5619,
    // leaving five slower ones above it.
    std::printf("  99.9th percentile %9.2f us\n", us(times[times.size() * 999 / 1000]));
    std::printf("  worst             %9.2f us  (%.2f %% of the budget)\n", us(times.back()),
                100.0 * us(times.back()) / budget_us);
  }
  fs::remove_all(dir);
  return 0;
}
