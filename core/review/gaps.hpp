#pragma once

// Stems a set seems to lack, read from its file names alone: a gap in a numbered series ("Vox 1", "Vox 2",
// "Vox 4") and one half of a left/right pair without the other ("Piano L" without "Piano R").

#include <cstdint>
#include <span>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

namespace vorn::review {

struct GapFile {
  std::string id;
  std::string file_name;  // with its extension, no folder
};

struct GapNote {
  std::vector<std::string> ids;  // at least one; the first is the file the note is about
  std::string message;

  bool operator==(const GapNote&) const = default;
};

// Every numbered-series note first, then every lone-half note, each in the order of their name patterns (byte
// order of the lower-cased pattern, then the position of the number or side word). Never fails.
std::vector<GapNote> find_gaps(std::span<const GapFile> files);

// One piece of a file name: a word as written, or a run of ASCII digits that fits 32 bits.
using NameToken = std::variant<std::string, std::uint32_t>;

// The pieces of a file name without its short extension: runs of letters and digits (Unicode), split where
// ASCII digits meet other characters ("Vox2" → "Vox", 2).
std::vector<NameToken> split_name(std::string_view file_name);

// "A", "A and B", "A, B, and C".
std::string and_list(std::span<const std::string> names);

}  // namespace vorn::review
