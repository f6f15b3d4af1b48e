/*
 * Synthesises a short song from fixed formulas and publishes it as one folder of WAV files, a note
 * and a marker. The final entry point first looks for a finished folder, then has a hidden work
 * folder filled and renamed into place, so a stopped run leaves nothing under the final name. The
 * generators share one beat grid counted in whole frames at 48 kHz, which keeps drums, bass and
 * melody aligned; the chord generator works out the same grid for its own rate. Stem buffers are
 * kept after writing because the rough mix is summed from them.
 */
#include "core/sample_project/sample_project.hpp"

#include <unistd.h>

#include <algorithm>
#include <array>
#include <chrono>
#include <cmath>
#include <system_error>

#include <fmt/format.h>

#include "core/base/error.hpp"
#include "core/base/text.hpp"
#include "core/os/disk.hpp"
#include "core/os/partial_files.hpp"
#include "core/os/whole_file.hpp"

namespace vorn::sample_project {

namespace fs = std::filesystem;

namespace {

constexpr float kTwoPi = 6.2831855F;
constexpr float kRateF = 48'000.0F;
// 92 BPM at 48 kHz, cut to whole samples.
constexpr std::size_t kBeat = 31'304;
// This and the next two are exact multiples of the truncated beat (31,304 / 2, × 2, × 4), not
// rounded on their own, so half-beats, beats and bars never drift apart. At 312,000 frames the
// song ends about halfway through its third bar.
constexpr std::size_t kHalfBeat = 15'652;
constexpr std::size_t kTwoBeats = 62'608;
constexpr std::size_t kBar = 125'216;
constexpr double kBpm = 92.0;
constexpr double kSeconds = 6.5;

constexpr std::string_view kDescription = "Vorn Audio sample project";
constexpr std::chrono::seconds kOlderTakeAge{259'200};  // three days

// The four chords of the song, one a bar: A minor, F major, C major over E, G major (MIDI notes).
constexpr std::array<std::array<int, 3>, 4> kChords{{{57, 60, 64}, {53, 57, 60}, {52, 55, 60}, {55, 59, 62}}};

// Equal temperament around note 69 at 440 Hz: note 57 is twelve semitones lower and gives 220 Hz.
float note_hz(int note) { return 440.0F * std::exp2(static_cast<float>(note - 69) / 12.0F); }

// A 32-bit linear congruential generator; every value lies in [-1, 1).
class Noise {
 public:
  explicit Noise(std::uint32_t seed) : state_(seed) {}
  float next() {
    // Unsigned overflow is the generator's modulus, so the sequence is the same on every machine.
    // Dropping the low 8 bits leaves 24, which a float holds exactly; scaling by 2^-23 gives [0,
    // 2), and subtracting 1 centres it.
    state_ = state_ * 1'664'525U + 1'013'904'223U;
    return static_cast<float>(state_ >> 8) * 0x1p-23F - 1.0F;
  }

 private:
  std::uint32_t state_;
};

struct Stem {
  std::string_view path;  // inside the project folder
  std::uint32_t rate = kRate;
  std::uint16_t channels = 1;
  audio::SampleFormat format = audio::SampleFormat::I24;
};

CoreError io_failure(const fs::path& path, const std::error_code& ec) { return io_error_errno(path, ec.value()); }

// Failure is ignored: the take then merely keeps its fresh date. It must run after the file is
// written, since writing sets the time again.
void backdate_file(const fs::path& path) {
  std::error_code ec;
  const auto now = fs::file_time_type::clock::now();
  fs::last_write_time(path, now - kOlderTakeAge, ec);
}

// Fills `work` and stops at the first failure, leaving the half-filled folder for the caller to
// remove.
Result<void> write_project_files(const fs::path& work) {
  const Stem kick{"Drums/Kick In.wav"};
  const Stem snare{"Drums/Snare Top.wav"};
  const Stem hats{"Drums/Hats 92bpm.wav"};
  const Stem bass{"Bass DI.wav"};
  const Stem keys{"Keys Am 92bpm.wav", kRate, 2};
  const Stem pad{"Pad Wide.wav", kPadRate, 2, audio::SampleFormat::I16};
  const Stem vocal{"Vocals/Lead Vox.wav"};
  const Stem older{"Vocals/Lead Vox old.wav"};
  const Stem mix{"Midnight Drive rough mix.wav", kRate, 2, audio::SampleFormat::I16};

  const auto write = [&](const Stem& stem, std::span<const float> samples) {
    return write_demo_wav(work / stem.path, stem.rate, stem.channels, stem.format, samples);
  };
  const auto kick_audio = synth_kick();
  const auto snare_audio = synth_snare();
  const auto hats_audio = synth_hats();
  const auto bass_audio = synth_bass();
  const auto keys_audio = synth_chords(kRate, 0.0F);
  const auto vocal_audio = synth_lead_vocal(kCurrentMelody);
  VORN_TRY(write(kick, kick_audio));
  VORN_TRY(write(snare, snare_audio));
  VORN_TRY(write(hats, hats_audio));
  VORN_TRY(write(bass, bass_audio));
  VORN_TRY(write(keys, keys_audio));
  // The pad is generated straight at its own rate, not resampled, and stays out of the rough mix,
  // whose sum pairs samples by index and so needs one common rate.
  VORN_TRY(write(pad, synth_chords(kPadRate, 0.004F)));
  VORN_TRY(write(vocal, vocal_audio));
  // Copying the finished file, not rendering it again, is what makes the two takes identical byte
  // for byte, so the vocal has to be written first.
  VORN_TRY(os::copy_whole_file(work / vocal.path, work / "Vocals/Lead Vox (1).wav"));
  VORN_TRY(write(older, synth_lead_vocal(kOlderMelody)));
  backdate_file(work / older.path);

  const auto kick_stereo = mono_to_stereo(kick_audio);
  const auto snare_stereo = mono_to_stereo(snare_audio);
  const auto hats_stereo = mono_to_stereo(hats_audio);
  const auto bass_stereo = mono_to_stereo(bass_audio);
  const auto vocal_stereo = mono_to_stereo(vocal_audio);
  // The first entry sets the length of the mix. The keys are already interleaved stereo and go in
  // as they are.
  const std::array<std::span<const float>, 6> stems{kick_stereo, snare_stereo, hats_stereo,
                                                    bass_stereo, keys_audio,   vocal_stereo};
  VORN_TRY(write(mix, demo_rough_mix(stems)));

  VORN_TRY(os::write_new_file(work / kNoteName, kNoteText));
  // The marker comes last, so a folder that has it also has everything written before it.
  VORN_TRY(os::write_new_file(work / kMarkerName, kMarkerText));
  return {};
}

}  // namespace

Result<void> write_demo_wav(const fs::path& path, std::uint32_t rate, std::uint16_t channels,
                            audio::SampleFormat format, std::span<const float> samples) {
  const fs::path parent = path.parent_path();
  if (!parent.empty()) VORN_TRY(os::make_folders(parent));
  audio::WavSpec spec;
  spec.description = std::string(kDescription);
  spec.sample_rate = rate;
  spec.channels = channels;
  spec.dither = false;
  spec.format = format;
  auto writer = VORN_TRY(audio::WavWriter::create(path, std::move(spec)));
  VORN_TRY(writer.write(samples));
  // Finishing uses up the writer, and its result is checked because an error can still surface
  // when the file is completed.
  VORN_TRY(std::move(writer).finish());
  return {};
}

std::vector<float> mono_to_stereo(std::span<const float> mono) {
  std::vector<float> stereo;
  stereo.reserve(mono.size() * 2);
  for (const float sample : mono) {
    stereo.push_back(sample);
    stereo.push_back(sample);
  }
  return stereo;
}

std::vector<float> demo_rough_mix(std::span<const std::span<const float>, 6> stems) {
  std::vector<float> mix(stems[0].size());
  for (std::size_t i = 0; i < mix.size(); ++i) {
    float sum = 0.0F;
    for (const auto& stem : stems) sum += i < stem.size() ? stem[i] : 0.0F;
    // Six full-scale stems would reach 2.4 even after scaling, so the clamp is needed: a sum of 3
    // becomes 1.2 and is cut to 1.
    mix[i] = std::clamp(sum * 0.4F, -1.0F, 1.0F);
  }
  return mix;
}

std::vector<float> synth_kick() {
  std::vector<float> out(kFrames);
  for (std::size_t n = 0; n < kFrames; ++n) {
    const float t = static_cast<float>(n % kBeat) / kRateF;
    // `t` restarts on each beat. The pitch term falls from 170 Hz towards 50 Hz for the thump, and
    // the level has dropped to about 1 % by the next hit, which begins at a zero of the sine.
    out[n] = std::exp(-7.0F * t) * 0.9F * std::sin(kTwoPi * (50.0F + 120.0F * std::exp(-30.0F * t)) * t);
  }
  return out;
}

std::vector<float> synth_snare() {
  std::vector<float> out(kFrames);
  Noise noise(7);
  for (std::size_t n = 0; n < kFrames; ++n) {
    // Offset by a beat so the hits land on beats 2 and 4.
    const float t = static_cast<float>((n + kBeat) % kTwoBeats) / kRateF;
    // The noise advances on every frame, even where the hit has faded, so changing the decay
    // doesn't shift the random sequence.
    const float rattle = 0.6F * std::exp(-18.0F * t) * noise.next();
    const float body = 0.5F * std::exp(-25.0F * t) * std::sin(1193.8053F * t);  // 190 Hz
    out[n] = 0.6F * (rattle + body);
  }
  return out;
}

std::vector<float> synth_hats() {
  std::vector<float> out(kFrames);
  Noise noise(11);
  float previous = 0.0F;
  for (std::size_t n = 0; n < kFrames; ++n) {
    const float value = noise.next();
    // The difference of two noise values leaves only the highs.
    out[n] = std::exp(-60.0F * static_cast<float>(n % kHalfBeat) / kRateF) * 0.35F * (value - previous);
    previous = value;
  }
  return out;
}

std::vector<float> synth_bass() {
  std::vector<float> out(kFrames);
  for (std::size_t n = 0; n < kFrames; ++n) {
    // Two octaves below the chord's lowest note: A minor's 57 becomes 33, which is 55 Hz.
    const int note = kChords[(n / kBar) % kChords.size()][0] - 24;
    const float phase = static_cast<float>(n) * note_hz(note) * kTwoPi / kRateF;
    const float pluck = std::exp(-6.0F * static_cast<float>(n % kHalfBeat) / kRateF);
    out[n] = 0.6F * (std::sin(phase) + 0.3F * std::sin(2.0F * phase)) * (0.4F + 0.6F * pluck);
  }
  return out;
}

std::vector<float> synth_lead_vocal(std::span<const int, 8> melody) {
  std::vector<float> out(kFrames);
  float phase = 0.0F;
  for (std::size_t n = 0; n < kFrames; ++n) {
    const int note = melody[(n / kBeat) % melody.size()];
    const bool odd_bar = (n / kBar) % 2 == 1;
    const bool second_half = (n / kTwoBeats) % 2 == 1;
    // Skipped frames stay silent and leave the phase where it was. Beats 6 and 7 of the melody,
    // counted from 0, fall in the second half of an odd bar, so those two entries are silent
    // whatever note they hold.
    if (note == 0 || (odd_bar && second_half)) continue;
    const float u = static_cast<float>(n % kBeat) / kRateF;
    // A 50 ms fade-in multiplied by a decay that reaches its floor of 0.4 after half a second.
    const float envelope = (1.0F - std::min(1.2F * u, 0.6F)) * std::min(20.0F * u, 1.0F);
    out[n] = envelope * 0.5F * (std::sin(phase) + 0.35F * std::sin(2.0F * phase) + 0.15F * std::sin(3.0F * phase));
    // A 5.5 Hz vibrato of 0.6 %.
    const float vibrato = 1.0F + 0.006F * std::sin(34.55752F * static_cast<float>(n) / kRateF);
    // The phase is accumulated, not computed from `n`, so a change of note or the vibrato bends
    // the pitch without a jump in the waveform.
    phase += note_hz(note) * vibrato * kTwoPi / kRateF;
  }
  return out;
}

std::vector<float> synth_chords(std::uint32_t rate, float detune) {
  const auto frames = static_cast<std::size_t>(std::floor(kSeconds * rate));
  // The beat is truncated before multiplying, as in the fixed grid: 48 kHz gives 125,216 again,
  // and 44.1 kHz gives 28,760 × 4 = 115,040.
  const auto bar = static_cast<std::size_t>(std::floor(rate * 60.0 / kBpm)) * 4;
  const auto r = static_cast<float>(rate);
  std::vector<float> out(frames * 2);
  for (std::size_t n = 0; n < frames; ++n) {
    const auto& chord = kChords[(n / bar) % kChords.size()];
    const float t = static_cast<float>(n % bar) / r;
    const float v = (0.45F * std::exp(-1.5F * t) + 0.55F) * std::min(40.0F * t, 1.0F);
    const float time = static_cast<float>(n) / r;
    const float low = 0.22F * v * std::sin(kTwoPi * note_hz(chord[0]) * (1.0F - detune) * time);
    const float mid = 0.22F * v * std::sin(kTwoPi * note_hz(chord[1]) * time);
    const float high = 0.22F * v * std::sin(kTwoPi * note_hz(chord[2]) * (1.0F + detune) * time);
    // The sides differ by swapping the weights of the outer notes, so the chord sounds wide even
    // with no detune.
    out[2 * n] = low + 0.7F * mid + 0.4F * high;
    out[2 * n + 1] = high + 0.7F * mid + 0.4F * low;
  }
  return out;
}

Result<fs::path> write_sample_project(const fs::path& base) {
  const fs::path folder = base / kProjectFolder;
  std::error_code ec;
  // The marker's own status is read without following links, so a link under that name doesn't
  // count as a finished project.
  if (fs::is_regular_file(fs::symlink_status(folder / kMarkerName, ec))) return folder;
  if (fs::symlink_status(folder, ec).type() != fs::file_type::not_found) {
    // It sits in Vorn's hidden data folder, where the user would never look without being told.
    return std::unexpected(message_error(
        fmt::format("There's already a folder called “{}” that Vorn didn't make. It's at {}, in Vorn's own data "
                    "folder: move or rename it, then try again.",
                    kProjectFolder, path_text(folder))));
  }

  // What a call of this process that was stopped part-way left under the process's own name.
  const fs::path leftover = base / fmt::format(".{}.partial-{}", kProjectFolder, ::getpid());
  if (fs::symlink_status(leftover, ec).type() != fs::file_type::not_found) {
    fs::remove_all(leftover, ec);
    if (ec) return std::unexpected(io_failure(leftover, ec));
  }
  // A work folder of the call's own keeps two running programs, and two calls of one program (a double-click sends
  // two), apart: no call clears, or publishes, another's half-written folder.
  const fs::path work = os::own_partial_path_for(base, kProjectFolder);
  auto written = write_project_files(work);
  // The rename refuses an existing target, because another call may have published its folder
  // since the check above.
  if (written) written = os::rename_no_replace(work, folder);
  if (!written) {
    std::error_code ignored;
    // Clean-up reports into its own error code, so the caller gets the failure that stopped the
    // work and not one from the removal.
    fs::remove_all(work, ignored);
    // Another call finished first: a whole folder only ever arrives under the final name, marker and all.
    if (fs::is_regular_file(fs::symlink_status(folder / kMarkerName, ignored))) return folder;
    return std::unexpected(written.error());
  }
  return folder;
}

}  // namespace vorn::sample_project
