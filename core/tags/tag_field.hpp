#pragma once

// The tag fields of the program's metadata: the one list of them that delivery rules, tag readers and writers
// share. Each has a JSON name, the only spelling readers accept (letter case included).

#include <cstdint>
#include <expected>
#include <string_view>

#include <nlohmann/json.hpp>

#include "core/json/error.hpp"

namespace vorn::metadata {

// The codes are fixed: lists of fields are kept and compared by them.
enum class TagField : std::uint8_t {
  Title = 0,
  Artist = 1,
  Album = 2,
  Composers = 3,
  Publishers = 4,
  Isrc = 5,
  Iswc = 6,
  Pro = 7,
  CatalogueNumber = 8,
  Description = 9,
  Bpm = 10,
  Key = 11,
  Genre = 12,
  Mood = 13,
  Instrumentation = 14,
  VersionType = 15,
  Explicit = 16,
  Vocals = 17,
  TempoFeel = 18,
  Keywords = 19,
};

inline constexpr std::size_t kTagFieldCount = 20;

// The field's JSON name ("title", "catalogueNumber", …).
std::string_view tag_field_name(TagField field);

// The field whose JSON name is `name`, compared whole and case-sensitively; any other text is refused with the
// unknown-variant failure listing all twenty names in code order.
std::expected<TagField, json::Error> metadata_field_from_name(std::string_view name);

// The field's JSON name as a JSON text value.
nlohmann::json field_to_json(TagField field);

}  // namespace vorn::metadata
