#pragma once

// A REAPER project read as lines, for filling a user's template: the lines before the first track, the track
// chunks (each with the folder depth it sits at), and the lines after. Only lines, `<…` chunk openings, `>`
// closings, first words and a track's NAME and ISBUS lines are understood; every line no operation rewrites is
// written back as it was read, only line ends are made uniform.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"

namespace vorn::templates {

struct RppTrackChunk {
  std::vector<std::string> lines;  // from the `<TRACK` line through its closing `>`, verbatim
  std::int32_t depth = 0;          // folder depth: 0 at the top level; never below 0

  bool operator==(const RppTrackChunk&) const = default;
};

struct RppTemplate {
  std::vector<std::string> head;  // before the first track, the `<REAPER_PROJECT` line first
  std::vector<RppTrackChunk> tracks;
  std::vector<std::string> tail;  // everything else after the first track, the closing `>` among it
  bool crlf = false;              // the text held a carriage return and line feed somewhere

  bool operator==(const RppTemplate&) const = default;
};

// The whole file, which must be UTF-8 (else an I/O error with its path), parsed by `parse_rpp_template`.
Result<RppTemplate> read_rpp_template(const std::filesystem::path& path);

// Refuses a text that isn't a project ("That template isn't a REAPER project Vorn can read (it should start with
// <REAPER_PROJECT).") and one whose chunks don't balance, with the same sentence.
Result<RppTemplate> parse_rpp_template(std::string_view text);

// The track chunks of a piece of track text (whole chunks, as the REAPER writer makes them); depths count from 0
// within it. Anything that doesn't parse gives no tracks.
std::vector<RppTrackChunk> parse_rpp_tracks(std::string_view text);

// The indices of the track's own key lines: lines directly inside its chunk (level 1), neither chunk openings nor
// closings nor blank, so lines of items, effect chains and envelopes are left out.
std::vector<std::size_t> rpp_top_level_lines(const std::vector<std::string>& lines);

// The white space a line starts with.
std::string_view rpp_line_indent(std::string_view line);

// The track's own NAME, without one pair of surrounding quotes; empty without one.
std::string rpp_chunk_name(const std::vector<std::string>& lines);

// The folder-depth change of the track's own ISBUS line (its second value): 1 opens a folder, -1 closes one; 0
// when there is none or it isn't a number.
std::int32_t rpp_folder_change(const std::vector<std::string>& lines);

// Sets the track's own `key` line to `key value` (indented like the chunk's second line), or inserts one after its
// NAME line (after the first line without one). Lines of items and other sub-chunks are never touched.
void set_rpp_key(std::vector<std::string>& lines, std::string_view key, std::string_view value);

// Replaces the first value of the first line whose first word is `key`, keeping the line's indentation and its
// later values (single spaces between them). Nothing is added when no line has the key.
void set_rpp_first_value(std::vector<std::string>& lines, std::string_view key, std::string_view value);

// Head, tracks and tail, every line ended by CR LF when the template had one anywhere, else by LF.
std::string render_rpp_template(const RppTemplate& project);

}  // namespace vorn::templates
