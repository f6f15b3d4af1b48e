#pragma once

// What is wrong with the values of one tag set, in words for the user: code shapes (ISRC, ISWC and its check
// digit, IPI numbers in credits), the tempo, the typed words of Explicit, Vocals and Tempo feel, lists longer than
// music libraries read, and credit shares that don't add up to 100 %. The checks never change a set and never
// refuse one; the caller decides what a problem means. Apart from them, `unstorable_tags` says what a container
// can't keep at all.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/tags/tag_field.hpp"
#include "core/tags/tags.hpp"

namespace vorn::metadata {

// One finding: the whole sentence shown to the user and the field it is about.
struct TagProblem {
  std::string message;
  TagField field = TagField::Title;

  bool operator==(const TagProblem&) const = default;
};

// The problems of `tags`, in the order the checks run (ISRC, ISWC, BPM, Explicit, Vocals, Tempo feel, list
// lengths, then composers and publishers: each credit list's IPI problems before its share problem). Fields the
// set lacks aren't checked. Empty when nothing is wrong.
std::vector<TagProblem> check_tags(const Tags& tags);

// The message for a badly formed IPI number (a base number "I-000000229-7" or a name number of 9 to 11 digits),
// or none for a well-formed one. Only the shape is checked, never a base number's check digit.
std::optional<std::string> check_ipi(std::string_view ipi);

// Why `tags` can't be written into a file of `format` and read back as they are, or none when they can: a value
// holding a NUL or another control character than a tab or a line feed, or values that together make a tag
// block larger than the container's reader takes (see tag_limits.hpp). Unlike `check_tags`, a sentence here means
// the file must not be written.
std::optional<std::string> unstorable_tags(const Tags& tags, TagFormat format);

}  // namespace vorn::metadata
