/*
 * Works out what the tags of each delivered stem, mix or reference should say about its
 * instruments and voices, and writes them. stem_track_tags and stem_mix_tags collect the stem
 * groups behind a file, derived_version_for_stems turns those into words and a vocals hint, and
 * write_stem_tags merges the result with the plan's source tags into the file.
 */
#include "core/stems/stem_tags.hpp"

#include <algorithm>
#include <utility>
#include <vector>

#include <fmt/format.h>

#include "core/stems/plan.hpp"

namespace vorn::stems {

std::optional<std::string_view> instrument_word(StemGroup group) {
  if (group == StemGroup::Fx || group == StemGroup::Other) return std::nullopt;
  return stem_group_display_name(group);
}

metadata::DerivedVersion derived_version_for_stems(std::string label, std::span<const StemGroup> groups) {
  std::vector<std::string> words;
  for (const auto group : groups) {
    const auto word = instrument_word(group);
    // Groups that share a word give it once, in the order first met.
    if (word && std::ranges::find(words, *word) == words.end()) words.emplace_back(*word);
  }
  metadata::DerivedVersion version;
  version.label = std::move(label);
  // Vocals decide first, whatever else is in the mix: Vocals with Fx is HasVocals, Drums with Fx
  // is NoVocals.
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

metadata::DerivedVersion stem_track_tags(std::string_view name, std::optional<StemGroup> group) {
  if (!group) {
    // A reference is the whole track: it keeps what the source says it holds.
    return metadata::DerivedVersion{
        .label = "Reference", .instruments = std::nullopt, .vocals = metadata::VocalsHint::KeepSource};
  }
  const StemGroup groups[] = {*group};
  return derived_version_for_stems(fmt::format("Stem \u00b7 {}", name), groups);
}

metadata::DerivedVersion stem_mix_tags(const StemsPlan& plan, const StemMix& mix, SummedFile kind) {
  std::vector<StemGroup> groups;
  for (const std::size_t member : mix.members) {
    // Members without a group add nothing. If none has one, the list stays empty and the hint is
    // NotKnown.
    if (member < plan.groups.size() && plan.groups[member]) groups.push_back(*plan.groups[member]);
  }
  auto label = kind == SummedFile::GroupedStem ? fmt::format("Stem \u00b7 {}", mix.name) : mix.name;
  return derived_version_for_stems(std::move(label), groups);
}

Result<void> write_stem_tags(const StemsPlan& plan, const std::filesystem::path& file,
                             const metadata::DerivedVersion& version) {
  // With no source tags the file is left as it is, and that counts as success.
  if (!plan.tag_source) return {};
  VORN_TRY(metadata::tag_derived_file(file, metadata::tags_for_version(*plan.tag_source, version)));
  return {};
}

}  // namespace vorn::stems
