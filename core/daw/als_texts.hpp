#pragma once

// The fixed texts every Live set is cut from: the head of the document, one track per kind (audio, MIDI, group),
// the tail (return tracks, main track, scenes, transport and view settings) and the two clips. They hold the
// elements of a Live 12.0 set with placeholders ("{{ID}}", "{{NAME}}", …) where session values go; the writer
// (core/daw/als.hpp) fills them and renumbers their automation and modulation targets. They are the files of
// core/daw/resources/als/, which the build embeds (als_files.hpp).
//
// The header, the tracks and the tail end every line with CR LF and indent with tabs, a track element at three
// tabs. The clip texts end lines with LF alone; they are fmt format texts with named fields and begin with a line
// break, so that they continue the tab levels around "{{CLIPS}}".

#include <string_view>

namespace vorn::daw {

std::string_view als_header_text();
std::string_view als_audio_track_text();
std::string_view als_midi_track_text();
std::string_view als_group_track_text();
std::string_view als_tail_text();

// Fields: start, end, loop_end, beats, name, colour, relative_path, path, file_size, samples, sample_rate.
std::string_view als_audio_clip_format();
// Fields: length, name, colour, key_tracks, next_id.
std::string_view als_midi_clip_format();

}  // namespace vorn::daw
