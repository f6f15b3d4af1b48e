#pragma once

// Two mono files that are the left and right halves of one stereo part ("Keys L.wav", "Keys R.wav").

#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

#include "core/lexicon/labels.hpp"
#include "core/scan/asset.hpp"

namespace vorn::review {

struct MonoPair {
  std::string left;   // asset id
  std::string right;  // asset id
  std::string name;   // the part's name, as the left file writes it
  lexicon::Confidence confidence =
      lexicon::Confidence::Medium;  // high when the two have exactly the same number of frames
  std::string reason;

  bool operator==(const MonoPair&) const = default;
};

enum class MonoSide : std::uint8_t { Left, Right };

struct NamedSide {
  std::string base;  // the name without its side word and the separators before it
  MonoSide side = MonoSide::Left;

  bool operator==(const NamedSide&) const = default;
};

// The side a file name states at its end ("Bass R.wav", "Vox (L).wav", "Synth.L.wav"); none for a name that is
// only a side word or whose side word is glued to the name ("GuitarL.wav", "Drums_LR.wav").
std::optional<NamedSide> mono_side(std::string_view file_name);

// Whether two files are named as the left and the right half of one part in one folder ("Keys L.wav" and
// "keys right.wav"), as `find_mono_pairs` matches names; their channels and lengths are not looked at.
bool named_as_two_halves(const scan::Asset& a, const scan::Asset& b);

// Left and right mono files of one folder whose base names match (any case) and whose rates are equal and lengths
// within 1 %, sorted by lower-cased name. Each left file is tried against the first unpaired right file of its
// name only. Never fails.
std::vector<MonoPair> find_mono_pairs(std::span<const scan::Asset> files);

}  // namespace vorn::review
