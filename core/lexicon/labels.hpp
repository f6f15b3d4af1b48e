#pragma once

#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace vorn::lexicon {

// The group a file or track belongs to; the order is the program's order of groups.
enum class TrackGroup : std::uint8_t {
  Drums = 0,
  Bass = 1,
  Guitars = 2,
  Keys = 3,
  Synths = 4,
  StringsBrass = 5,
  Vocals = 6,
  Fx = 7,
  Reference = 8,
  Unknown = 9,
};

std::string_view track_group_name(TrackGroup group);  // "drums", …, "stringsBrass", …, "unknown"
// The built-in name people see: "Drums", …, "Strings and Brass", …, "Reference or Mix", "Unknown".
std::string_view track_group_display_name(TrackGroup group);

// How sure a label, key or tempo is; the enumerators compare in the scale's order.
enum class Confidence : std::uint8_t { Low = 0, Medium = 1, High = 2 };

std::string_view confidence_name(Confidence confidence);  // "low", "medium", "high"

// Where a label came from.
enum class LabelSource : std::uint8_t { Filename = 0, UserLexicon = 1, Audio = 2, User = 3, None = 4 };

std::string_view label_source_name(LabelSource source);  // "filename", "userLexicon", "audio", "user", "none"

// The label of a file.
struct Classification {
  TrackGroup group = TrackGroup::Unknown;
  std::optional<std::string> instrument;  // display name, such as "Backing Vocal"
  Confidence confidence = Confidence::Low;
  LabelSource source = LabelSource::None;
  std::optional<std::string> matched;  // the fragment of the name that decided the label

  bool operator==(const Classification&) const = default;
};

// One entry of the user's naming lexicon.
struct UserTerm {
  std::string term;  // any case, one or more words
  TrackGroup group = TrackGroup::Unknown;
  std::optional<std::string> instrument;
};

// The lower-case words of a file or folder name, in order. A short extension (the last dot, unless it
// opens the name, and at most five bytes after it) is cut first. Words are runs of Unicode letters and
// digits, split further where a lower-case letter meets an upper-case one and where ASCII digits meet
// other characters ("Gtr2" → "gtr", "2"; "808s" → "808", "s"), except after a single letter ("B3" → "b3").
// Lower-casing is the full Unicode mapping of each character. Invalid UTF-8 bytes separate words.
std::vector<std::string> name_words(std::string_view name);

// The label a file name gives: the first of the user's terms (in order) found in the name, else the first
// built-in two-word phrase, else the best built-in lexicon word, else the unknown label. Pure; never fails.
Classification label_from_name(std::string_view name, std::span<const UserTerm> terms);

}  // namespace vorn::lexicon
