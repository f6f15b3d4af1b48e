/*
 * Sorts a stem's file name into a group and supplies the short texts for groups, stem counts and
 * file names.
 */
#include <fmt/format.h>

#include "core/fix/plan_state.hpp"
#include "core/lexicon/labels.hpp"
#include "core/stems/plan.hpp"
#include "core/stems/stem_tags.hpp"

namespace vorn::fix {

std::optional<stems::StemGroup> stem_group_of(std::string_view file_name) {
  const auto classified = lexicon::label_from_name(file_name, {});
  // The percussion words are looked for in the name alone: an extension is no word of the stem's.
  const auto dot = file_name.rfind('.');
  // Only the last dot ends the name: "Kick.v2.wav" gives "Kick.v2".
  const auto name = dot == std::string_view::npos ? file_name : file_name.substr(0, dot);
  return stems::stem_group_for(classified.group, name);
}

std::string_view stem_group_label(stems::StemGroup group) {
  if (const auto word = stems::instrument_word(group)) return *word;
  // Reached only by groups without an instrument word.
  return group == stems::StemGroup::Fx ? "FX" : "Other";
}

std::string stem_count_text(std::size_t count) {
  return count == 1 ? std::string("1 stem") : fmt::format("{} stems", count);
}

// The result points into the text behind `rel_path` and must not outlive it; a trailing slash
// gives an empty name.
std::string_view file_name_of(std::string_view rel_path) {
  const auto slash = rel_path.rfind('/');
  return slash == std::string_view::npos ? rel_path : rel_path.substr(slash + 1);
}

}  // namespace vorn::fix
