#pragma once

// Filling the user's own REAPER project with the session: every audio track is the plain writer's track chunk,
// put into the template folder of its group, or right before the template bus of its group with a receive on the
// bus, or, for groups that match nothing, after the template's tracks (in a new folder when the group has two or
// more tracks); MIDI tracks come last. The template's receives are renumbered to follow the insertions, every
// track's folder marker is worked out again, and tempo and rate come from the session. All other lines of the
// template stay as they were.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/daw/plan.hpp"
#include "core/template/match.hpp"
#include "core/template/rpp_chunks.hpp"

namespace vorn::templates {

// A template track a group can go into: a folder, a track that receives from others, or a track whose name says
// it is a bus.
struct RppTarget {
  std::size_t index = 0;  // among the template's tracks
  std::string name;
  bool folder = false;

  bool operator==(const RppTarget&) const = default;
};

std::vector<RppTarget> rpp_targets(const std::vector<RppTrackChunk>& tracks);

// The targets as the group matching sees them, in template order.
std::vector<TemplateTarget> rpp_template_targets(const RppTemplate& project);

// The plain writer's chunk of one audio track, with `colour` and ISBUS "0 0", at depth 0.
RppTrackChunk session_track_chunk(const daw::BuildItem& track, std::uint32_t colour);

// A new folder track: NAME, PEAKCOL and ISBUS 1 1.
RppTrackChunk rpp_folder_track_chunk(std::string_view name, std::uint32_t colour);

// The filled project's text.
std::string fill_rpp_template(const daw::BuildPlan& session, RppTemplate project);

// Reads the template (its error is the result, and then no file is made), then creates (or empties) the session
// file at `path`, writes the filled project and forces it to the disk.
Result<void> write_rpp_from_template(const daw::BuildPlan& session, const std::filesystem::path& template_path,
                                     const std::filesystem::path& path);

}  // namespace vorn::templates
