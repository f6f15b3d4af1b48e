// Reading and hashing speed against the reference tools, in one run:
//   - probe_audio + read_block to the end, over a long 24-bit WAV and its FLAC, against `ffmpeg -f null`;
//   - file_blake3_hex over the WAV against `b3sum --num-threads 1`.
// Wall time, best of five, ours and theirs taking turns. The aims: our reader no slower than ffmpeg (ratio ≤ 1.0),
// our BLAKE3 within twice b3sum's time (ratio ≤ 2.0). The files are made in a temporary folder and removed at the
// end. Exits with 3 when an aim is missed, so a script can tell.
//
//   bench_read_and_hash [--minutes N]     (default 10: about 173 MB of WAV)

#include <fcntl.h>
#include <spawn.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <cstdint>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <functional>
#include <numbers>
#include <optional>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "bench/scratch.hpp"
#include "core/audio/probe.hpp"
#include "core/audio/sniff.hpp"
#include "core/os/digest.hpp"

extern char** environ;

namespace {

namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

constexpr std::uint32_t kRate = 48000;
constexpr std::uint16_t kChannels = 2;
constexpr std::uint16_t kBytesPerSample = 3;
constexpr int kRounds = 5;

using vorn::bench::BenchFailure;
using vorn::bench::fail;
using vorn::bench::ScratchDir;

void put_u16(std::string& out, std::uint16_t v) {
  out.push_back(static_cast<char>(v & 0xFF));
  out.push_back(static_cast<char>(v >> 8));
}
void put_u32(std::string& out, std::uint32_t v) {
  for (int shift = 0; shift < 32; shift += 8) {
    out.push_back(static_cast<char>((v >> shift) & 0xFF));
  }
}

// A 24-bit stereo extensible WAV of two detuned tones under noise: noise keeps FLAC from compressing it to
// nothing, so both files cost what real recordings cost to decode.
void write_test_wav(const fs::path& path, std::uint64_t frames) {
  const auto data_len = static_cast<std::uint32_t>(frames * kChannels * kBytesPerSample);
  std::string head = "RIFF";
  put_u32(head, 4 + (8 + 40) + 8 + data_len);
  head += "WAVEfmt ";
  put_u32(head, 40);
  put_u16(head, 0xFFFE);  // WAVE_FORMAT_EXTENSIBLE, as 24-bit audio should be written
  put_u16(head, kChannels);
  put_u32(head, kRate);
  put_u32(head, kRate * kChannels * kBytesPerSample);
  put_u16(head, kChannels * kBytesPerSample);
  put_u16(head, 8 * kBytesPerSample);
  put_u16(head, 22);
  put_u16(head, 8 * kBytesPerSample);
  put_u32(head, 0x3);  // front left, front right
  static constexpr std::array<std::uint8_t, 16> kPcmSubformat = {0x01, 0x00, 0x00, 0x00, 0x00, 0x00, 0x10, 0x00,
                                                                 0x80, 0x00, 0x00, 0xAA, 0x00, 0x38, 0x9B, 0x71};
  head.append(reinterpret_cast<const char*>(kPcmSubformat.data()), kPcmSubformat.size());
  head += "data";
  put_u32(head, data_len);

  std::ofstream out(path, std::ios::binary);
  out.write(head.data(), static_cast<std::streamsize>(head.size()));
  std::vector<char> block;
  std::uint32_t noise = 1;
  const double step_left = 2.0 * std::numbers::pi * 440.0 / kRate;
  const double step_right = 2.0 * std::numbers::pi * 443.0 / kRate;
  constexpr std::uint64_t kBlockFrames = 65536;
  for (std::uint64_t start = 0; start < frames; start += kBlockFrames) {
    const auto count = std::min(kBlockFrames, frames - start);
    block.resize(count * kChannels * kBytesPerSample);
    char* p = block.data();
    for (std::uint64_t i = 0; i < count; ++i) {
      const auto t = static_cast<double>(start + i);
      for (double step : {step_left, step_right}) {
        noise = noise * 1664525u + 1013904223u;
        const double noise_value = (static_cast<double>(noise >> 8) / 16777216.0 - 0.5) * 0.1;
        const auto v = static_cast<std::int32_t>(std::lround((0.6 * std::sin(step * t) + noise_value) * 8388607.0));
        *p++ = static_cast<char>(v & 0xFF);
        *p++ = static_cast<char>((v >> 8) & 0xFF);
        *p++ = static_cast<char>((v >> 16) & 0xFF);
      }
    }
    out.write(block.data(), static_cast<std::streamsize>(block.size()));
  }
  if (!out) {
    fail("could not write " + path.string());
  }
}

// Runs a program by absolute path; its standard output is returned when `capture` is set, else discarded.
// Nothing when it could not start or failed.
std::optional<std::string> run(const std::vector<std::string>& args, bool capture = false) {
  int fds[2] = {-1, -1};
  if (capture && ::pipe2(fds, O_CLOEXEC) != 0) {
    return std::nullopt;
  }
  posix_spawn_file_actions_t actions;
  posix_spawn_file_actions_init(&actions);
  posix_spawn_file_actions_addopen(&actions, STDIN_FILENO, "/dev/null", O_RDONLY, 0);
  if (capture) {
    posix_spawn_file_actions_adddup2(&actions, fds[1], STDOUT_FILENO);
  } else {
    posix_spawn_file_actions_addopen(&actions, STDOUT_FILENO, "/dev/null", O_WRONLY, 0);
  }
  posix_spawn_file_actions_addopen(&actions, STDERR_FILENO, "/dev/null", O_WRONLY, 0);
  std::vector<char*> argv;
  for (const auto& a : args) {
    argv.push_back(const_cast<char*>(a.c_str()));
  }
  argv.push_back(nullptr);
  pid_t pid = 0;
  const int spawned = posix_spawn(&pid, argv[0], &actions, nullptr, argv.data(), environ);
  posix_spawn_file_actions_destroy(&actions);
  std::string output;
  if (capture) {
    ::close(fds[1]);
    if (spawned == 0) {
      char buffer[4096];
      ssize_t n = 0;
      while ((n = ::read(fds[0], buffer, sizeof buffer)) > 0 || (n < 0 && errno == EINTR)) {
        if (n > 0) {
          output.append(buffer, static_cast<std::size_t>(n));
        }
      }
    }
    ::close(fds[0]);
  }
  if (spawned != 0) {
    return std::nullopt;
  }
  int status = 0;
  while (::waitpid(pid, &status, 0) < 0 && errno == EINTR) {
  }
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) {
    return std::nullopt;
  }
  return output;
}

