#pragma once

// Filling the user's own Live set with the session. The set is read (gunzipped, never more than 256 MiB of XML),
// checked to be a Live 12 set with a track list, and its group tracks are offered as targets. At build time each
// audio track is the plain writer's track (core/daw/als.hpp), fitted to the template's return tracks and scenes and
// given fresh ids; a group's tracks go after the last track of its matching template group, or, when nothing
// matches, before the template's return tracks (in a new group track when the group has two or more). The set's
// `NextPointeeId` moves past the new ids and the tempo follows the session. All else of the template stays byte
// for byte: the parsed tree only locates places, and the changes are byte-range edits applied from the end.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/daw/plan.hpp"
#include "core/formats/xml.hpp"
#include "core/template/dawproject.hpp"
#include "core/template/match.hpp"

namespace vorn::templates {

// The most XML a Live set template may unpack to.
inline constexpr std::uint64_t kMostLiveSetBytes = 256ull << 20;

// One child element of the template's `Tracks`, whatever its kind.
struct LiveSetTrack {
  std::uint64_t id = 0;               // its `Id`; 0 when absent or not a number
  std::optional<std::int64_t> group;  // its `TrackGroupId` when 0 or more
  std::string name;                   // `UserName`, else `EffectiveName`
  const formats::XmlElement* element = nullptr;
};

// A parsed set that passed the checks. Points into the caller's tree.
struct LiveSetTemplate {
  std::vector<LiveSetTrack> tracks;
  const formats::XmlElement* root = nullptr;
  const formats::XmlElement* live_set = nullptr;
  const formats::XmlElement* track_list = nullptr;
};

// The set's XML, gunzipped. Refuses what isn't one gzip stream of UTF-8 text, and what unpacks to more than
// `kMostLiveSetBytes`.
Result<std::string> read_live_set_text(const std::filesystem::path& path);

Result<LiveSetTemplate> check_live_set_template(const formats::XmlElement& root);

// The template's group tracks, as folders, in document order.
Result<std::vector<TemplateTarget>> live_set_template_targets(std::string_view text);

// The filled set's text. `set_folder` is where the audio files are looked at for their sizes.
Result<std::string> fill_live_set_template(const daw::BuildPlan& session, std::string_view text,
                                           const std::filesystem::path& session_folder,
                                           const std::filesystem::path& set_folder);

// Sizes the `Sends`, `ClipSlotList` and `Slots` lists of one new track to the template, then renumbers its ids.
std::string fit_track_text(std::string_view track, std::size_t returns, std::size_t scenes, std::uint64_t& counter);

// The start of the line `pos` is on when only spaces and tabs stand before it there; else `pos`.
std::size_t line_start_if_blank(std::string_view text, std::size_t pos);

// Reads the template again, fills it and writes the result as a gzip'd set at `path`.
Result<void> write_als_from_template(const daw::BuildPlan& session, const std::filesystem::path& template_path,
                                     const std::filesystem::path& session_folder, const std::filesystem::path& path);

}  // namespace vorn::templates
