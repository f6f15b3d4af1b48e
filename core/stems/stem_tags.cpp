#include "core/stems/stem_tags.hpp"

#include <algorithm>
#include <utility>
#include <vector>

namespace vorn::stems {

std::optional<std::string_view> instrument_word(StemGroup group) {
  switch (group) {
    case StemGroup::Drums: return "Drums";
    case StemGroup::Percussion: return "Percussion";
    case StemGroup::Bass: return "Bass";
    case StemGroup::Keys: return "Keys";
    case StemGroup::Guitars: return "Guitars";
    case StemGroup::Synths: return "Synths";
    case StemGroup::StringsBrass: return "Strings & Brass";
    case StemGroup::Vocals: return "Vocals";
    case StemGroup::Fx:
    case StemGroup::Other: return std::nullopt;
  }
  return std::nullopt;
}

metadata::DerivedVersion derived_version_for_stems(std::string label, std::span<const StemGroup> groups) {
  std::vector<std::string> words;
  for (const auto group : groups) {
    const auto word = instrument_word(group);
    if (word && std::ranges::find(words, *word) == words.end()) words.emplace_back(*word);
  }
  metadata::DerivedVersion version;
  version.label = std::move(label);
  if (std::ranges::find(groups, StemGroup::Vocals) != groups.end()) {
    version.vocals = metadata::VocalsHint::HasVocals;
  } else if (words.empty()) {
    // Only effects or unsorted tracks: nothing says whether a voice is in there.
    version.vocals = metadata::VocalsHint::NotKnown;
  } else {
    version.vocals = metadata::VocalsHint::NoVocals;
  }
  version.instruments = std::move(words);
  return version;
}

}  // namespace vorn::stems
