/*
 * Turns a list of relative paths into one tag-sheet link per path: it guesses each file's version
 * from its name, groups the guesses into tracks, then looks each path up in those groups. The
 * grouping has to be complete first, because a file's relation depends on whether its track has a
 * full mix.
 */
#include "core/check/version_links.hpp"

#include <algorithm>

#include <fmt/format.h>

#include "core/check/versions.hpp"

namespace vorn::delivery {

namespace {

std::string file_name_of(std::string_view rel_path) {
  const auto slash = rel_path.rfind('/');
  return std::string(slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1));
}

bool track_holds(const TrackVersions& track, const std::string& rel_path) {
  if (std::find(track.stems.begin(), track.stems.end(), rel_path) != track.stems.end()) return true;
  return std::any_of(track.found.begin(), track.found.end(), [&](const FoundVersion& version) {
    return std::find(version.files.begin(), version.files.end(), rel_path) != version.files.end();
  });
}

// Points into `track`, so the result is good only while the grouping lives. A full mix entry
// without files is passed over; null means the track has no full mix file.
const std::string* full_mix_of(const TrackVersions& track) {
  for (const auto& version : track.found) {
    if (version.kind == VersionKind::FullMix && !version.files.empty()) return &version.files.front();
  }
  return nullptr;
}

std::string version_words(const std::vector<VersionKind>& kinds) {
  std::vector<std::string_view> words;
  for (const auto kind : kinds) {
    if (kind != VersionKind::FullMix) words.push_back(display_name(kind));
  }
  return fmt::format("{}", fmt::join(words, ", "));
}

}  // namespace

std::vector<metadata::Link> guess_links(std::span<const std::string> rel_paths) {
  std::vector<GroupEntry> entries;
  entries.reserve(rel_paths.size());
  for (const auto& rel_path : rel_paths) {
    entries.push_back({.rel_path = rel_path,
                       .guess = guess_version(file_name_of(rel_path), std::nullopt),
                       .is_stem = is_stem_path(rel_path)});
  }
  const auto grouping = group_tracks(entries, {});

  std::vector<metadata::Link> links;
  links.reserve(entries.size());
  for (const auto& entry : entries) {
    // A path that no track holds keeps the title guessed from its own name and gets no parent.
    const auto track = std::find_if(grouping.tracks.begin(), grouping.tracks.end(),
                                    [&](const TrackVersions& t) { return track_holds(t, entry.rel_path); });
    const std::string* parent = track == grouping.tracks.end() ? nullptr : full_mix_of(*track);
    metadata::Link link;
    link.parent_title = track == grouping.tracks.end() ? entry.guess.track : track->track;
    if (entry.is_stem) {
      link.relation = "Stem";
      link.parent_file = parent ? file_name_of(*parent) : std::string();
    } else if (parent && *parent == entry.rel_path) {
      link.relation = "Main";
    } else {
      link.version = version_words(entry.guess.kinds);
      link.parent_file = parent ? file_name_of(*parent) : std::string();
      // Beside a parent, any other non-stem file is an alternate, even a second full mix. Without
      // a parent, a file guessed as a full mix and nothing else is the main version, while one
      // with no kinds, or with a further kind, is an alternate.
      const bool only_full_mix = entry.guess.kinds.size() == 1 && entry.guess.kinds.front() == VersionKind::FullMix;
      link.relation = parent || !only_full_mix ? "Alternate" : "Main";
    }
    links.push_back(std::move(link));
  }
  return links;
}

}  // namespace vorn::delivery
