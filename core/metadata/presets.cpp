/*
 * Puts preset and rights text into a copy of a file's tags and defines the default sheet layout,
 * without touching files or shared state. `apply_embed_preset` expands each fill's template; a
 * placeholder resolves to the contact, a field's value or the line from `rights_text`, which
 * formats composers and publishers through `format_contributors`. A placeholder without text makes
 * the whole template yield nothing, and that fill is skipped. `kAllFields` serves both as the list
 * of field placeholders and as the column order of the sheet.
 */
#include "core/metadata/presets.hpp"

#include <array>
#include <cmath>

#include <fmt/format.h>

#include "core/base/text.hpp"

namespace vorn::metadata {

namespace {

// The order here is the column order of `meta_field_mapping_rows`. The assertion below compares
// the count alone, so it would not notice one field listed twice in place of another.
constexpr std::array kAllFields = {
    TagField::Title,       TagField::Artist,     TagField::Album,
    TagField::Composers,   TagField::Publishers, TagField::Isrc,
    TagField::Iswc,        TagField::Pro,        TagField::CatalogueNumber,
    TagField::Description, TagField::Bpm,        TagField::Key,
    TagField::Genre,       TagField::Mood,       TagField::Instrumentation,
    TagField::VersionType, TagField::Explicit,   TagField::Vocals,
    TagField::TempoFeel,   TagField::Keywords,
};
static_assert(kAllFields.size() == kTagFieldCount);

bool is_blank(std::string_view text) { return trim_white_space(text).empty(); }

// The value a placeholder names, or nothing when it names neither the rights, the contact nor a field.
std::optional<std::string> placeholder_value(std::string_view name, const Tags& tags, const RightsInput& rights) {
  // These two names are matched exactly and before the fields, whose names match in any ASCII
  // letter case: "{Title}" works like "{title}", while "{Rights}" does not give the rights line.
  if (name == "contact") return std::string(trim_white_space(rights.contact));
  if (name == "rights") return rights_text(tags, rights);
  for (const auto field : kAllFields) {
    if (!equals_ignoring_ascii_case(name, json_name(field))) continue;
    const auto found = tags.find(field);
    // A known field without a value gives empty text rather than nothing; `expand_fill_template`
    // rejects both.
    return found == tags.end() ? std::string() : found->second;
  }
  return std::nullopt;
}

// A share in per cent, rounded to two decimals half away from zero and written without trailing zeros.
std::string share_text(double share) {
  const double rounded = std::round(share * 100.0) / 100.0;
  // A tiny negative share rounds to minus zero: -0.001 becomes -0.1 and then -0. That compares
  // equal to 0.0, so a plain zero is printed instead of "-0%".
  return fmt::format("{}%", rounded == 0.0 ? 0.0 : rounded);
}

// The view points into `tags`, which must outlive it.
std::string_view value_of(const Tags& tags, TagField field) {
  const auto found = tags.find(field);
  return found == tags.end() ? std::string_view() : std::string_view(found->second);
}

}  // namespace

// Rights and contact are separate fills in the second preset, so a blank contact drops its own
// line and the rights text is still added.
std::vector<EmbedPreset> embed_presets() {
  return {
      EmbedPreset{.name = "Vorn standard",
                  .notes = "Every field in its own tag; nothing added.",
                  .fills = {},
                  .verified = false,
                  .from_template = std::nullopt},
      EmbedPreset{.name = "Rights and contact in Comments",
                  .notes =
                      "For platforms that read rights and contact details from the comments (some catalogue platforms "
                      "do: check your platform's guide). The rights text and contact are added after any description.",
                  .fills = {Fill{TagField::Description, "{rights}", FillMode::AddTo},
                            Fill{TagField::Description, "Contact: {contact}", FillMode::AddTo}},
                  .verified = false,
                  .from_template = std::nullopt},
  };
}

Tags apply_embed_preset(const Tags& tags, const EmbedPreset& preset, const RightsInput& rights) {
  Tags result = tags;
  for (const auto& fill : preset.fills) {
    const auto text = expand_fill_template(fill.template_text, tags, rights);
    if (!text) continue;
    const auto held = result.find(fill.field);
    // A field that holds only white space counts as empty and is overwritten in both modes.
    if (held == result.end() || is_blank(held->second)) {
      result[fill.field] = *text;
    } else if (fill.mode == FillMode::AddTo && held->second.find(*text) == std::string::npos) {
      held->second += "\n" + *text;
    }
  }
  return result;
}

std::optional<std::string> expand_fill_template(std::string_view template_text, const Tags& tags,
                                                const RightsInput& rights) {
  std::string out;
  std::size_t pos = 0;
  while (pos < template_text.size()) {
    const auto open = template_text.find('{', pos);
    const auto close = open == std::string_view::npos ? open : template_text.find('}', open + 1);
    if (close == std::string_view::npos) {
      out += template_text.substr(pos);
      break;
    }
    out += template_text.substr(pos, open - pos);
    const auto value = placeholder_value(template_text.substr(open + 1, close - open - 1), tags, rights);
    // With no contact typed, "Contact: {contact}" yields nothing instead of a bare "Contact:"
    // label.
    if (!value || is_blank(*value)) return std::nullopt;
    out += *value;
    pos = close + 1;
  }
  const auto trimmed = trim_white_space(out);
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

std::string format_contributors(std::string_view value) {
  std::string out;
  for (const auto& entry : split_list_value(value)) {
    if (!out.empty()) out += ", ";
    out += entry.name;
    // Society and IPI share one pair of brackets, which is left out when both are missing; the
    // share follows outside it.
    std::vector<std::string> details;
    if (entry.society) details.push_back(*entry.society);
    if (entry.ipi) details.push_back("IPI " + *entry.ipi);
    if (!details.empty()) out += fmt::format(" ({})", fmt::join(details, ", "));
    if (entry.share) out += " " + share_text(*entry.share);
  }
  return out;
}

std::string rights_text(const Tags& tags, const RightsInput& rights) {
  std::vector<std::string> parts;
  if (const auto writers = format_contributors(value_of(tags, TagField::Composers)); !writers.empty()) {
    parts.push_back(fmt::format("Written by {}.", writers));
  }
  if (const auto publishers = format_contributors(value_of(tags, TagField::Publishers)); !publishers.empty()) {
    parts.push_back(fmt::format("Published by {}.", publishers));
  }
  std::vector<std::string> codes;
  if (const auto iswc = tags.find(TagField::Iswc); iswc != tags.end()) codes.push_back("ISWC " + iswc->second);
  if (const auto isrc = tags.find(TagField::Isrc); isrc != tags.end()) codes.push_back("ISRC " + isrc->second);
  if (!codes.empty()) parts.push_back(fmt::format("{}.", fmt::join(codes, ", ")));
  const auto owner = trim_white_space(rights.owner);
  const auto year = trim_white_space(rights.year);
  if (!owner.empty()) {
    // The owner decides whether this part appears; a year typed without an owner is left out.
    parts.push_back(year.empty() ? fmt::format("℗ {}.", owner) : fmt::format("℗ {} {}.", year, owner));
  }
  if (const auto extra = trim_white_space(rights.extra); !extra.empty()) {
    // A text that already ends in a full stop does not get a second one, while "All rights
    // reserved" gains its own.
    parts.push_back(extra.ends_with('.') ? std::string(extra) : std::string(extra) + ".");
  }
  return fmt::format("{}", fmt::join(parts, " "));
}

FieldMapping meta_field_mapping_rows() {
  FieldMapping mapping{.name = "Vorn (every field)", .columns = {}};
  mapping.columns.push_back({"File name", FileNameColumn{}});
  mapping.columns.push_back({"Path", PathColumn{}});
  // Follows `kAllFields`, so a field added there gets its column here without further change.
  for (const auto field : kAllFields) mapping.columns.push_back({std::string(display_name(field)), FieldColumn{field}});
  mapping.columns.push_back({"Relation", RelationColumn{}});
  mapping.columns.push_back({"Parent track", ParentTitleColumn{}});
  mapping.columns.push_back({"Parent file", ParentFileColumn{}});
  mapping.columns.push_back({"Version", VersionOfColumn{}});
  return mapping;
}

}  // namespace vorn::metadata
