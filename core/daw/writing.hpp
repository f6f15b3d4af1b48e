#pragma once

// What every DAW session writer shares: the plan of group folders, the length a picture clip gets, the linear
// gain of a fader level, the tempo text, the session's title and XML text escaping. Group names and colours
// come from core/lexicon/style.hpp. A writer reads the build plan (core/daw/plan.hpp) and changes nothing in it.

#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/daw/plan.hpp"
#include "core/lexicon/labels.hpp"

namespace vorn::daw {

// A track of `items` that sits in no folder.
struct LoneTrack {
  std::size_t index = 0;

  bool operator==(const LoneTrack&) const = default;
};

// Tracks of `items` gathered under one folder track: a run of one group, or the tracks that feed one submix bus
// of the session mix.
struct TrackFolder {
  std::string name;
  std::vector<std::size_t> members;                          // indices into `items`, in order; never empty
  std::optional<std::string> bus;                            // the id of the session-mix bus the folder stands for
  lexicon::TrackGroup group = lexicon::TrackGroup::Unknown;  // the first member's

  bool operator==(const TrackFolder&) const = default;
};

using FolderEntry = std::variant<LoneTrack, TrackFolder>;

// Without a session mix, every run of two or more consecutive tracks of one group becomes a folder named after
// the group. With one, a track joins the folder of the submix bus its mix channel feeds (a folder sits where its
// first member is); every other track stays alone. Every track index occurs exactly once.
std::vector<FolderEntry> group_folders(const BuildPlan& session);

// The picture's own length when known, else where the last track ends (0 without tracks).
double video_length_secs(const BuildPlan& session);

// The text without characters below U+0020 (tabs kept when asked) and from U+007F to U+009F; invalid bytes
// become U+FFFD.
std::string without_control_characters(std::string_view text, bool keep_tabs);

// The five markup characters as entities; tabs kept; other control characters (line breaks included),
// U+007F to U+009F, and the noncharacters U+FFFE and U+FFFF dropped.
std::string xml_escape(std::string_view text);

// The file URL of a path: "file://", a slash unless the text starts with one, then the UTF-8 bytes with
// backslashes as slashes, letters, digits and - . / : _ ~ as they are and every other byte as %XX.
std::string file_url(const std::filesystem::path& path);

// The linear gain of a level in dB: 1 without one, 0 at -100 dB or below, levels above +6 dB held at +6 dB.
double level_gain(std::optional<float> level_db);

// A length in seconds as a count of samples at `rate`: half away from zero; below zero or undefined gives 0,
// past the range the largest count.
std::uint64_t samples_at(double secs, std::uint32_t rate);

// The session tempo rounded to thousandths in single precision, in its shortest decimal form without exponent
// ("120", "92.5", "93.333"); "120" when the session has none.
std::string session_tempo_text(std::optional<float> tempo);

// `sessionFile` without every trailing `extension`, or "Vorn session" when the plan names no session file.
std::string session_title(const BuildPlan& session, std::string_view extension);

}  // namespace vorn::daw
