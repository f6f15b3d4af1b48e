/*
 * Resolves a studio's overrides for group names and colours against the built-in values. The
 * lookups fall back to the built-in value when an override is absent, blank or doesn't parse, so
 * they have an answer for each group. Pruning applies the same trimming and parsing but returns a
 * new style, while the check only reports. Nothing here changes its argument or keeps state
 * between calls.
 */
#include "core/lexicon/style.hpp"

#include <algorithm>
#include <fmt/format.h>

#include "core/base/text.hpp"

namespace vorn::lexicon {

namespace {

// Counted in code points, not bytes. The sentence in check_group_style spells out 40, so the two
// change together.
constexpr std::size_t kNameLimit = 40;  // characters
// What a group's name can't hold, as it names folders.
constexpr std::string_view kFolderForbidden = "/\\:*?\"<>|";

// The same-name check walks this list, so a group left out of it would never be compared.
constexpr TrackGroup kGroupsInOrder[] = {
    TrackGroup::Drums,        TrackGroup::Bass,   TrackGroup::Guitars, TrackGroup::Keys,      TrackGroup::Synths,
    TrackGroup::StringsBrass, TrackGroup::Vocals, TrackGroup::Fx,      TrackGroup::Reference, TrackGroup::Unknown};

}  // namespace

Rgb builtin_group_colour(TrackGroup group) {
  switch (group) {
    case TrackGroup::Drums: return {0xFF, 0x5A, 0x5F};
    case TrackGroup::Bass: return {0xFF, 0x9F, 0x43};
    case TrackGroup::Guitars: return {0xFF, 0xD1, 0x66};
    case TrackGroup::Keys: return {0x7B, 0xD3, 0x89};
    case TrackGroup::Synths: return {0x2E, 0xC4, 0xB6};
    case TrackGroup::StringsBrass: return {0x4D, 0x96, 0xFF};
    case TrackGroup::Vocals: return {0x9B, 0x6B, 0xFF};
    case TrackGroup::Fx: return {0xC4, 0x9A, 0x6C};
    case TrackGroup::Reference: return {0x8A, 0x8F, 0x98};
    case TrackGroup::Unknown: return {0x5B, 0x62, 0x70};
  }
  // Reached only by a value outside the enumerators, such as 12 cast to TrackGroup; it gets the
  // colour of Unknown.
  return {0x5B, 0x62, 0x70};
}

std::string trim_white_space(std::string_view text) { return std::string(trim_unicode_space(text)); }

std::string colour_text(const Rgb& colour) { return fmt::format("#{:02X}{:02X}{:02X}", colour.r, colour.g, colour.b); }

std::string group_display_name(const GroupStyle& style, TrackGroup group) {
  if (const auto found = style.names.find(group); found != style.names.end()) {
    std::string name = trim_white_space(found->second);
    if (!name.empty()) return name;
  }
  return std::string(track_group_display_name(group));
}

std::string group_colour(const GroupStyle& style, TrackGroup group) {
  if (const auto found = style.colours.find(group); found != style.colours.end()) {
    if (const auto colour = parse_hex_colour(found->second)) return colour_text(*colour);
  }
  return colour_text(builtin_group_colour(group));
}

GroupStyle prune_default_style(const GroupStyle& style) {
  GroupStyle pruned;
  for (const auto& [group, name] : style.names) {
    const std::string trimmed = trim_white_space(name);
    if (trimmed.empty() || trimmed == track_group_display_name(group)) continue;
    pruned.names.emplace(group, first_characters(trimmed, kNameLimit));
  }
  for (const auto& [group, text] : style.colours) {
    const auto colour = parse_hex_colour(text);
    // Compares parsed colours, not text, so any spelling that parses to the built-in colour is
    // dropped.
    if (!colour || *colour == builtin_group_colour(group)) continue;
    pruned.colours.emplace(group, colour_text(*colour));
  }
  return pruned;
}

std::vector<std::string> check_group_style(const GroupStyle& style) {
  std::vector<std::string> problems;
  for (const auto& [group, text] : style.colours) {
    if (!parse_hex_colour(text)) {
      problems.push_back(fmt::format("The colour for {} (\"{}\") isn't a colour like #FF5A5F.",
                                     track_group_display_name(group), text));
    }
  }
  std::vector<std::pair<TrackGroup, std::string>> earlier;
  for (const TrackGroup group : kGroupsInOrder) {
    // Takes the effective name, so an override can also clash with a group that was never renamed:
    // with Bass called "drums", both keys are "drums" and Bass is reported against Drums. Of three
    // equal names, the second and third are each reported against the first.
    const std::string name = group_display_name(style, group);
    std::string key = unicode_lower(name);
    const auto same = std::find_if(earlier.begin(), earlier.end(), [&](const auto& e) { return e.second == key; });
    if (same != earlier.end()) {
      problems.push_back(fmt::format("{} and {} have the same name, \"{}\".", track_group_display_name(same->first),
                                     track_group_display_name(group), name));
    }
    earlier.emplace_back(group, std::move(key));
  }
  for (const auto& [group, name] : style.names) {
    // Measures the stored name before trimming: 3 spaces and 38 letters count as 41 and are
    // reported, though pruning would keep all 38 letters.
    if (code_point_count(name) > kNameLimit) {
      problems.push_back(fmt::format("The name for {} is longer than 40 characters.", track_group_display_name(group)));
    }
    if (name.find_first_of(kFolderForbidden) != std::string::npos) {
      problems.push_back(fmt::format("The name for {} can't contain / \\ : * ? \" < > |, as it's used for folders.",
                                     track_group_display_name(group)));
    }
  }
  return problems;
}

}  // namespace vorn::lexicon
