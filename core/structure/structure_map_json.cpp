/*
 * Instantiates the map's JSON reader and writer, matching the header's VORN_JSON_EXTERN lines, and
 * forwards to them from two plain functions.
 */
#include "core/structure/structure_map_json.hpp"

VORN_JSON_INSTANTIATE(read_text, vorn::structure::StructureMap);
VORN_JSON_INSTANTIATE(write_compact, vorn::structure::StructureMap);

namespace vorn::structure {

// On failure the caller gets only the error, never a partly filled map.
std::expected<StructureMap, json::Error> read_structure_map(std::string_view text) {
  return json::read_text<StructureMap>(text);
}

std::expected<std::string, json::Error> write_structure_map(const StructureMap& map) {
  return json::write_compact(map);
}

}  // namespace vorn::structure
