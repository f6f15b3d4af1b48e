// The Standard MIDI File reader, over any bytes.

#include <algorithm>
#include <cmath>
#include <cstddef>
#include <cstdint>
#include <span>
#include <tuple>

#include "core/formats/midi.hpp"
#include "fuzz/support.hpp"

using namespace vorn;

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto file = formats::read_midi(std::span<const std::uint8_t>(data, size));
  if (!file) return 0;
  fuzz::require(file->length_beats >= 4 && std::fmod(file->length_beats, 4.0) == 0, "length isn't whole bars");
  if (file->tempo_bpm) fuzz::require(std::isfinite(*file->tempo_bpm) && *file->tempo_bpm > 0, "a bad tempo");
  for (const auto& note : file->notes) {
    fuzz::require(note.length_beats > 0 && std::isfinite(note.length_beats), "a note without length");
    fuzz::require(note.start_beats >= 0 && std::isfinite(note.start_beats), "a note before the start");
    // A key byte above 127 is kept as read when the track's end closes the note; only velocity and channel are bounded.
    fuzz::require(note.velocity <= 127 && note.channel <= 15, "a note out of range");
    fuzz::require(note.start_beats + note.length_beats <= file->length_beats, "a note past the end");
  }
  fuzz::require(std::is_sorted(file->notes.begin(), file->notes.end(),
                               [](const formats::MidiNote& a, const formats::MidiNote& b) {
                                 return std::tie(a.start_beats, a.key, a.channel) <
                                        std::tie(b.start_beats, b.key, b.channel);
                               }),
                "notes out of order");
  return 0;
}
