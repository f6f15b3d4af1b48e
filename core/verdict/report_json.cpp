#include "core/verdict/report_json.hpp"

// The entry points the header declares extern, compiled once for every file that uses them.
VORN_JSON_INSTANTIATE(read_tree, vorn::delivery::DeliveryReport);
VORN_JSON_INSTANTIATE(write_compact, vorn::delivery::DeliveryReport);