double seconds(const std::function<void()>& work) {
  const auto start = Clock::now();
  work();
  return std::chrono::duration<double>(Clock::now() - start).count();
}

struct Timing {
  double ours = 1e300;
  double theirs = 1e300;
};

// Best of kRounds each, the two taking turns so that a busy moment of the machine does not land on one side only.
Timing compare(const std::function<void()>& ours, const std::function<void()>& theirs) {
  Timing t;
  for (int round = 0; round < kRounds; ++round) {
    t.ours = std::min(t.ours, seconds(ours));
    t.theirs = std::min(t.theirs, seconds(theirs));
  }
  return t;
}

std::uint64_t read_whole_file(const fs::path& path) {
  const auto container = vorn::audio::sniff_container(path);
  if (!container) {
    fail(vorn::core_error_message(container.error()));
  }
  auto probed = vorn::audio::probe_audio(path, *container);
  if (!probed) {
    fail(vorn::core_error_message(probed.error()));
  }
  std::vector<float> block;
  std::uint64_t frames = 0;
  for (;;) {
    const auto got = probed->reader->read_block(block);
    if (!got) {
      fail(vorn::core_error_message(got.error()));
    }
    if (*got == 0) {
      return frames;
    }
    frames += *got;
  }
}

void ffmpeg_decode(const fs::path& path) {
  if (!run({"/usr/bin/ffmpeg", "-nostdin", "-v", "quiet", "-i", path.string(), "-f", "null", "-"})) {
    fail("ffmpeg failed on " + path.string());
  }
}

struct Row {
  std::string task;
  double ours;
  double theirs;
  double aim;
  double megabytes;
};

