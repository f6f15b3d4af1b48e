#pragma once

// How an exported stem is described for its tags: the instrument word of each stem group, and the derived
// version a stem of some groups is.

#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/metadata/derived_tags.hpp"
#include "core/stems/records.hpp"

namespace vorn::stems {

// "Drums", "Strings & Brass", …; none for `fx` and `other`, which name no instrument.
std::optional<std::string_view> instrument_word(StemGroup group);

// The version a stem of `groups` is: `label` as given, the instrument words of its groups (each once, in order;
// present and empty when every group is fx or other), and vocals known from whether a vocals group is among them.
metadata::DerivedVersion derived_version_for_stems(std::string label, std::span<const StemGroup> groups);

}  // namespace vorn::stems
