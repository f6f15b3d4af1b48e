// The REAPER project chunk reader that template filling works on: whole projects and pieces of track text.

#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "core/template/rpp.hpp"
#include "core/template/rpp_chunks.hpp"
#include "fuzz/support.hpp"

using namespace vorn;

namespace {

// The chunk comes by value because the two setters at the end edit its lines. The caller's project
// is rendered and compared after this, so it must still hold what was read.
void poke_track(templates::RppTrackChunk chunk) {
  (void)templates::rpp_chunk_name(chunk.lines);
  (void)templates::rpp_folder_change(chunk.lines);
  for (auto index : templates::rpp_top_level_lines(chunk.lines)) {
    fuzz::require(index < chunk.lines.size(), "a key line past the chunk");
  }
  for (const auto& line : chunk.lines) (void)templates::rpp_line_indent(line);
  // The edits come last, so the reads above see the lines just as they were parsed.
  templates::set_rpp_key(chunk.lines, "PEAKCOL", "16576");
  templates::set_rpp_first_value(chunk.lines, "NAME", "\"x\"");
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const std::uint8_t* data, std::size_t size) {
  const auto text = fuzz::as_text(data, size);
  for (const auto& chunk : templates::parse_rpp_tracks(text)) {
    fuzz::require(chunk.depth >= 0, "a negative folder depth");
    poke_track(chunk);
  }
  // This parse may refuse the text, while the track reader above takes any text, so pieces of
  // track text are exercised even when they make no project.
  const auto project = templates::parse_rpp_template(text);
  if (!project) return 0;
  for (const auto& chunk : project->tracks) {
    fuzz::require(chunk.depth >= 0, "a negative folder depth");
    poke_track(chunk);
  }
  for (const auto& target : templates::rpp_targets(project->tracks)) {
    fuzz::require(target.index < project->tracks.size(), "a target past the tracks");
  }
  (void)templates::rpp_template_targets(*project);
  // What we write back must read again as the same project.
  const std::string rendered = templates::render_rpp_template(*project);
  // Parsed forms are compared, not texts: the rendering may differ from the input in its bytes, as
  // long as its head and tracks read the same.
  const auto again = templates::parse_rpp_template(rendered);
  fuzz::require(again.has_value(), "the rendered project doesn't read again");
  fuzz::require(again->tracks == project->tracks && again->head == project->head, "the rendered project changed");
  return 0;
}
