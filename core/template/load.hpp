#pragma once

// Loading the user's own DAW session as the template of a build, while the build is planned: the file is checked
// for the target DAW, read with the reader of its format, its folders and buses are listed, and every track group
// of the session is matched to one of them. Nothing here writes a file. Also the reading of DAWproject templates,
// which the DAWproject template filler uses again at build time.

#include <cstdint>
#include <filesystem>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

#include "core/base/result.hpp"
#include "core/daw/daw.hpp"
#include "core/daw/plan.hpp"
#include "core/formats/xml.hpp"
#include "core/lexicon/build_track.hpp"
#include "core/lexicon/labels.hpp"
#include "core/template/match.hpp"

namespace vorn::templates {

// A DAWproject package read into memory: its project text and every other file but "metadata.xml" and folders,
// in package order.
struct DawprojectTemplate {
  std::string project;
  std::vector<std::pair<std::string, std::string>> files;  // entry name, bytes
};

// One `Track` element of a DAWproject template's structure.
struct DawprojectTemplateTrack {
  std::string role;                              // of its channel; "regular" when it says none
  std::optional<std::string> channel;            // its channel's id
  const formats::XmlElement* element = nullptr;  // inside the parsed project tree, which must outlive this
  bool folder = false;                           // its contentType lists "tracks"
};

// Checks the template for the DAW, reads it and routes each of `groups` (the session's distinct groups in order of
// first appearance) to a folder or bus of it, with the studio's group names as extra words.
Result<daw::PlannedTemplate> load_template(daw::Daw daw, const std::filesystem::path& path,
                                           const std::vector<lexicon::TrackGroup>& groups,
                                           const std::map<lexicon::TrackGroup, std::string>& names);

// One sentence for the plan's notes: where each group goes.
std::string template_summary(const daw::PlannedTemplate& planned, daw::Daw daw);

// The file name without its last extension, as text; empty when the path has no file name.
std::string template_name(const std::filesystem::path& path);

// The DAWproject message with one of its reasons ("not a zip", "no Structure", …).
CoreError dawproject_template_error(std::string_view reason);

Result<DawprojectTemplate> read_dawproject_template(const std::filesystem::path& path);

// The tracks of the project's first `Structure`, depth first in document order (tracks nested in tracks included).
Result<std::vector<DawprojectTemplateTrack>> dawproject_template_tracks(const formats::XmlElement& root);

// The tracks a group can go into: folder tracks and submix (group bus) tracks, in order.
std::vector<DawprojectTemplateTrack> dawproject_folders_and_submixes(
    const std::vector<DawprojectTemplateTrack>& tracks);

// The targets a template offers, as `TemplateTarget`s.
std::vector<TemplateTarget> dawproject_targets_of(const std::vector<DawprojectTemplateTrack>& candidates);
Result<std::vector<TemplateTarget>> dawproject_template_targets(std::string_view project);

// The children of `element` named exactly `name`, in document order.
std::vector<const formats::XmlElement*> children_named(const formats::XmlElement& element, std::string_view name);

}  // namespace vorn::templates
