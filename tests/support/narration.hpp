#pragma once

// Narration files made the way a narrator's would be: sentences spoken by espeak-ng, laid out by sox with room tone
// before, between and after them, levelled, and written as WAV or encoded by lame as MP3. The layout and the levels
// come from the description, so a test knows where the words are and how loud the file is without measuring it
// with the code under test.
//
//   const auto file = make_narration(dir / "work", dir / "Book",
//                                    Narration{.name = "Chapter 01", .codec = NarrationCodec::Mp3Cbr});
//   // file->path is dir/Book/Chapter 01.mp3
//
// espeak-ng, sox, lame and ffmpeg are installed by scripts/setup-deps; a missing one fails the test that asked.

#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>
#include <utility>
#include <vector>

#include "core/base/error.hpp"
#include "core/os/process.hpp"

namespace vorn::test {

enum class NarrationCodec : std::uint8_t { Wav, Mp3Cbr, Mp3Vbr };

struct Narration {
  std::string name;  // the file's name without its extension
  std::vector<std::string> sentences = {"The lighthouse keeper climbed the winding stairs.",
                                        "The sea below him was calm and grey tonight."};
  double head_secs = 1.5;                    // before the first word
  double pause_secs = 1.0;                   // between two sentences
  double tail_secs = 2.0;                    // after the last word
  double rms_db = -20;                       // of the whole file; a file without sentences is room tone only
  std::optional<double> room_tone_db = -60;  // RMS of the pink-noise room tone under everything; none for zeros
  double zeros_secs = 0;                     // exact zeros at the very start, in place of that much room tone
  std::uint32_t rate = 44100;
  std::uint16_t channels = 1;
  NarrationCodec codec = NarrationCodec::Wav;
  int lame_setting = 128;  // kbit/s for a constant rate, the -V level for a varying one
};

struct Stretch {
  double start_secs = 0;
  double end_secs = 0;
};

struct NarrationFile {
  std::filesystem::path path;
  double laid_out_secs = 0;      // the length sox laid out, before any encoding
  std::vector<Stretch> speech;   // each sentence, from its first to its last loud sample
  std::vector<Stretch> room;     // the room tone around and between them, the head's from the end of any zeros
  std::optional<Stretch> zeros;  // the exact zeros at the start, when asked for
};

// Decoded by ffmpeg to interleaved 32-bit floats, an opinion on the file from outside the program.
inline std::vector<float> ffmpeg_samples(const std::filesystem::path& path) {
  auto command = os::system_command("ffmpeg");
  if (!command) {
    ADD_FAILURE() << core_error_message(command.error());
    return {};
  }
  command->args = {"-nostdin", "-v",   "error",     "-i", path.string(), "-map",
                   "0:a:0",    "-c:a", "pcm_f32le", "-f", "f32le",       "-"};
  const auto out = os::run_capture(*command);
  if (!out || !out->status.success() || out->stdout_bytes.size() % sizeof(float) != 0) {
    ADD_FAILURE() << "ffmpeg couldn't decode " << path << (out ? ": " + out->stderr_bytes : std::string());
    return {};
  }
  std::vector<float> samples(out->stdout_bytes.size() / sizeof(float));
  std::memcpy(samples.data(), out->stdout_bytes.data(), out->stdout_bytes.size());
  return samples;
}

// The mean of the squared samples from frame `from` up to (not including) frame `to`, over every channel.
inline double mean_square(const std::vector<float>& samples, std::size_t channels, std::size_t from, std::size_t to) {
  to = std::min(to, samples.size() / channels);
  if (from >= to) return 0;
  double sum = 0;
  for (std::size_t i = from * channels; i < to * channels; ++i) sum += static_cast<double>(samples[i]) * samples[i];
  return sum / static_cast<double>((to - from) * channels);
}

inline double power_db(double mean_square) { return 10 * std::log10(std::max(mean_square, 1e-24)); }

namespace narration_detail {

// Runs a system tool and says whether it ended well; a missing tool or a failure fails the test with its words.
inline bool run(const std::string& tool, std::vector<std::string> args) {
  auto command = os::system_command(tool);
  if (!command) {
    ADD_FAILURE() << core_error_message(command.error()) << " The narration tests need it: scripts/setup-deps "
                  << "installs espeak-ng, sox, lame and ffmpeg.";
    return false;
  }
  command->args = std::move(args);
  const auto out = os::run_capture(*command);
  if (!out || !out->status.success()) {
    ADD_FAILURE() << tool << " failed" << (out ? ": " + out->stderr_bytes : std::string());
    return false;
  }
  return true;
}

// A length for sox in seconds that comes to exactly `frames`. sox takes lengths in samples too ("1000s"), but with
// no input file it reads them at 48 kHz whatever rate the output has; a quarter sample over keeps its rounding from
// landing one short.
inline std::string frames_arg(std::size_t frames, std::uint32_t rate) {
  return fmt::format("{:.12g}", (static_cast<double>(frames) + 0.25) / rate);
}

inline std::vector<std::string> float_mono(std::uint32_t rate) {
  return {"-r", std::to_string(rate), "-c", "1", "-e", "floating-point", "-b", "32"};
}

inline bool zeros(const std::filesystem::path& path, std::uint32_t rate, std::size_t frames) {
  auto args = std::vector<std::string>{"-n"};
  for (auto& a : float_mono(rate)) args.push_back(std::move(a));
  args.insert(args.end(), {path.string(), "trim", "0", frames_arg(frames, rate)});
  return run("sox", std::move(args));
}

}  // namespace narration_detail

// Speech for each sentence is cut to run from its first to its last sample above -16 dBFS, so that a word starts
// and ends where the layout says rather than inside the quiet lead-in espeak-ng leaves around it, and compressed as
// a narrator's chain would, so that a file levelled to -20 dB RMS peaks under full scale. Everything is laid
// out in 32-bit float at the file's rate and quantised once, to 16 bits without dither, so exact zeros stay zeros.
// `work` holds the intermediate files; the narration is written into `out_dir`.
inline std::optional<NarrationFile> make_narration(const std::filesystem::path& work,
                                                   const std::filesystem::path& out_dir, const Narration& n) {
  namespace fs = std::filesystem;
  using narration_detail::run;
  fs::create_directories(work);
  fs::create_directories(out_dir);
  const auto frames_of = [&](double secs) { return static_cast<std::size_t>(std::llround(secs * n.rate)); };
  const auto secs_of = [&](std::size_t frames) { return static_cast<double>(frames) / n.rate; };

  NarrationFile made;
  std::vector<std::string> layout;  // the files sox joins end to end
  std::size_t at = frames_of(n.head_secs);
  const auto head = work / "head.wav";
  if (!narration_detail::zeros(head, n.rate, at)) return std::nullopt;
  layout.push_back(head.string());
  const std::size_t zero_frames = frames_of(n.zeros_secs);
  if (zero_frames > 0) made.zeros = Stretch{0, secs_of(zero_frames)};
  made.room.push_back({secs_of(zero_frames), secs_of(at)});
  for (std::size_t i = 0; i < n.sentences.size(); ++i) {
    const auto raw = work / ("said" + std::to_string(i) + ".wav");
    const auto cut = work / ("cut" + std::to_string(i) + ".wav");
    if (!run("espeak-ng", {"-v", "en", "-w", raw.string(), n.sentences[i]})) return std::nullopt;
    auto args = std::vector<std::string>{raw.string()};
    for (auto& a : narration_detail::float_mono(n.rate)) args.push_back(std::move(a));
    args.insert(args.end(), {cut.string(), "rate", std::to_string(n.rate), "silence", "1", "0", "-16d", "reverse",
                             "silence", "1", "0", "-16d", "reverse", "compand", "0,0.02", "-25,-25,0,-12"});
    if (!run("sox", std::move(args))) return std::nullopt;
    const auto said = ffmpeg_samples(cut);
    if (said.empty()) return std::nullopt;
    made.speech.push_back({secs_of(at), secs_of(at + said.size())});
    at += said.size();
    layout.push_back(cut.string());
    const bool last = i + 1 == n.sentences.size();
    std::size_t gap = frames_of(last ? n.tail_secs : n.pause_secs);
    // The tail runs on to a whole tenth of a second, which the file's length is printed to.
    const std::size_t tenth = n.rate / 10;
    if (last) gap += (tenth - (at + gap) % tenth) % tenth;
    const auto room = work / ("room" + std::to_string(i) + ".wav");
    if (!narration_detail::zeros(room, n.rate, gap)) return std::nullopt;
    layout.push_back(room.string());
    made.room.push_back({secs_of(at), secs_of(at + gap)});
    at += gap;
  }
  const std::size_t total = at;
  made.laid_out_secs = secs_of(total);

  const auto speech = work / "speech.wav";
  layout.push_back(speech.string());
  if (!run("sox", layout)) return std::nullopt;
  const double speech_power = mean_square(ffmpeg_samples(speech), 1, 0, total);

  // The room tone's own level is set first; the speech then makes up the rest of the file's power (speech and
  // noise are unrelated, so their powers add).
  double noise_gain = 0;
  double noise_power = 0;  // over the whole file
  const auto noise = work / "noise.wav";
  if (n.room_tone_db) {
    auto args = std::vector<std::string>{"-R", "-n"};
    for (auto& a : narration_detail::float_mono(n.rate)) args.push_back(std::move(a));
    args.insert(args.end(), {noise.string(), "synth", narration_detail::frames_arg(total - zero_frames, n.rate),
                             "pinknoise", "vol", "0.1"});
    if (zero_frames > 0) args.insert(args.end(), {"pad", narration_detail::frames_arg(zero_frames, n.rate)});
    if (!run("sox", std::move(args))) return std::nullopt;
    const double raw = mean_square(ffmpeg_samples(noise), 1, zero_frames, total);
    const double wanted = std::pow(10.0, *n.room_tone_db / 10);
    noise_gain = std::sqrt(wanted / raw);
    noise_power = wanted * static_cast<double>(total - zero_frames) / static_cast<double>(total);
  }
  const double speech_gain =
      speech_power > 0 ? std::sqrt((std::pow(10.0, n.rms_db / 10) - noise_power) / speech_power) : 0;

  const auto wav = (n.codec == NarrationCodec::Wav ? out_dir : work) / (n.name + ".wav");
  const auto mixed = [&](double correction) {
    std::vector<std::string> mix;
    if (n.room_tone_db) mix.push_back("-m");
    mix.insert(mix.end(), {"-v", fmt::format("{:.12g}", speech_gain * correction), speech.string()});
    if (n.room_tone_db) mix.insert(mix.end(), {"-v", fmt::format("{:.12g}", noise_gain * correction), noise.string()});
    mix.insert(mix.end(), {"-b", "16", "-D", wav.string(), "channels", std::to_string(n.channels)});
    return run("sox", std::move(mix));
  };
  if (!mixed(1)) return std::nullopt;
  made.path = wav;
  if (n.codec == NarrationCodec::Wav) return made;

  made.path = out_dir / (n.name + ".mp3");
  const auto encoded = [&] {
    std::vector<std::string> lame = {"--quiet"};
    if (n.codec == NarrationCodec::Mp3Cbr) {
      lame.insert(lame.end(), {"--cbr", "-b", std::to_string(n.lame_setting)});
    } else {
      lame.insert(lame.end(), {"-V", std::to_string(n.lame_setting)});
    }
    lame.insert(lame.end(), {wav.string(), made.path.string()});
    return run("lame", std::move(lame));
  };
  if (!encoded()) return std::nullopt;
  if (n.sentences.empty()) return made;
  // The encoder's low-pass takes some of the power away; the mix is turned up by what was lost and encoded again.
  const double lost_db = n.rms_db - power_db(mean_square(ffmpeg_samples(made.path), n.channels, 0, SIZE_MAX));
  if (!mixed(std::pow(10.0, lost_db / 20)) || !encoded()) return std::nullopt;
  return made;
}

}  // namespace vorn::test
