/*
 * Holds the `OwnTags` writer and reader that the header declares extern.
 */
#include "core/analysis/own_tags_json.hpp"

VORN_JSON_INSTANTIATE(write_compact, vorn::analysis::OwnTags);
VORN_JSON_INSTANTIATE(read_text, vorn::analysis::OwnTags);
