#pragma once

// Planning a tidy of a scanned folder in place: every arranged track's file gets a name made from its track name,
// optionally numbered and inside a folder per group, and the files set aside go into "Set aside". Nothing is
// copied or converted; the plan only asks the disk whether something exists at a path.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/lexicon/build_track.hpp"
#include "core/scan/asset.hpp"
#include "core/tidy/journal.hpp"

namespace vorn::tidy {

inline constexpr std::string_view kSetAsideFolder = "Set aside";

struct TidyRequest {
  std::vector<lexicon::BuildTrack> tracks;  // in the page's order; the position from 1 is the track's number
  std::vector<std::string> set_aside;       // asset ids, in order
  bool group_folders = false;
  bool number_files = false;
  lexicon::GroupStyle style;  // only `names` is used

  bool operator==(const TidyRequest&) const = default;
};

struct TidyPlan {
  std::vector<TidyMove> moves;     // in plan order
  std::uint64_t unchanged = 0;     // planned files already where they belong
  std::uint64_t untouched = 0;     // scanned files the request neither renames nor sets aside
  std::vector<std::string> notes;  // one per file that didn't get the name it was meant to have

  bool operator==(const TidyPlan&) const = default;
};

// The built-in folder name of a group ("Drums", …, "Strings and Brass", …, "Reference or Mix", "Unknown").
std::string_view tidy_group_folder(lexicon::TrackGroup group);

// The plan for `root` from its last scan. A name already taken (by a file the request leaves alone, by a file or
// folder the scan didn't list, by an earlier entry, or by a planned file already at its target, letter case
// ignored) gets " (2)", " (3)", … before its extension and a note. A file the request names more than once moves
// once, by its first mention. Fails only with "“{path}” isn't inside the folder." for a path that would leave the
// root.
Result<TidyPlan> tidy_plan(const std::filesystem::path& root, const TidyRequest& request,
                           std::span<const scan::Asset> assets);

// The plain name parts of a path joined by "/": a leading "/", "." and ".." parts and empty parts are dropped,
// invalid UTF-8 becomes U+FFFD. On this system "\" is part of a name.
std::string rel_path_text(const std::filesystem::path& path);

}  // namespace vorn::tidy
