/*
 * Looks up tag fields by code or name through the JSON layer, keeping no second list of names
 * here.
 */
#include "core/tags/tag_field.hpp"

#include "core/tags/tag_field_json.hpp"

namespace vorn::metadata {

std::string_view tag_field_name(TagField field) { return json::form_of<TagField>().name_of(field); }

std::expected<TagField, json::Error> metadata_field_from_name(std::string_view name) {
  // Starts as Title, code 0, and is returned only after a successful lookup.
  TagField field{};
  if (auto ok = json::enum_from_name(name, field); !ok) return std::unexpected(std::move(ok.error()));
  return field;
}

nlohmann::json field_to_json(TagField field) { return nlohmann::json(std::string(tag_field_name(field))); }

}  // namespace vorn::metadata
