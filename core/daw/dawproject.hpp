#pragma once

// The DAWproject writer: a session as a DAWproject 1.0 package (a zip of "project.xml", the plug-in state files
// of an imported session mix, every audio file of the session and "metadata.xml"). The project carries the group
// folders and colours and, when the session brought a mix along, its levels, pans, mutes, solos, buses, sends and
// devices. The XML is joined from fixed lines with our own escaping; the template filler
// (core/template/dawproject.hpp) reuses the channel, track and package pieces.

#include <atomic>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <set>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/daw/plan.hpp"
#include "core/review/mix.hpp"

namespace vorn::daw {

// One file put into the package besides the project, the audio and the metadata: its entry name and its bytes.
struct PackageFile {
  std::string name;
  std::string bytes;

  bool operator==(const PackageFile&) const = default;
};

// Writes the package at `path` (replacing any file there); the audio is read from the folder that holds `path`.
// A set `cancel` (read before each piece of audio is copied) ends the write with `cancelled()`, leaving the part
// written at `path` for the caller, whose partial folder holds it, to remove.
Result<void> write_dawproject(const BuildPlan& session, const std::filesystem::path& path,
                              const std::atomic<bool>* cancel = nullptr);

// The plug-in state paths of every device of the mix (tracks, buses, master), sorted by bytes, each once.
std::vector<std::string> mix_state_files(const review::Mix& mix);

// Whether a state path may be read at all: relative, without a root and without "..", with either slash. Paths
// that fail are never read; the planner names them in the notes.
bool state_path_stays_inside(std::string_view path);

// The ids of the session mix's buses the project gives a channel of their own: each track folder's bus and each
// effect bus a track sends to. A send to any other bus is left out, so no reference points at nothing.
std::set<std::string, std::less<>> dawproject_written_buses(const BuildPlan& session);

std::string dawproject_project_xml(const BuildPlan& session);
std::string dawproject_metadata_xml(const BuildPlan& session);

// The Structure `Track` of `items[index]`, its channel feeding `destination` and sending only to `buses`.
void dawproject_track_xml(const BuildPlan& session, std::string& out, std::string_view indent, std::size_t index,
                          std::string_view destination, const std::set<std::string, std::less<>>& buses);

// A device's element as the imported project had it, with `prefix` put in front of every id attribute's value so
// its ids can't collide with the ones written beside it.
std::string prefixed_ids(std::string_view raw, std::string_view prefix);

// What one `Channel` element is written from.
struct DawProjectChannel {
  std::string id;
  std::uint16_t channels;
  std::string_view role;                    // "regular", "submix", "effect" or "master"
  std::optional<std::string> destination;   // the id of the channel it feeds
  const review::ChannelMix* mix = nullptr;  // the imported session's mixer values, if any
  // The session-mix buses written as "s_" channels; a send to any other (or every send, when null) is left out.
  const std::set<std::string, std::less<>>* buses = nullptr;
};

// One `Channel` element.
void dawproject_channel_xml(std::string& out, std::string_view indent, const DawProjectChannel& channel);

// The package: "project.xml" (deflated), the extra files (deflated) in order, every track's audio (stored, ZIP64)
// read from the archive's folder joined with the track's `file`, then "metadata.xml" (deflated). `cancel` as for
// `write_dawproject`.
Result<void> write_dawproject_zip(const BuildPlan& session, const std::filesystem::path& path, std::string_view project,
                                  const std::vector<PackageFile>& extra, const std::atomic<bool>* cancel = nullptr);

}  // namespace vorn::daw
