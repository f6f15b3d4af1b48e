#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "core/base/result.hpp"

namespace vorn::formats {

// One note of a MIDI file, timed in quarter notes from the start of its track.
struct MidiNote {
  double start_beats = 0;
  double length_beats = 0;  // always above 0
  std::uint8_t key = 0;
  std::uint8_t velocity = 0;  // at most 127
  std::uint8_t channel = 0;   // 0 to 15

  bool operator==(const MidiNote&) const = default;
};

// What a session build needs of a MIDI file.
struct MidiFile {
  std::optional<double> tempo_bpm;  // from the file's first usable tempo event
  bool tempo_changes = false;       // a later usable tempo event gives another tempo
  std::vector<MidiNote> notes;      // by start, then key, then channel
  double length_beats = 4;          // whole bars of four beats, at least one bar

  bool operator==(const MidiFile&) const = default;
};

// Reads a Standard MIDI File (format 0 or 1, timed in ticks per quarter note) held in memory. Never reads outside
// `bytes`. Damage inside a track (a cut-off event, a chunk running past the end, a missing end-of-track event)
// ends that track where it begins and keeps what was read; only these refuse the file, each as a plain message:
// "not a MIDI file", "damaged MIDI header", "MIDI format 2 (separate patterns) isn't supported",
// "MIDI timed in SMPTE frames isn't supported" and "damaged MIDI track".
Result<MidiFile> read_midi(std::span<const std::uint8_t> bytes);

}  // namespace vorn::formats
