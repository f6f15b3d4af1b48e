#pragma once

// The tags of files the program makes from a tagged source (stems, cutdowns, fixed copies of a delivery): the
// cutdown's version label, the derived file's tags from the source's, and the retag in place that keeps a file
// only when its decoded audio came through unchanged.

#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/base/result.hpp"
#include "core/tags/tags.hpp"

namespace vorn::metadata {

// What the derived file's Vocals field becomes.
enum class VocalsHint : std::uint8_t {
  KeepSource,  // as the source has it
  HasVocals,   // kept only when the source says "With vocals", else removed
  NoVocals,    // "Instrumental"
  NotKnown,    // removed
};

// What a derived file is, for tagging.
struct DerivedVersion {
  std::string label;                                    // the version type, unless blank
  std::optional<std::vector<std::string>> instruments;  // replaces the instrumentation when present
  VocalsHint vocals = VocalsHint::KeepSource;
};

// "30 s · Instrumental", "45.5 s · Full", or the mix word's display word alone without a length. The known mix
// words ("instrumental", "underscore", "full") get a capital; any other word is used as given. A length that
// isn't finite counts as none.
std::string cutdown_version_label(std::optional<double> seconds, std::string_view mix_word);

// The source's tags, normalised, as the derived file should carry them: never the source's ISRC, the label as
// version type, the vocals and instrumentation the version says.
Tags tags_for_version(const Tags& source, const DerivedVersion& version);

// The file's own tags (normalised) with each field it lacks taken from `wanted`: values it has win.
Tags fill_missing_tags(const Tags& current, const Tags& wanted);

// Adds the fields of `wanted` that the file lacks, writing a hidden ".NAME.vorn-tag-PID" beside it that replaces
// the file only when its decoded audio is the same. True when the file was retagged, false when it already had
// every field. On failure the file is as it was and nothing is left beside it.
Result<bool> tag_derived_file(const std::filesystem::path& path, const Tags& wanted);

}  // namespace vorn::metadata
