#include "core/stems/records_json.hpp"

// The entry points the header declares extern, compiled once for every file that uses them.
VORN_JSON_INSTANTIATE(read_tree, vorn::stems::StemsRequest);
VORN_JSON_INSTANTIATE(write_compact, vorn::stems::StemsPlan);
VORN_JSON_INSTANTIATE(write_compact, vorn::stems::StemsResult);
