#pragma once

// The REAPER project writer: the build plan as one .RPP text, with the tempo and rate, the picture on a track of
// its own, the audio tracks in group folders (folder tracks with their ISBUS markers) and the MIDI tracks with
// their notes inline. Files are named by their paths relative to the session folder. The REAPER template filler
// (core/template/rpp.hpp) builds its tracks with the same blocks.

#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/daw/plan.hpp"
#include "core/lexicon/build_track.hpp"

namespace vorn::daw {

// Creates (or empties) the file at `path`, writes the project and forces it to the disk. What was written stays
// when a write fails.
Result<void> write_rpp(const BuildPlan& session, const std::filesystem::path& path);

std::string rpp_project_text(const BuildPlan& session);

// One audio track's TRACK chunk, indented as a track of the project. `isbus` is the two values of its ISBUS line:
// "0 0" for an ordinary track, "2 -1" for the last track of a folder.
std::string rpp_track_block(const BuildItem& track, std::uint32_t colour, std::string_view isbus);

// One MIDI track's TRACK chunk with its notes as events at 960 ticks per quarter note; `tempo` gives the item
// its length in seconds.
std::string rpp_midi_track_block(const BuildMidi& midi, double tempo, std::uint32_t colour);

// A REAPER string value: control characters dropped, then wrapped in double quotes, else apostrophes, else back
// quotes (back quotes inside becoming apostrophes), whichever the text doesn't hold.
std::string rpp_quote(std::string_view text);

// REAPER's colour number for a group: 0x1000000 + red + 256 × green + 65536 × blue.
std::uint32_t rpp_group_colour(const lexicon::GroupStyle& style, lexicon::TrackGroup group);

}  // namespace vorn::daw
