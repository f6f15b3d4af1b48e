#pragma once

// The review of a folder of DAW projects: per project the final bounce, and the old bounces, copies and old
// versions the user could set aside, with the room that frees. Pure: reads the scanned records only.

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/lexicon/labels.hpp"
#include "core/scan/asset.hpp"

namespace vorn::review {

enum class ArchiveItemKind : std::uint8_t {
  OldBounce = 0,        // an earlier bounce of the song
  DuplicateBounce = 1,  // a bounce that repeats another file
  OldVersion = 2,       // an earlier version of a file that is not a bounce
  Duplicate = 3,        // a copy of a file that is not a bounce
  Similar = 4,          // the same recording though not identical; never ticked
};

struct FinalBounce {
  std::string asset_id;
  std::string rel_path;
  std::string reason;
  lexicon::Confidence confidence = lexicon::Confidence::Low;

  bool operator==(const FinalBounce&) const = default;
};

struct ArchiveItem {
  std::string asset_id;
  std::string rel_path;
  ArchiveItemKind kind = ArchiveItemKind::Duplicate;
  std::string keeper;  // relPath of the file it defers to
  std::string reason;
  lexicon::Confidence confidence = lexicon::Confidence::Low;
  bool suggested = false;  // ticked by default
  std::uint64_t bytes = 0;

  bool operator==(const ArchiveItem&) const = default;
};

struct ArchiveProject {
  std::string name;
  std::string folder;  // relative to the chosen folder; empty for the project directly in it
  std::uint64_t files = 0;
  std::optional<FinalBounce> final_bounce;
  std::vector<ArchiveItem> items;

  bool operator==(const ArchiveProject&) const = default;
};

struct ArchiveReview {
  std::vector<ArchiveProject> projects;
  std::uint64_t suggested_bytes = 0;
  std::vector<std::string> notes;

  bool operator==(const ArchiveReview&) const = default;
};

// Reviews the scan of a chosen folder whose last path component is `root_name`. Never fails.
ArchiveReview review_project_folder(std::span<const scan::Asset> assets, std::string_view root_name);

// The lower-cased runs of Unicode letters and digits of a text: "Song_Final Mix (2)" → song, final, mix, 2.
std::vector<std::string> alnum_tokens(std::string_view text);

// 3 for a master, 2 for a final mix, 0 for a rough, demo, draft or work in progress, 1 otherwise.
int bounce_name_rank(std::string_view file_name);

// "Song copy.wav", "Song (2).wav".
bool looks_like_copy(std::string_view file_name);

// True when a folder of the path (never the file name) is named one of `names` (lower case), ignoring case.
bool has_folder_named(std::string_view rel_path, std::span<const std::string_view> names);

}  // namespace vorn::review
