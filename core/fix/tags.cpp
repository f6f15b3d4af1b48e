#include <fmt/format.h>

#include <algorithm>
#include <cmath>
#include <map>
#include <string>
#include <vector>

#include "core/fix/plan_state.hpp"
#include "core/lexicon/tempo_key.hpp"
#include "core/metadata/presets.hpp"

namespace vorn::fix {
namespace {

using metadata::TagField;
using metadata::Tags;

constexpr std::string_view kTypedIn = " (typed in)";
constexpr std::string_view kFromMainMix = " (from the main mix)";

// Who wrote or owns a track and its registration codes are never taken from another version's file, nor are the
// fields that say what one version is.
constexpr TagField kMainMixFields[] = {TagField::Title,      TagField::Artist, TagField::Album, TagField::Composers,
                                       TagField::Publishers, TagField::Iswc,   TagField::Pro,   TagField::Bpm,
                                       TagField::Key,        TagField::Genre};

bool shared_with_main_mix(TagField field) {
  return std::ranges::find(kMainMixFields, field) != std::end(kMainMixFields);
}

std::string label(TagField field) { return std::string(metadata::display_name(field)); }

// A typed value of nothing but white space says nothing: it fills no field.
const std::string* typed_value(const Tags& typed, TagField field) {
  const auto found = typed.find(field);
  if (found == typed.end() || metadata::trim_white_space(found->second).empty()) return nullptr;
  return &found->second;
}

const std::string* value_in(const Tags* tags, TagField field) {
  if (tags == nullptr) return nullptr;
  const auto found = tags->find(field);
  return found == tags->end() ? nullptr : &found->second;
}

// A value the planner can tell from the file itself: its title and version from the check's guess, its tempo from
// its name.
std::optional<std::string> worked_out(TagField field, const delivery::FileFacts& facts) {
  const auto& guess = facts.version;
  switch (field) {
    case TagField::Title:
      if (guess && !metadata::trim_white_space(guess->track).empty()) return guess->track;
      return std::nullopt;
    case TagField::Bpm:
      if (const auto bpm = lexicon::bpm_from_name(facts.rel_path)) return fmt::format("{:.0f}", std::round(*bpm));
      return std::nullopt;
    case TagField::VersionType:
      if (guess) return version_pattern_text(guess->kinds);
      return std::nullopt;
    default: return std::nullopt;
  }
}

struct TagInputs {
  delivery::MetadataRules rules{};
  bool rights_given = false;
  metadata::EmbedPreset rights_preset{};
};

TagInputs tag_inputs(const PlanState& state) {
  TagInputs inputs;
  if (state.report.spec.metadata) inputs.rules = *state.report.spec.metadata;
  const auto& rights = state.options.rights;
  inputs.rights_given =
      !metadata::trim_white_space(rights.owner).empty() || !metadata::trim_white_space(rights.contact).empty();
  const auto presets = metadata::embed_presets();
  // The second built-in preset puts the rights text and the contact into the description.
  if (presets.size() > 1) inputs.rights_preset = presets[1];
  return inputs;
}

// The tags of the first file of the track's first full mix, when that is another file than `rel`.
const Tags* main_mix_tags(const PlanState& state, const std::string& rel) {
  const auto* track = track_of(state.report, rel);
  if (track == nullptr) return nullptr;
  const auto full = std::ranges::find(track->found, delivery::VersionKind::FullMix, &delivery::FoundVersion::kind);
  if (full == track->found.end() || full->files.empty() || full->files.front() == rel) return nullptr;
  const auto found = state.current_tags.find(full->files.front());
  return found == state.current_tags.end() ? nullptr : &found->second;
}

struct FileTags {
  Tags tags;
  std::vector<std::string> added;
};

void fill_required(const PlanState& state, const TagInputs& inputs, const delivery::FileFacts& facts,
                   const Tags* main_mix, FileTags& file) {
  for (const auto& [field, value] : state.options.tags) {
    if (field == TagField::Isrc || file.tags.contains(field) || metadata::trim_white_space(value).empty()) continue;
    file.tags.emplace(field, value);
    file.added.push_back(label(field) + std::string(kTypedIn));
  }
  std::vector<TagField> wanted = inputs.rules.required;
  wanted.insert(wanted.end(), inputs.rules.same_across_versions.begin(), inputs.rules.same_across_versions.end());
  for (const auto field : wanted) {
    if (file.tags.contains(field)) continue;
    if (const auto* from_mix = value_in(main_mix, field); from_mix != nullptr && shared_with_main_mix(field)) {
      file.tags.emplace(field, *from_mix);
      file.added.push_back(label(field) + std::string(kFromMainMix));
    } else if (auto value = worked_out(field, facts); value && !metadata::trim_white_space(*value).empty()) {
      file.tags.emplace(field, std::move(*value));
      file.added.push_back(label(field));
    }
  }
  if (inputs.rights_given && !facts.is_stem) {
    auto with_rights = metadata::apply_embed_preset(file.tags, inputs.rights_preset, state.options.rights);
    if (!metadata::tags_equal(with_rights, file.tags)) {
      file.tags = std::move(with_rights);
      file.added.emplace_back("rights text and contact in Description");
    }
  }
}

// A stem only has to agree with its track's other files: any typed value, else the main mix's, fills what it lacks.
void fill_stem(const PlanState& state, const TagInputs& inputs, const Tags* main_mix, FileTags& file) {
  for (const auto field : inputs.rules.same_across_versions) {
    if (file.tags.contains(field)) continue;
    if (const auto* typed = typed_value(state.options.tags, field)) {
      file.tags.emplace(field, *typed);
      file.added.push_back(label(field) + std::string(kTypedIn));
    } else if (const auto* from_mix = value_in(main_mix, field)) {
      file.tags.emplace(field, *from_mix);
      file.added.push_back(label(field) + std::string(kFromMainMix));
    }
  }
}

std::vector<std::string> missing_labels(const std::vector<TagField>& required, const Tags& tags) {
  std::vector<std::string> missing;
  for (const auto field : required) {
    if (!tags.contains(field)) missing.push_back(label(field));
  }
  return missing;
}

void report_missing(PlanState& state, const std::vector<std::string>& missing, const std::string& rel) {
  const bool names_isrc = std::ranges::find(missing, label(TagField::Isrc)) != missing.end();
  std::string why =
      names_isrc ? "Vorn won't make up who wrote or owns a track, or a registration code (each version needs its own "
                   "ISRC): type the values in under Make it pass, or add them in Metadata."
                 : "Vorn won't make up who wrote or owns a track: type the values in under Make it pass and plan "
                   "again, or add them in Metadata.";
  add_manual_fix(state.manual, state.handled, delivery::RuleId::MetadataRequired, rel,
                 fmt::format("No {}", fmt::join(missing, ", ")), std::move(why));
}

}  // namespace

void plan_tags(PlanState& state) {
  const auto inputs = tag_inputs(state);
  std::map<std::string, const delivery::FileFacts*> facts_of;
  for (const auto& facts : state.report.files) facts_of.try_emplace(facts.rel_path, &facts);

  for (auto& planned : state.files) {
    const auto* delivered = std::get_if<source::File>(&planned.source);
    if (delivered == nullptr) continue;
    const auto found_facts = facts_of.find(delivered->rel);
    if (found_facts == facts_of.end()) continue;
    const auto& facts = *found_facts->second;
    // A file the check read only part of is carried byte for byte: a tag write would make it whole again.
    if (facts.error) continue;
    const auto& rel = delivered->rel;

    const auto current_entry = state.current_tags.find(rel);
    const Tags current = current_entry == state.current_tags.end() ? Tags{} : current_entry->second;
    FileTags file{current, {}};
    const auto* main_mix = main_mix_tags(state, rel);

    const bool filled_as_version = !facts.is_stem || inputs.rules.required_on_stems;
    if (filled_as_version) {
      fill_required(state, inputs, facts, main_mix, file);
      const auto missing = missing_labels(inputs.rules.required, file.tags);
      if (!missing.empty()) report_missing(state, missing, rel);
    } else {
      fill_stem(state, inputs, main_mix, file);
    }

    const bool changed = !metadata::tags_equal(file.tags, current);
    if (changed) {
      if (filled_as_version && missing_labels(inputs.rules.required, file.tags).empty()) {
        state.handled.emplace(delivery::RuleId::MetadataRequired, rel);
      }
      state.steps.push_back(FixStep{FixStepKind::Tags, delivery::RuleId::MetadataRequired, planned.out,
                                    fmt::format("Tags added: {}", fmt::join(file.added, ", "))});
    }
    state.planned_tags[rel] = file.tags;
    // A converted file is written anew, so it carries its own tags only when the plan names them.
    if (changed || (planned.convert && !current.empty())) planned.tags = std::move(file.tags);
  }
}

}  // namespace vorn::fix
