#pragma once

// What each file of a cutdown folder is, for the tags it is given from its source's: a cutdown in one mix, the whole
// song in one mix, or one stem of a cutdown.

#include <optional>
#include <string_view>

#include "core/cutdown/mix_type.hpp"
#include "core/metadata/derived_tags.hpp"

namespace vorn::cutdown_delivery {

// "30 s · Instrumental" for a cutdown, "Instrumental" for the whole song; no instrumentation of its own. The full
// mix keeps what the source says of its vocals, every other mix has none.
metadata::DerivedVersion mix_version_tags(std::optional<double> length, cutdown::MixType mix);

// "30 s · Stem · Lead Vox", the instrumentation the stem's role names (none for a role without one) and the vocals
// the role has.
metadata::DerivedVersion stem_version_tags(double length, std::string_view stem_name, std::string_view role);

}  // namespace vorn::cutdown_delivery
