#pragma once

// What a delivery adds to the tags it writes and how a tag sheet is laid out by default: embed presets (recipes
// that put rights and contact text into fields some catalogue platforms read), the rights line built from a
// file's credits and codes and what the user typed about the rights, and the every-field sheet layout. All pure.

#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/metadata/csv.hpp"
#include "core/tags/tags.hpp"

namespace vorn::metadata {

enum class FillMode : std::uint8_t {
  IfEmpty,  // write only into a field without text
  AddTo,    // add the text on a new line after what the field holds
};

// One field a preset fills: `template` may name "{rights}", "{contact}" or any field ("{title}").
struct Fill {
  TagField field = TagField::Description;
  std::string template_text;
  FillMode mode = FillMode::IfEmpty;

  bool operator==(const Fill&) const = default;
};

struct EmbedPreset {
  std::string name;
  std::string notes;        // shown to the user
  std::vector<Fill> fills;  // applied in order
  bool verified = false;
  std::optional<std::string> from_template;

  bool operator==(const EmbedPreset&) const = default;
};

// What the user types once about the rights of a delivery; texts as typed, the year among them.
struct RightsInput {
  std::string owner, year, contact, extra;

  bool operator==(const RightsInput&) const = default;
};

// A named column layout for tag sheets.
struct FieldMapping {
  std::string name;
  std::vector<Column> columns;
};

// The built-in presets, in the order they are offered.
std::vector<EmbedPreset> embed_presets();

// `tags` with every fill of `preset` applied in order. Each fill's text is made from the original `tags`, never
// from the partly filled copy, so a preset applied twice changes nothing the second time.
Tags apply_embed_preset(const Tags& tags, const EmbedPreset& preset, const RightsInput& rights);

// The template with its placeholders filled and the result trimmed; nothing when a placeholder names nothing or
// has no text, or when the result is blank. A "{" without a closing "}" stays as written.
std::optional<std::string> expand_fill_template(std::string_view template_text, const Tags& tags,
                                                const RightsInput& rights);

// "Written by …. Published by …. ISWC …, ISRC …. ℗ YEAR OWNER. EXTRA." with the parts that have something to say,
// joined by spaces; empty when none has.
std::string rights_text(const Tags& tags, const RightsInput& rights);

// A composers or publishers value as the rights line writes it: "Ann Lee (PRS, IPI 123) 50%, Bo Ek 50%".
std::string format_contributors(std::string_view value);

// The every-field layout: file name and path, each of the twenty fields, then the four link columns.
FieldMapping meta_field_mapping_rows();

}  // namespace vorn::metadata