int run_bench(double minutes) {
  const auto frames = static_cast<std::uint64_t>(minutes * 60 * kRate);
  if (frames == 0 || frames * kChannels * kBytesPerSample > 0xFFFFFFF0u) {
    fail("--minutes must give a WAV between one frame and 4 GiB");
  }

  ScratchDir dir("vorn-bench");
  const auto wav = dir.path() / "long.wav";
  const auto flac = dir.path() / "long.flac";
  std::printf("making %.1f minutes of 24-bit stereo at 48 kHz in %s ...\n", minutes, dir.path().c_str());
  std::fflush(stdout);
  write_test_wav(wav, frames);
  if (!run({"/usr/bin/flac", "--silent", "--force", "-o", flac.string(), wav.string()})) {
    fail("/usr/bin/flac could not encode the WAV");
  }
  const double wav_mb = static_cast<double>(fs::file_size(wav)) / 1e6;
  const double flac_mb = static_cast<double>(fs::file_size(flac)) / 1e6;

  // Every reading must deliver the whole file, or its time means nothing.
  for (const auto& path : {wav, flac}) {
    if (const auto got = read_whole_file(path); got != frames) {
      fail(fmt::format("{} read {} frames of {}", path.filename().string(), got, frames));
    }
  }
  const auto ours_hash = vorn::os::file_blake3_hex(wav);
  if (!ours_hash) {
    fail(vorn::core_error_message(ours_hash.error()));
  }
  const auto b3sum_out = run({"/usr/bin/b3sum", "--num-threads", "1", wav.string()}, true);
  if (!b3sum_out) {
    fail("/usr/bin/b3sum failed");
  }
  if (b3sum_out->substr(0, 64) != *ours_hash) {
    fail("BLAKE3 differs from b3sum: " + *ours_hash + " vs " + b3sum_out->substr(0, 64));
  }

  const auto read_wav = compare([&] { read_whole_file(wav); }, [&] { ffmpeg_decode(wav); });
  const auto read_flac = compare([&] { read_whole_file(flac); }, [&] { ffmpeg_decode(flac); });
  const auto hash = compare(
      [&] {
        if (!vorn::os::file_blake3_hex(wav)) {
          fail("file_blake3_hex failed");
        }
      },
      [&] {
        if (!run({"/usr/bin/b3sum", "--num-threads", "1", wav.string()})) {
          fail("/usr/bin/b3sum failed");
        }
      });
  const Row rows[] = {
      {"read WAV (probe + read_block) vs ffmpeg", read_wav.ours, read_wav.theirs, 1.0, wav_mb},
      {"read FLAC (probe + read_block) vs ffmpeg", read_flac.ours, read_flac.theirs, 1.0, flac_mb},
      {"BLAKE3 of the WAV vs b3sum --num-threads 1", hash.ours, hash.theirs, 2.0, wav_mb},
  };

  std::printf("\nWAV %.1f MB, FLAC %.1f MB, %llu frames; wall time, best of %d\n\n", wav_mb, flac_mb,
              static_cast<unsigned long long>(frames), kRounds);
  std::printf("%-44s %9s %9s %10s %7s %6s  %s\n", "task", "ours s", "theirs s", "file MB/s", "ratio", "aim", "");
  bool all_met = true;
  for (const auto& r : rows) {
    const double ratio = r.ours / r.theirs;
    const bool met = ratio <= r.aim;
    all_met = all_met && met;
    std::printf("%-44s %9.3f %9.3f %10.0f %7.2f %6.1f  %s\n", r.task.c_str(), r.ours, r.theirs, r.megabytes / r.ours,
                ratio, r.aim, met ? "met" : "MISSED");
  }
  return all_met ? 0 : 3;
}

}  // namespace

int main(int argc, char** argv) {
  double minutes = 10;
  for (int i = 1; i < argc; ++i) {
    if (std::strcmp(argv[i], "--minutes") == 0 && i + 1 < argc) {
      minutes = std::atof(argv[++i]);
    } else {
      std::fprintf(stderr, "usage: %s [--minutes N]\n", argv[0]);
      return 2;
    }
  }
  try {
    return run_bench(minutes);
  } catch (const BenchFailure& failure) {
    std::fprintf(stderr, "bench_read_and_hash: %s\n", failure.what.c_str());
    return 1;
  }
}
