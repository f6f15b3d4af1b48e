#pragma once

// How an exported stem is described for its tags: the instrument word of each stem group, the derived version a
// stem of some groups is, the versions of a delivery's per-track files and sums, and writing them into a file.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/base/result.hpp"
#include "core/metadata/derived_tags.hpp"
#include "core/stems/records.hpp"

namespace vorn::stems {

// The group's name as the sheet gives it ("Drums", "Strings and Brass", …); none for `fx` and `other`, which name
// no instrument.
std::optional<std::string_view> instrument_word(StemGroup group);

// The version a stem of `groups` is: `label` as given, the instrument words of its groups (each once, in order;
// present and empty when every group is fx or other), and vocals known from whether a vocals group is among them.
metadata::DerivedVersion derived_version_for_stems(std::string label, std::span<const StemGroup> groups);

// The version of one per-track file: "Reference" with the source's instruments and vocals for a track without a
// stem group, else "Stem · NAME" with the instrument of its group.
metadata::DerivedVersion stem_track_tags(std::string_view name, std::optional<StemGroup> group);

// What a summed file is: a grouped stem is a stem, an alternate mix another version of the whole track.
enum class SummedFile : std::uint8_t { GroupedStem, AlternateMix };

// The version of one grouped stem ("Stem · NAME") or alternate mix (its name alone), from the stem groups of its
// member tracks in `plan`.
metadata::DerivedVersion stem_mix_tags(const StemsPlan& plan, const StemMix& mix, SummedFile kind);

// Writes the plan's track details, derived for `version`, into a delivered file; the fields the file already
// carries keep their values and its audio is never changed. Nothing is written when the plan carries no details.
Result<void> write_stem_tags(const StemsPlan& plan, const std::filesystem::path& file,
                             const metadata::DerivedVersion& version);

}  // namespace vorn::stems
