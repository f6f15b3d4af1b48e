/*
 * Instantiates the JSON templates that the header declares extern for tags.
 */
#include "core/tags/tag_io_json.hpp"

VORN_JSON_INSTANTIATE(write_compact, vorn::metadata::Tags);
VORN_JSON_INSTANTIATE(read_tree, vorn::metadata::Tags);
VORN_JSON_INSTANTIATE(write_compact, std::vector<vorn::metadata::FileTags>);
