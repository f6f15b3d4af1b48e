#include "core/daw/als_texts.hpp"

#include <string>

#include "core/daw/als_files.hpp"

namespace vorn::daw {

namespace {

// The files keep LF line ends; a Live set has CR LF.
std::string with_crlf(std::string_view text) {
  std::string out;
  out.reserve(text.size() + text.size() / 16);
  for (const char c : text) {
    if (c == '\n') out += '\r';
    out += c;
  }
  return out;
}

}  // namespace

// From the XML declaration to the opening tag of `Tracks`.
std::string_view als_header_text() {
  static const std::string text = with_crlf(als_files::header());
  return text;
}

// One audio track; its clip goes where "{{CLIPS}}" stands. With CR LF line ends it is 16,034 bytes, "0" standing
// in each of its 36 renumbered ids; filled with five-digit ids it grows by 144 bytes, before its clip.
std::string_view als_audio_track_text() {
  static const std::string text = with_crlf(als_files::audio_track());
  return text;
}

// One MIDI track with its 131 controller targets; its clip goes where "{{CLIPS}}" stands. With CR LF line ends it
// is 29,413 bytes, "0" standing in each of its 159 renumbered ids; filled with five-digit ids it grows by 636 bytes.
std::string_view als_midi_track_text() {
  static const std::string text = with_crlf(als_files::midi_track());
  return text;
}

// One group track: no clips, no main sequencer, one slot per scene. With CR LF line ends it is 10,635 bytes, "0"
// standing in each of its 26 renumbered ids; filled with five-digit ids it grows by 104 bytes.
std::string_view als_group_track_text() {
  static const std::string text = with_crlf(als_files::group_track());
  return text;
}

// The return tracks, the main and pre-hear tracks, scenes, transport and the set's view settings, down to the
// closing tag of `Ableton`.
std::string_view als_tail_text() {
  static const std::string text = with_crlf(als_files::tail());
  return text;
}

// Format texts with named fields; their lines end with a line feed alone.
std::string_view als_audio_clip_format() { return als_files::audio_clip(); }

std::string_view als_midi_clip_format() { return als_files::midi_clip(); }

}  // namespace vorn::daw
