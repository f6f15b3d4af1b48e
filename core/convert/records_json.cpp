#include "core/convert/records_json.hpp"

// The entry points the header declares extern, compiled once for every file that uses them.
VORN_JSON_INSTANTIATE(read_tree, vorn::convert::ConvertRequest);
VORN_JSON_INSTANTIATE(write_compact, vorn::convert::ConvertPlan);
VORN_JSON_INSTANTIATE(write_compact, vorn::convert::ConvertSummary);
