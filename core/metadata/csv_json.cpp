/*
 * Keeps one VORN_JSON_INSTANTIATE line for each VORN_JSON_EXTERN line of the header, with the same
 * function and type; both lists change together.
 */
#include "core/metadata/csv_json.hpp"

VORN_JSON_INSTANTIATE(read_tree, std::vector<vorn::metadata::Column>);
VORN_JSON_INSTANTIATE(read_tree, std::optional<vorn::metadata::Link>);
VORN_JSON_INSTANTIATE(read_tree, std::optional<vorn::metadata::Template>);
VORN_JSON_INSTANTIATE(read_tree, std::vector<vorn::metadata::TableFile>);
VORN_JSON_INSTANTIATE(write_compact, std::vector<vorn::metadata::Column>);
VORN_JSON_INSTANTIATE(write_compact, vorn::metadata::TableImport);
