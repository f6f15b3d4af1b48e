// Integrated loudness and true peak of the decoding pass against FFmpeg's ebur128 filter, an independent
// implementation of the same standard, on tones, noise and speech at several rates, levels and channel counts.

#include <cmath>
#include <future>
#include <optional>
#include <regex>
#include <sstream>
#include <string>
#include <vector>

#include <gtest/gtest.h>

#include "core/os/process.hpp"
#include "core/scan/decode_pass.hpp"
#include "tests/support/temp_dir.hpp"
#include "tests/support/tools.hpp"

namespace vorn::scan {
namespace {

namespace fs = std::filesystem;
using namespace vorn::test;

// Both sides print one decimal, so two honest meters may differ by one step of rounding.
constexpr double kToleranceDb = 0.1 + 1e-9;

struct Reference {
  std::optional<double> integrated_lufs;
  std::optional<double> true_peak_dbtp;
};

// A value of the summary as ebur128 prints it; "-inf" and "-70.0" (its floor for silence) count as none.
std::optional<double> summary_value(const std::string& text, const std::regex& pattern) {
  std::smatch m;
  if (!std::regex_search(text, m, pattern)) return std::nullopt;
  const std::string value = m[1];
  if (value == "-inf" || value == "inf" || value == "nan") return std::nullopt;
  return std::stod(value);
}

std::optional<Reference> ffmpeg_ebur128(const fs::path& path) {
  auto command = os::system_command("ffmpeg");
  if (!command) return std::nullopt;
  command->args = {"-nostats", "-nostdin", "-i", path.string(), "-af", "ebur128=peak=true", "-f", "null", "-"};
  auto out = os::run_capture(*command);
  if (!out || !out->status.success()) return std::nullopt;
  // The filter logs a line per 100 ms before its summary; only the summary is read.
  const auto summary = out->stderr_bytes.find("Summary:");
  if (summary == std::string::npos) return std::nullopt;
  const std::string text = out->stderr_bytes.substr(summary);
  const auto peak_section = text.find("True peak:");
  if (peak_section == std::string::npos) return std::nullopt;
  Reference r;
  r.integrated_lufs = summary_value(text, std::regex(R"(I:\s+(-?inf|-?[0-9]+\.[0-9]+) LUFS)"));
  r.true_peak_dbtp = summary_value(text.substr(peak_section), std::regex(R"(Peak:\s+(-?inf|-?[0-9]+\.[0-9]+) dBFS)"));
  return r;
}

struct Case {
  std::string what;
  std::string source;  // sox synth words, or "speech"
  std::uint32_t rate;
  std::uint16_t channels;
  double gain_db;
};

// Two seconds of the sound, or the spoken sentence, as 24-bit WAV at the case's rate, channels and level.
fs::path make_case(const TempDir& dir, const Case& c, const fs::path& speech) {
  const auto out = dir / (std::to_string(c.rate) + "-" + std::to_string(c.channels) + "-" +
                          std::to_string(static_cast<int>(-c.gain_db * 10)) + "-" +
                          std::to_string(std::hash<std::string>{}(c.what)) + ".wav");
  std::vector<std::string> args = {"-R"};  // repeatable noise
  if (c.source == "speech") {
    args.push_back(speech.string());
  } else {
    args.insert(args.end(), {"-n"});
  }
  args.insert(args.end(), {"-r", std::to_string(c.rate), "-c", std::to_string(c.channels), "-b", "24", out.string()});
  if (c.source != "speech") {
    args.insert(args.end(), {"synth", "2"});
    std::istringstream words(c.source);
    for (std::string w; words >> w;) args.push_back(w);
  }
  args.insert(args.end(), {"gain", std::to_string(c.gain_db)});
  tool_output("sox", args);
  return out;
}

struct Measured {
  Case c;
  fs::path path;
  std::optional<Reference> theirs;
};

// Makes every case's file and has ffmpeg measure it, all at once: the external tools take most of the time.
std::vector<Measured> measure_with_ffmpeg(const TempDir& dir, const std::vector<Case>& cases, const fs::path& speech) {
  std::vector<std::future<Measured>> jobs;
  for (const auto& c : cases) {
    jobs.push_back(std::async(std::launch::async, [&dir, c, &speech] {
      const auto path = make_case(dir, c, speech);
      return Measured{c, path, ffmpeg_ebur128(path)};
    }));
  }
  std::vector<Measured> out;
  for (auto& job : jobs) out.push_back(job.get());
  return out;
}

void expect_same_as_ffmpeg(const Measured& m) {
  SCOPED_TRACE(m.c.what + " at " + std::to_string(m.c.rate) + " Hz, " + std::to_string(m.c.channels) + " ch, " +
               std::to_string(m.c.gain_db) + " dB");
  ASSERT_TRUE(m.theirs);
  auto ours = analyse_audio_file(m.path, audio::AudioContainer::Wav, {});
  ASSERT_TRUE(ours) << core_error_message(ours.error());
  ASSERT_TRUE(ours->loudness);
  ASSERT_TRUE(m.theirs->integrated_lufs && m.theirs->true_peak_dbtp);
  ASSERT_TRUE(ours->loudness->integrated_lufs && ours->loudness->true_peak_dbtp);
  EXPECT_NEAR(*ours->loudness->integrated_lufs, *m.theirs->integrated_lufs, kToleranceDb);
  EXPECT_NEAR(*ours->loudness->true_peak_dbtp, *m.theirs->true_peak_dbtp, kToleranceDb);
  ASSERT_TRUE(ours->stats);
  EXPECT_GE(*ours->loudness->true_peak_dbtp, 20.0 * std::log10(ours->stats->peak) - 0.05)
      << "the true peak is never below the largest sample";
}

TEST(Loudness, AgreesWithFfmpegsEbur128) {
  TempDir dir;
  const auto speech = dir / "speech.wav";
  tool_output("espeak-ng", {"-w", speech.string(),
                            "The quick brown fox jumps over the lazy dog, then the band plays the bridge again."});
  ASSERT_TRUE(fs::exists(speech));

  const std::vector<Case> cases = {
      {"997 Hz sine", "sine 997", 48000, 1, -1.0},
      {"997 Hz sine, quiet", "sine 997", 48000, 2, -30.0},
      {"100 Hz sine", "sine 100", 44100, 2, -12.0},
      {"5 kHz sine", "sine 5000", 44100, 1, -6.0},
      // A quarter of the sample rate at 45 degrees: every sample misses the crest by 3 dB, so only true peak sees
      // it. Faded in and out, because the upsamplers of the two meters ring differently on an abrupt start this
      // close to the top of the band (ffmpeg reads -0.4, a 16-times sox upsampling -0.86, we -0.9).
      {"intersample peak", "sine 11025 0 12.5 fade 0.1 2 0.1", 44100, 1, -1.0},
      {"pink noise", "pinknoise", 48000, 2, -18.0},
      {"white noise", "whitenoise", 96000, 1, -12.0},
      {"brown noise, very quiet", "brownnoise", 22050, 2, -45.0},
      {"60 Hz left, 3 kHz right", "sine 60 sine 3000", 32000, 2, -9.0},
      {"pink noise, quad", "pinknoise", 48000, 4, -20.0},
      {"pink noise, 5.1", "pinknoise", 48000, 6, -20.0},
      {"speech", "speech", 22050, 1, -3.0},
      {"speech", "speech", 44100, 2, -10.0},
      {"speech", "speech", 48000, 1, -20.0},
      {"speech", "speech", 96000, 2, -6.0},
  };
  for (const auto& m : measure_with_ffmpeg(dir, cases, speech)) expect_same_as_ffmpeg(m);
}

// BS.1770 counts the side pair of 7.1 (FL FR FC LFE BL BR SL SR) like the back pair, with a weight of 1.41;
// a meter that knows only the first six channels reads such a file too quiet.
TEST(Loudness, SevenPointOneCountsItsSideChannels) {
  TempDir dir;
  for (const auto& m : measure_with_ffmpeg(dir, {{"pink noise, 7.1", "pinknoise", 48000, 8, -20.0}}, {})) {
    expect_same_as_ffmpeg(m);
  }
}

}  // namespace
}  // namespace vorn::scan
