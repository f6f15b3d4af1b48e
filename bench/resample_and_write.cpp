// Resampling and WAV writing against sox on the same file, in one run:
//   ours:  read a 5-minute stereo 44.1 kHz WAV, resample to 48 kHz, write 24-bit WAV
//   sox:   sox FILE -r 48000 OUT rate -v
// and plain writing (read, write 24-bit) against `sox FILE -b 24 OUT`.
#include <chrono>
#include <cmath>
#include <cstdio>
#include <filesystem>
#include <numbers>

#include "bench/tools.hpp"
#include "core/audio/probe.hpp"
#include "core/audio/resample.hpp"
#include "core/audio/wav_writer.hpp"
#include "core/os/process.hpp"

namespace {

using vorn::bench::best_of;

namespace fs = std::filesystem;

// Ends the process with status 1 at the first failure. The results are printed only at the end of
// main, so a failed step never yields a partial table.
void must(bool ok, const char* what) {
  if (!ok) {
    std::fprintf(stderr, "bench: %s failed\n", what);
    std::exit(1);
  }
}

// Blocks until the tool exits, so a timing around this call covers starting the process as well as
// its work.
void run_tool(const char* tool, std::vector<std::string> args) {
  auto command = vorn::os::system_command(tool);
  must(command.has_value(), tool);
  command->args = std::move(args);
  auto status = vorn::os::run_wait(*command);
  must(status && status->success(), tool);
}

void make_source(const fs::path& path, std::uint64_t frames) {
  vorn::audio::WavSpec spec;
  spec.sample_rate = 44100;
  spec.channels = 2;
  spec.format = vorn::audio::SampleFormat::I16;
  auto writer = vorn::audio::WavWriter::create(path, spec);
  must(writer.has_value(), "create source");
  std::vector<float> block(2 * 4096);
  for (std::uint64_t at = 0; at < frames; at += 4096) {
    // The last block may be short: 13,230,000 frames make 3,229 full blocks and one of 4,016
    // frames.
    const std::uint64_t n = std::min<std::uint64_t>(4096, frames - at);
    block.resize(2 * n);
    for (std::uint64_t i = 0; i < n; ++i) {
      // Time comes from the absolute frame number, so the sines run on without a jump where one
      // block meets the next.
      const double t = static_cast<double>(at + i) / 44100.0;
      // The two amplitudes add up to at most 0.5, so the sum stays well inside full scale.
      block[2 * i] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 440.0 * t) +
                                        0.1 * std::sin(2 * std::numbers::pi * 9000.0 * t));
      block[2 * i + 1] = static_cast<float>(0.4 * std::sin(2 * std::numbers::pi * 660.0 * t));
    }
    must(writer->write(block).has_value(), "write source");
  }
  must(std::move(*writer).finish().has_value(), "finish source");
}

// Reads `in`, optionally resamples to `to_rate`, writes a 24-bit WAV.
void convert(const fs::path& in, const fs::path& out, std::optional<std::uint32_t> to_rate) {
  auto probed = vorn::audio::probe_audio(in, vorn::audio::AudioContainer::Wav);
  must(probed.has_value(), "probe");
  vorn::audio::WavSpec spec;
  // The argument of value_or is evaluated even when `to_rate` is set, so the probe must have found
  // a sample rate in either case.
  spec.sample_rate = to_rate.value_or(*probed->info.sample_rate);
  spec.channels = *probed->info.channels;
  spec.format = vorn::audio::SampleFormat::I24;
  auto writer = vorn::audio::WavWriter::create(out, spec);
  must(writer.has_value(), "create");
  std::optional<vorn::audio::Resampler> resampler;
  if (to_rate) resampler.emplace(*probed->info.sample_rate, *to_rate, spec.channels);
  std::vector<float> block, resampled;
  for (;;) {
    auto n = probed->reader->read_block(block);
    must(n.has_value(), "read");
    if (*n == 0) break;
    if (resampler) {
      // push adds to the end of its output vector, so without this clear the earlier blocks would
      // be written again.
      resampled.clear();
      resampler->push(block, resampled);
      must(writer->write(resampled).has_value(), "write");
    } else {
      must(writer->write(block).has_value(), "write");
    }
  }
  // Once the input has ended, this collects the frames the resampler still holds; it has to happen
  // before finish closes the output.
  if (resampler) {
    resampled.clear();
    resampler->render(resampled, true);
    must(writer->write(resampled).has_value(), "write");
  }
  must(std::move(*writer).finish().has_value(), "finish");
}

}  // namespace

int main() {
  // The process id in the name keeps two runs at the same time out of each other's files.
  const fs::path dir =
      fs::temp_directory_path() / ("vorn-bench-resample-" + std::to_string(vorn::os::current_process_id()));
  fs::create_directories(dir);
  const fs::path source = dir / "source.wav";
  const std::uint64_t frames = 44100ull * 300;
  make_source(source, frames);
  const double seconds_of_audio = static_cast<double>(frames) / 44100.0;

  const double ours_rs = best_of(3, [&] { convert(source, dir / "ours48.wav", 48000); });
  const double sox_rs = best_of(3, [&] {
    run_tool("sox", {source.string(), "-r", "48000", (dir / "sox48.wav").string(), "rate", "-v"});
  });
  // With no target rate convert builds no resampler, so this times only probing, reading and
  // writing at 44.1 kHz.
  const double ours_wr = best_of(3, [&] { convert(source, dir / "ours24.wav", std::nullopt); });
  const double sox_wr = best_of(3, [&] {
    run_tool("sox", {source.string(), "-b", "24", (dir / "sox24.wav").string()});
  });

  std::printf("%-44s %10s %10s %8s\n", "5 min stereo 44.1 kHz", "ours (s)", "sox (s)", "ratio");
  std::printf("%-44s %10.3f %10.3f %7.2fx\n", "resample to 48 kHz, 24-bit WAV (sox rate -v)", ours_rs, sox_rs,
              ours_rs / sox_rs);
  std::printf("%-44s %10.3f %10.3f %7.2fx\n", "read and write 24-bit WAV", ours_wr, sox_wr, ours_wr / sox_wr);
  // For example, 0.5 s for the 300 s source prints 600x. The output holds 13,230,000 frames of 6
  // bytes, about 79.4 MB, so writing it in 0.5 s prints about 159 MB/s.
  std::printf("resampling runs at %.0fx real time; WAV writing at %.0f MB/s of output\n", seconds_of_audio / ours_rs,
              static_cast<double>(fs::file_size(dir / "ours24.wav")) / ours_wr / 1e6);
  std::printf("ratio = ours / sox; aim: at most 1.00x for resampling\n");
  // Comes last because the line above still reads the size of ours24.wav.
  fs::remove_all(dir);
}
