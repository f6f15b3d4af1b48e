/*
 * Fills in the confirmed track details on the planned files of a copy. Made files are first moved
 * in beside the delivered ones, so both get the same treatment. Each kept file then has its
 * present tags merged with the details that suit its kind, which is told from its output name, and
 * a tag already there wins. A changed file gets its merged tags and a step of its own; a delivery
 * of two or more tracks gets one manual note instead.
 */
#include <fmt/format.h>

#include <algorithm>
#include <iterator>
#include <string>
#include <vector>

#include "core/check/versions.hpp"
#include "core/fix/plan_state.hpp"
#include "core/metadata/derived_tags.hpp"
#include "core/stems/stem_tags.hpp"

namespace vorn::fix {
namespace {

using delivery::VersionKind;

bool holds(const std::vector<VersionKind>& kinds, VersionKind kind) {
  return std::ranges::find(kinds, kind) != kinds.end();
}

// What one output of the copy is, as its tags should tell: a stem of one instrument group, or a version of the
// track named by the words of its file name.
metadata::DerivedVersion describe_output(std::string_view out) {
  const auto name = file_name_of(out);
  // The last dot alone ends the name: "Mix.v2.wav" becomes "Mix.v2".
  const auto dot = name.rfind('.');
  const auto stem = dot == std::string_view::npos ? name : name.substr(0, dot);
  if (delivery::is_stem_path(out)) {
    std::vector<stems::StemGroup> groups;
    // A stem whose group isn't recognised still gets its label, with an empty group list.
    if (const auto group = stem_group_of(name)) groups.push_back(*group);
    return stems::derived_version_for_stems(fmt::format("Stem \u00b7 {}", metadata::trim_white_space(stem)), groups);
  }
  const auto kinds = delivery::guess_version(name, std::nullopt).kinds;
  std::vector<std::string_view> labels;
  for (const auto kind : kinds) {
    // The full mix adds no label, so "Full mix" appears just when nothing else was found.
    if (kind != VersionKind::FullMix) labels.push_back(delivery::display_name(kind));
  }
  metadata::DerivedVersion version;
  version.label = labels.empty() ? std::string("Full mix") : fmt::format("{}", fmt::join(labels, ", "));
  // Tested before the a cappella: a name that gives both kinds counts as having no vocals.
  if (holds(kinds, VersionKind::Instrumental) || holds(kinds, VersionKind::Underscore)) {
    version.vocals = metadata::VocalsHint::NoVocals;
  } else if (holds(kinds, VersionKind::ACappella)) {
    version.vocals = metadata::VocalsHint::HasVocals;
    version.instruments = std::vector<std::string>{"Vocals"};
  } else {
    version.vocals = metadata::VocalsHint::KeepSource;
  }
  return version;
}

metadata::Tags base_tags(const PlanState& state, const PlannedFile& planned) {
  // Tags an earlier step planned replace the delivered file's own, so they are looked at first. A
  // source without either starts empty.
  if (planned.tags) return *planned.tags;
  if (const auto* file = std::get_if<source::File>(&planned.source)) {
    if (const auto found = state.current_tags.find(file->rel); found != state.current_tags.end()) return found->second;
  }
  return {};
}

}  // namespace

void plan_track_details(PlanState& state) {
  // Done before the early returns, so made files join the plan even when there are no details to
  // add.
  std::ranges::move(state.made_files, std::back_inserter(state.files));
  state.made_files.clear();

  const auto& details = state.options.track;
  if (details.empty()) return;
  if (state.report.tracks.size() >= 2) {
    // Told once for the whole delivery, and no rule of the check asks for it: nothing is marked handled.
    state.manual.push_back(
        ManualFix{std::nullopt, "Track details",
                  fmt::format("This delivery holds {} tracks; the confirmed track details belong to one",
                              state.report.tracks.size()),
                  "Vorn won't put one track's details on another's files: tag each track in Metadata."});
    return;
  }

  for (auto& planned : state.files) {
    if (!planned.keep) continue;
    const auto base = base_tags(state, planned);
    auto merged = base;
    for (const auto& [field, value] : metadata::tags_for_version(details, describe_output(planned.out))) {
      // try_emplace leaves a field that is already there untouched.
      merged.try_emplace(field, value);
    }
    if (metadata::tags_equal(merged, base)) continue;

    std::vector<std::string_view> added;
    for (const auto& [field, value] : merged) {
      if (!base.contains(field)) added.push_back(metadata::display_name(field));
    }
    // A file that needed nothing until now was counted as unchanged.
    const bool had_step =
        std::ranges::any_of(state.steps, [&](const FixStep& step) { return step.file == planned.out; });
    if (!had_step && state.unchanged > 0) --state.unchanged;
    state.steps.push_back(FixStep{FixStepKind::Tags, std::nullopt, planned.out,
                                  fmt::format("Track details added: {}", fmt::join(added, ", "))});
    // The whole merged set is stored, not just the added fields, since planned tags stand in for
    // the file's current ones.
    planned.tags = std::move(merged);
  }
}

}  // namespace vorn::fix
