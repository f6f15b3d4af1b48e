#include "core/fix/records_json.hpp"

// The entry points the header declares extern, compiled once for every file that uses them.
VORN_JSON_INSTANTIATE(read_tree, vorn::fix::FixOptions);
VORN_JSON_INSTANTIATE(read_tree, vorn::fix::FixPlan);
VORN_JSON_INSTANTIATE(write_compact, vorn::fix::FixPlan);
VORN_JSON_INSTANTIATE(write_compact, vorn::fix::FixRunResult);
