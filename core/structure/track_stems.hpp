#pragma once

// Which audio files of a track folder are the song's stems and which are its other files (cutdowns made earlier,
// the underscore, instrumental and a cappella versions, the main mix), decided from file and folder names alone.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::structure {

struct StemFile {
  std::filesystem::path path;  // as the listing gave it: the track folder joined with the file's place in it
  std::string name;            // the file name without its last extension (a leading dot is no extension)

  bool operator==(const StemFile&) const = default;
};

// The kinds of a file that isn't a stem.
inline constexpr std::string_view kKindCutdown = "cutdown";
inline constexpr std::string_view kKindUnderscore = "underscore";
inline constexpr std::string_view kKindInstrumental = "instrumental";
inline constexpr std::string_view kKindACappella = "a cappella";
inline constexpr std::string_view kKindMain = "main";
// A stem's copy, set aside by the per-stem pass (`set_aside_copies`, stem_copies.hpp); never given by the listing.
inline constexpr std::string_view kKindCopy = "copy";
// A track whose name makes it no part of the music (a click, count-in, cue, guide or reference), set aside by the
// per-stem pass; never given by the listing.
inline constexpr std::string_view kKindSkip = "skip";
inline constexpr std::string_view kSkippedTrackNote =
    "named like a click, count-in, cue, guide or reference track, not part of the music";

// The note on a lossy file set aside as the song's reference mix.
inline constexpr std::string_view kReferenceMixNote =
    "named like the song and the only lossy file: a reference mix, left out";

struct OtherFile {
  std::filesystem::path path;
  std::string kind;                       // one of the kinds above
  std::optional<std::string> note;        // only on the set-aside reference mix, copy and skipped track
  std::optional<std::uint32_t> cut_secs;  // the length a cutdown's name gives, exactly when it is a cutdown

  bool operator==(const OtherFile&) const = default;
};

// Why `file` is not used as a stem, for the user: its own note when it has one, else what its name makes it ("named
// like a 30 s cutdown, not a stem", "named like a finished mix, not a stem", "named like a finished underscore mix,
// not a stem").
[[nodiscard]] std::string left_out_reason(const OtherFile& file);

// A track folder's audio files, every one in exactly one of `stems` and `others`, each list in listing order (byte
// order of the paths' UTF-8 text). The fingerprints of a stem set are taken over `stems` in this order, so the same
// tree always gives the same record.
struct TrackStems {
  std::string title;  // the folder's own name; empty for a root or a path ending in ".."
  std::vector<StemFile> stems;
  std::vector<OtherFile> others;                  // a set-aside reference mix comes last
  std::optional<std::filesystem::path> main_mix;  // the first of `others` of kind "main"

  bool operator==(const TrackStems&) const = default;
};

// Lists the audio files under `folder`, at every depth and without following links, and sorts them into stems and
// other files; a cutdown folder saved inside it (one holding a cutdowns run's record) is left out whole, and a file
// named as a cutdown run names its cuts of this track ("Song 30") is a cutdown. Reads no audio and never fails: a
// folder that can't be read gives empty lists, an entry that can't be read is passed over, a file whose name isn't
// valid UTF-8 is never listed. Refusing a set of fewer than two stems is the caller's decision. Safe on any thread.
[[nodiscard]] TrackStems collect_track_stems(const std::filesystem::path& folder);

// A song name as a key: lower-cased, filler words (stems, mains, mixes, backing, "24 48") dropped and only the
// letters a to z and digits kept, so "My_Song-Stems 24_48" and "my song" both give "mysong".
[[nodiscard]] std::string normalise_song_name(std::string_view text);

}  // namespace vorn::structure
