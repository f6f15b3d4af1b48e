#pragma once

// Which files of a delivery are stems, which version of which track each mix is, and the tracks they make.
//
// Nothing but a file's name (and its length, when measured) says which version it is, so the guess reads the
// words of the name with a fixed, ordered set of rules. Every function here is pure and safe to call from many
// threads at once.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/spec/version_kind.hpp"
#include "core/verdict/report.hpp"

namespace vorn::delivery {

// True when a folder of the path holds "stem" (any case) or is exactly "multitrack(s)", or a word of the file name
// is "stem" or "stems": "Stems/Bass.wav", "Song Stems.wav", "MyStem_Bass.wav"; not "Stemwinder.wav".
bool is_stem_path(std::string_view rel_path);

// The words of a name, in their own case: cut at anything that is neither a letter nor a number (of any script),
// where a lower-case letter meets a capital ("drumBus" gives drum, Bus) and where a letter meets an ASCII digit
// ("mix2" gives mix, 2) except after a lone "v" ("v2" stays whole as a version number). "24bit" and "TVMix" stay
// whole.
std::vector<std::string> name_tokens(std::string_view name);

// The versions a file name (with its extension, without folders) says the file is, how sure that is and why, and
// the track it belongs to. A length in seconds, when known, confirms cutdowns or finds one the name doesn't state.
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
