#pragma once

// The demo project of the guided tour: "Midnight Drive (sample project)", nine made-up stems of a song at 92 BPM in
// A minor with the troubles a review is built to find (a byte-identical copy of a take, an older take, one stem at
// 44.1 kHz and 16 bits), a rough mix and a note from the sender. Every sample comes from fixed formulas and seeds,
// so each run writes the same audio on every machine.
//
// Entry points, in the order a caller uses them:
//   write_sample_project  writes the folder once, or answers the one already written
//   demo_rough_mix        the rough mix of the six stems it sums (also what the tests hold the file to)
//   synth_*               the stem generators, 32-bit float, at 48 kHz unless given a rate

#include <cstdint>
#include <filesystem>
#include <span>
#include <string_view>
#include <vector>

#include "core/audio/wav_writer.hpp"
#include "core/base/result.hpp"

namespace vorn::sample_project {

inline constexpr std::string_view kProjectFolder = "Midnight Drive (sample project)";
inline constexpr std::string_view kMarkerName = ".vorn-sample-project";
inline constexpr std::string_view kMarkerText = "Made by Vorn Audio for the tour. Safe to delete.\n";
inline constexpr std::string_view kNoteName = "Notes from Pim.txt";
inline constexpr std::string_view kNoteText =
    "Hi! Stems for Midnight Drive as promised.\n\n92 BPM, A minor. The vocal folder has a couple of takes, use the "
    "newest one.\nThe pad was bounced from the other laptop so it might be 44.1.\n\nThanks, Pim\n";

inline constexpr std::uint32_t kRate = 48'000;
inline constexpr std::uint32_t kPadRate = 44'100;
inline constexpr std::size_t kFrames = 312'000;  // 6.5 s at 48 kHz

// The folder `kProjectFolder` inside `base` (Vorn's own data folder), written through a hidden sibling and renamed
// into place when whole. When the folder is there with its marker (a regular file) it is answered as it stands and
// nothing is written; a folder of that name without the marker is refused with "There's already a folder called “…”
// that Vorn didn't make.", followed by where it is and what to do.
Result<std::filesystem::path> write_sample_project(const std::filesystem::path& base);

// One WAV of the demo: parent folders made, the bext description "Vorn Audio sample project", no dither.
Result<void> write_demo_wav(const std::filesystem::path& path, std::uint32_t rate, std::uint16_t channels,
                            audio::SampleFormat format, std::span<const float> samples);

// Both channels of the interleaved result equal the mono input.
std::vector<float> mono_to_stereo(std::span<const float> mono);

// The six stereo stems (kick, snare, hats, bass, keys, current vocal) summed sample by sample over the first one's
// length, times 0.4 and clamped to [-1, 1]. A shorter stem counts as silence past its end.
std::vector<float> demo_rough_mix(std::span<const std::span<const float>, 6> stems);

// The mono stems at 48 kHz, `kFrames` long.
std::vector<float> synth_kick();
std::vector<float> synth_snare();
std::vector<float> synth_hats();
std::vector<float> synth_bass();
// Eight MIDI notes, one a beat over two bars; 0 is a rest.
std::vector<float> synth_lead_vocal(std::span<const int, 8> melody);
// Interleaved stereo chords at `rate`, 6.5 s long; `detune` widens the outer notes (0.004 is 0.4 %).
std::vector<float> synth_chords(std::uint32_t rate, float detune);

inline constexpr int kCurrentMelody[8] = {69, 72, 71, 67, 69, 0, 64, 67};
inline constexpr int kOlderMelody[8] = {69, 71, 72, 67, 64, 0, 64, 69};

}  // namespace vorn::sample_project
