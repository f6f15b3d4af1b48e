#pragma once

// The folders a delivery keeps a cutdown's stems in ("Song 30s/Bass.wav"). The stem timing checks and the null
// tests take each such folder's stems as a set of their own, apart from the stems of the full-length track.

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::delivery {

// The name of the folder that directly holds `rel_path` ("/" and "\" both separate folders) when that name reads
// as a cutdown: the version guess finds a 60, 30 or 15 s cutdown in it, or it has at least two words and its last
// word is a number with any "sec" and "s" endings taken off ("Song 30s", "Song 30sec", "Song 30", "Mix 2024").
// The name comes back as it stands, case kept; none for a path without a folder or a folder of another name.
std::optional<std::string> cutdown_folder_name(std::string_view rel_path);

// Stems that share a cutdown folder, or none.
struct StemGroup {
  std::string folder;  // empty for the stems outside cutdown folders
  std::vector<std::string> stems;
};

// `stems` grouped by their cutdown folder: the groups ordered by folder name byte by byte (so the stems outside
// cutdown folders come first), each group's stems in the order given.
std::vector<StemGroup> group_stems_by_cutdown_folder(std::span<const std::string> stems);

}  // namespace vorn::delivery
