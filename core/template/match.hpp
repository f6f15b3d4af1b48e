#pragma once

// Which folder or bus of a user's template each track group goes into. Every template reader lists its
// candidates as `TemplateTarget`s; the matching scores the words of each target's name against the group's words
// (and the studio's own name for the group), lets earlier groups pick first, and prefers a folder to a bus at an
// equal score.

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/lexicon/build_track.hpp"
#include "core/lexicon/labels.hpp"

namespace vorn::templates {

// One folder or bus of a template that a group can go into.
struct TemplateTarget {
  std::string name;     // empty when the template gives none
  bool folder = false;  // a folder track that holds tracks; false for a bus tracks are routed to

  bool operator==(const TemplateTarget&) const = default;
};

// One group and the index of its chosen target, none when nothing fits.
struct TemplateMatch {
  lexicon::TrackGroup group = lexicon::TrackGroup::Unknown;
  std::optional<std::size_t> target;

  bool operator==(const TemplateMatch&) const = default;
};

// One entry per group, in the order given. Each target goes to at most one group.
std::vector<TemplateMatch> match_template_tracks(const std::vector<lexicon::TrackGroup>& groups,
                                                 const std::vector<TemplateTarget>& targets,
                                                 const std::map<lexicon::TrackGroup, std::string>& names);

// 0 (no match) to 3 (every word of the name speaks for the group).
int score_template_target(lexicon::TrackGroup group, std::string_view target_name,
                          const std::vector<std::string>& custom);

// The words of a text, lower-cased, split at everything that isn't a letter or a number: "VOX_BUS (2)" gives
// "vox", "bus", "2".
std::vector<std::string> template_words(std::string_view text);

}  // namespace vorn::templates
