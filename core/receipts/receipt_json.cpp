#include "core/receipts/receipt_json.hpp"

// The entry points the header declares extern, compiled once for every file that uses them.
VORN_JSON_INSTANTIATE(read_text, vorn::delivery::Receipt);
VORN_JSON_INSTANTIATE(write_indented, vorn::delivery::Receipt);
VORN_JSON_INSTANTIATE(write_compact, vorn::delivery::Receipt);
VORN_JSON_INSTANTIATE(write_compact, vorn::delivery::OpenedReceipt);
