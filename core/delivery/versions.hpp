#pragma once

// Which files of a delivery are stems, which track each mix stands for, and the tracks they make.
//
// The names are not read for versions yet: every mix is guessed as a version of no known kind, of a track named
// after the file itself, so every mix makes a track of its own and no track has a version found. The stem test and
// the grouping of stems with tracks are complete.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/delivery/report.hpp"
#include "core/delivery/version_kind.hpp"

namespace vorn::delivery {

// True when a folder of the path holds "stem" (any case) or is exactly "multitrack(s)", or a word of the file name
// is "stem" or "stems": "Stems/Bass.wav", "Song Stems.wav", "MyStem_Bass.wav"; not "Stemwinder.wav".
bool is_stem_path(std::string_view rel_path);

// The words of a name: cut at anything that is not a letter or a digit and where a lower-case letter meets a
// capital ("MyStem_Bass" gives My, Stem, Bass).
std::vector<std::string> name_tokens(std::string_view name);

// The version a file name says the file is: no kinds, low confidence, the file's name without its extension as
// the track and that name in lower case as the key.
VersionGuess guess_version(std::string_view file_name, std::optional<double> duration_secs);

// One file as the grouping reads it, in report order.
struct GroupEntry {
  std::string rel_path;
  VersionGuess guess;
  bool is_stem = false;
};

struct Grouping {
  std::vector<TrackVersions> tracks;     // by track key
  std::vector<std::string> loose_stems;  // stems that belong to no track, in file order
};

// Mixes join the track of their key, stems the track whose key their path names (the longest key wins); `required`
// gives each track's missing versions.
Grouping group_tracks(std::span<const GroupEntry> entries, std::span<const VersionKind> required);

}  // namespace vorn::delivery
