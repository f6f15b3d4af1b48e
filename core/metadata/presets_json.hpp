#pragma once

// The JSON forms of embed presets, their fills, the rights block and the every-field layout.

#include "core/json/json.hpp"
#include "core/metadata/csv_json.hpp"
#include "core/metadata/presets.hpp"
#include "core/tags/tag_field_json.hpp"

namespace vorn::metadata {

inline auto json_form(json::For<FillMode>) {
  return json::enumeration(json::named(FillMode::IfEmpty, "ifEmpty"), json::named(FillMode::AddTo, "addTo"));
}

inline auto json_form(json::For<Fill>) {
  return json::record<Fill>("Fill", json::field("field", &Fill::field), json::field("template", &Fill::template_text),
                            json::field("mode", &Fill::mode).or_value(FillMode::IfEmpty));
}

// Only the name is required; the writer always writes all five keys.
inline auto json_form(json::For<EmbedPreset>) {
  using P = EmbedPreset;
  return json::record<P>("EmbedPreset", json::field("name", &P::name), json::field("notes", &P::notes).or_default(),
                         json::field("fills", &P::fills).or_default(),
                         json::field("verified", &P::verified).or_default(),
                         json::field("fromTemplate", &P::from_template).or_default());
}

// Every key may be left out; a value that is there must be a text.
inline auto json_form(json::For<RightsInput>) {
  using R = RightsInput;
  return json::record<R>("RightsInput", json::field("owner", &R::owner).or_default(),
                         json::field("year", &R::year).or_default(), json::field("contact", &R::contact).or_default(),
                         json::field("extra", &R::extra).or_default());
}

inline auto json_form(json::For<FieldMapping>) {
  return json::record<FieldMapping>("FieldMapping", json::field("name", &FieldMapping::name),
                                    json::field("columns", &FieldMapping::columns));
}

}  // namespace vorn::metadata
