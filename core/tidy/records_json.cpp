#include "core/tidy/records_json.hpp"

// The entry points the header declares extern, compiled once for every file that uses them.
VORN_JSON_INSTANTIATE(read_tree, vorn::tidy::TidyRequest);
VORN_JSON_INSTANTIATE(write_compact, vorn::tidy::TidyPlan);
VORN_JSON_INSTANTIATE(write_compact, vorn::tidy::MovedResult);
VORN_JSON_INSTANTIATE(write_compact, vorn::tidy::RestoreResult);
